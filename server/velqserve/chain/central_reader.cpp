#include "central_reader.h"

#include "central_url.h"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <poll.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <unordered_map>

namespace velqserve {

namespace {

struct PgResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// libpq's messages on one line: every run of line breaks, tabs and blanks one blank.
std::string OneLine(std::string m)
{
    std::string out;
    out.reserve(m.size());
    for (char c : m) {
        const bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string Message(PGconn *conn) { return OneLine(PQerrorMessage(conn)); }

std::string ResultMessage(PGconn *conn, PGresult *r)
{
    std::string m = r ? OneLine(PQresultErrorMessage(r)) : "";
    return m.empty() ? Message(conn) : m;
}

std::string Field(PGresult *r, int row, int column)
{
    if (PQgetisnull(r, row, column))
        return {};
    return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

std::int64_t Number(PGresult *r, int row, int column)
{
    try {
        return PQgetisnull(r, row, column) ? 0 : std::stoll(PQgetvalue(r, row, column));
    } catch (const std::exception &) {
        return 0;
    }
}

std::string State(PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

// A table, a column or a function of the change log missing: the central list has
// none, or that of an earlier central_changes.sql (undefined_table, undefined_column,
// undefined_function).
bool OlderChangeLog(PGresult *r)
{
    const std::string state = State(r);
    return state == "42P01" || state == "42703" || state == "42883";
}

// A failure that a new connection mends: the connection lost (a pooler or a server
// restarted: class 08, 57P01..57P03), a prepared statement missing or present (a pooler
// that hands another server connection: 26000, 42P05), a recovery conflict on a
// standby (40001: the reads are read only, so no other serialization failure).
bool Mends(const std::string &state)
{
    return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03" || state == "26000" ||
           state == "42P05" || state == "40001";
}

// The row columns, the zone's price and promotion replacing the base ones where it has
// a row: barcode, name, price, unit, promo_price, promo_from, promo_to.
constexpr const char *kEffective =
    "p.name, coalesce(z.price, p.price)::text, coalesce(p.unit, ''), "
    "(CASE WHEN z.barcode IS NULL THEN p.promo_price ELSE z.promo_price END)::text, "
    "to_char(CASE WHEN z.barcode IS NULL THEN p.promo_from ELSE z.promo_from END, 'YYYY-MM-DD'), "
    "to_char(CASE WHEN z.barcode IS NULL THEN p.promo_to ELSE z.promo_to END, 'YYYY-MM-DD')";

// The same with the fields of the schedule (central_changes.sql adds them): promotions
// to the minute, lowest_30d, content, content_unit, promo_text, after an empty valid_from.
constexpr const char *kEffectiveScheduled =
    "p.name, coalesce(z.price, p.price)::text, coalesce(p.unit, ''), "
    "(CASE WHEN z.barcode IS NULL THEN p.promo_price ELSE z.promo_price END)::text, "
    "CASE WHEN z.barcode IS NULL THEN velq_moment(p.promo_from, p.promo_from_time) "
    "ELSE velq_moment(z.promo_from, z.promo_from_time) END, "
    "CASE WHEN z.barcode IS NULL THEN velq_moment(p.promo_to, p.promo_to_time) "
    "ELSE velq_moment(z.promo_to, z.promo_to_time) END, '', "
    "(CASE WHEN z.barcode IS NULL THEN p.lowest_30d ELSE z.lowest_30d END)::text, p.content::text, p.content_unit, "
    "CASE WHEN z.barcode IS NULL THEN p.promo_text ELSE z.promo_text END";

// The future rows that a store of zone $1 holds (central_changes.sql, scheduled_prices:
// the zone's own where it has any, none where its zone price holds, else the base list's).
constexpr const char *kLaterColumns =
    "SELECT s.barcode, p.name, s.price::text, coalesce(p.unit, ''), s.promo_price::text, "
    "velq_moment(s.promo_from, s.promo_from_time), velq_moment(s.promo_to, s.promo_to_time), "
    "to_char(s.valid_from, 'YYYY-MM-DD HH24:MI'), s.lowest_30d::text, p.content::text, p.content_unit, s.promo_text "
    "FROM scheduled_prices s JOIN products p ON p.barcode = s.barcode ";
constexpr const char *kLaterOfZone =
    "WHERE s.zone = $1 OR (s.zone = '' "
    "AND NOT EXISTS (SELECT 1 FROM scheduled_prices o WHERE o.zone = $1 AND o.barcode = s.barcode) "
    "AND NOT EXISTS (SELECT 1 FROM zone_prices o WHERE o.zone = $1 AND o.barcode = s.barcode))";
constexpr const char *kLaterOfBase = "WHERE s.zone = ''";

// A check: one call of central_changes.sql's function (its plans kept by the server's
// connection, so that a pooler in transaction mode needs no prepared statement here).
// (`*`: a central list of an earlier central_changes.sql returns no column `more`.)
constexpr const char *kChanges = "SELECT * FROM velq_changes_after($1, $2, $3, $4)";

// The change sequence as central_changes.sql makes it now (batches in commit order).
constexpr const char *kHasChanges =
    "SELECT to_regprocedure('velq_changes_after(text,bigint,integer,integer)') IS NOT NULL "
    "AND to_regprocedure('velq_newest_batch()') IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute "
    "WHERE attrelid = to_regclass('price_batches') AND attname = 'n' AND NOT attisdropped), "
    "to_regclass('zone_prices') IS NOT NULL, "
    "to_regclass('scheduled_prices') IS NOT NULL AND to_regprocedure('velq_moment(date,time)') IS NOT NULL "
    "AND (SELECT count(*) FROM pg_attribute WHERE NOT attisdropped AND ((attrelid = to_regclass('products') "
    "AND attname IN ('promo_from_time', 'promo_to_time', 'lowest_30d', 'content', 'content_unit', 'promo_text')) "
    "OR (attrelid = to_regclass('zone_prices') AND attname IN ('promo_from_time', 'promo_to_time', 'lowest_30d', "
    "'promo_text')))) = 10";

// A JSON value of a batch row as the text the copy takes (NULL as empty).
std::string JsonText(const nlohmann::json &v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

// A row's `more` (central_changes.sql, price_batches.more) into the row and its future
// rows; false when it is not as written there.
bool TakeMore(const nlohmann::json &more, ChangedRow &changed)
{
    if (more.is_null())
        return true;
    if (!more.is_object())
        return false;
    auto text = [&](const char *key) { return more.contains(key) ? JsonText(more[key]) : std::string(); };
    CentralRow &row = changed.row;
    if (more.contains("promo_from"))
        row.promoFrom = text("promo_from");
    if (more.contains("promo_to"))
        row.promoTo = text("promo_to");
    row.lowest30dMinor = text("lowest_30d");
    row.content = text("content");
    row.contentUnit = text("content_unit");
    row.promoText = text("promo_text");
    if (!more.contains("later") || more["later"].is_null())
        return true;
    if (!more["later"].is_array())
        return false;
    for (const nlohmann::json &l : more["later"]) {
        if (!l.is_array() || l.size() != 7 || !l[0].is_string())
            return false;
        CentralRow later{row.barcode,    row.name,       JsonText(l[1]), row.unit,    JsonText(l[2]),  JsonText(l[3]),
                         JsonText(l[4]), JsonText(l[0]), JsonText(l[5]), row.content, row.contentUnit, JsonText(l[6])};
        changed.later.push_back(std::move(later));
    }
    return true;
}

} // namespace

CentralReader::CentralReader(CentralConfig central) : central_(std::move(central)) {}

CentralReader::~CentralReader() { Drop(); }

void CentralReader::Drop()
{
    {
        std::lock_guard lock(cancelMutex_);
        if (cancel_)
            PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

void CentralReader::Cancel()
{
    cancelled_ = true;
    std::lock_guard lock(cancelMutex_);
    if (cancel_) {
        char why[256];
        PQcancel(cancel_, why, sizeof why);
    }
}

std::vector<std::string> CentralReader::TakeWarnings() { return std::exchange(warnings_, {}); }

std::string CentralReader::Failed(const std::string &what)
{
    Drop(); // the next attempt connects afresh
    return "the central database " + RedactUrl(central_.url) + ": " + what;
}

void CentralReader::Remember(PGresult *failed)
{
    const bool lost = !conn_ || PQstatus(conn_) != CONNECTION_OK;
    mends_ = !gaveUp_ && !cancelled_ && (lost || Mends(State(failed)));
}

void CentralReader::Arm()
{
    deadline_ = std::chrono::steady_clock::now() + central_.statementTimeout;
    timedOut_ = gaveUp_ = false;
}

PGresult *CentralReader::Next()
{
    using Steady = std::chrono::steady_clock;
    while (PQisBusy(conn_)) {
        const auto now = Steady::now();
        if (now >= deadline_) {
            if (timedOut_) { // cancelled, and no answer even to that: the link is dead
                gaveUp_ = true;
                return nullptr;
            }
            timedOut_ = true;
            std::lock_guard lock(cancelMutex_);
            if (cancel_) {
                char why[256];
                PQcancel(cancel_, why, sizeof why);
            }
            deadline_ = now + central_.connectTimeout;
            continue;
        }
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count() + 1;
        if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            return PQgetResult(conn_);
        if (fd.revents && !PQconsumeInput(conn_))
            break; // the connection failed: PQgetResult says so
    }
    return PQgetResult(conn_);
}

bool CentralReader::Connect(std::string &error)
{
    if (cancelled_) {
        error = "stopped";
        return false;
    }
    Arm();
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE)
        return true;
    Drop();
    const std::string timeout = std::to_string(central_.connectTimeout.count());
    // Defaults first, then the URL (what it sets wins), then what every connection
    // needs: the rows as UTF-8.  Keepalives notice a link that died.  No session
    // setting: through a pooler in transaction mode it would reach other clients.
    const char *sslmode = CentralUsesTcp(central_.url) ? "verify-full" : "prefer";
    const char *keys[] = {"connect_timeout",  "keepalives_idle",           "keepalives_interval",
                          "keepalives_count", "fallback_application_name", "sslmode",
                          "dbname",           "client_encoding",           nullptr};
    const char *values[] = {timeout.c_str(),      "30",   "10",   "3", "velqserve", sslmode,
                            central_.url.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        error = "cannot connect to the central database " + RedactUrl(central_.url) + ": " +
                (conn_ ? Message(conn_) : std::string("out of memory"));
        Drop();
        mends_ = false;
        return false;
    }
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
    {
        std::lock_guard lock(cancelMutex_);
        cancel_ = PQgetCancel(conn_);
    }
    // A Cancel between the check above and the handle's existence is seen here.
    if (cancelled_) {
        error = "stopped";
        Drop();
        return false;
    }
    if (!zoneChecked_) {
        zoneChecked_ = true;
        CheckZone();
    }
    return true;
}

void CentralReader::CheckZone()
{
    if (central_.zone.empty())
        return;
    const char *params[] = {central_.zone.c_str()};
    if (!PQsendQueryParams(conn_,
                           "SELECT to_regclass('zone_prices') IS NULL OR NOT EXISTS "
                           "(SELECT 1 FROM zone_prices WHERE zone = $1)",
                           1, nullptr, params, nullptr, nullptr, 0))
        return;
    bool unknown = false;
    while (PGresult *raw = Next()) {
        PgResult r(raw);
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
            unknown = Field(r.get(), 0, 0) == "t";
    }
    if (unknown)
        warnings_.push_back("no row of zone_prices in the central database names zone \"" + central_.zone +
                            "\" ([central] zone): this store gets the base prices (is the zone spelt as there?)");
}

bool CentralReader::Stream(const std::string &sql, bool zoned, const std::function<void(CentralRow &&)> &row,
                           std::string &error)
{
    const char *params[] = {central_.zone.c_str()};
    Arm();
    if (!PQsendQueryParams(conn_, sql.c_str(), zoned ? 1 : 0, nullptr, zoned ? params : nullptr, nullptr, nullptr, 0)) {
        error = Failed(Message(conn_));
        return false;
    }
    PQsetSingleRowMode(conn_); // rows as they come, not the whole list in memory
    bool ok = true;
    std::string problem;
    PgResult failed;
    while (PGresult *raw = Next()) {
        PgResult one(raw);
        const ExecStatusType status = PQresultStatus(one.get());
        if (status == PGRES_SINGLE_TUPLE) {
            if (!ok)
                continue;
            const int columns = PQnfields(one.get());
            auto at = [&](int column) { return column < columns ? Field(one.get(), 0, column) : std::string(); };
            row(CentralRow{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11)});
        } else if (status != PGRES_TUPLES_OK) {
            ok = false;
            problem = ResultMessage(conn_, one.get());
            if (problem.find("relation \"products\" does not exist") != std::string::npos)
                problem += " (central_schema.sql creates it)";
            failed = std::move(one);
        }
    }
    if (!ok || gaveUp_) {
        Remember(failed.get());
        error = Failed(gaveUp_ ? std::string("no answer within the statement timeout") : problem);
        return false;
    }
    return true;
}

bool CentralReader::ReadAll(const std::function<void(CentralRow &&)> &row, ListSnapshot &where, std::string &error)
{
    mends_ = false;
    if (!Connect(error))
        return false;
    auto exec = [&](const std::string &sql, ExecStatusType want, PgResult &r) {
        r.reset();
        Arm();
        if (!PQsendQuery(conn_, sql.c_str())) {
            error = Failed(Message(conn_));
            return false;
        }
        PgResult bad;
        while (PGresult *raw = Next()) {
            PgResult one(raw);
            if (PQresultStatus(one.get()) != want) {
                if (!bad)
                    bad = std::move(one);
            } else {
                r = std::move(one);
            }
        }
        if (!bad && r && !gaveUp_)
            return true;
        Remember(bad.get());
        error =
            Failed(gaveUp_ ? std::string("no answer within the statement timeout") : ResultMessage(conn_, bad.get()));
        return false;
    };
    PgResult r;
    // One snapshot, read only: the copy is one consistent list and nothing is written.
    // The timeout for this transaction only (SET LOCAL): no session setting that a
    // pooler would hand to another client.
    if (!exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL statement_timeout = " +
                  std::to_string(central_.statementTimeout.count() * 1000),
              PGRES_COMMAND_OK, r))
        return false;
    auto end = [&] {
        PgResult done(PQexec(conn_, "ROLLBACK")); // read only: nothing to keep
        if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
            Drop();
    };
    if (!exec(kHasChanges, PGRES_TUPLES_OK, r))
        return false;
    where = {};
    where.hasChanges = Field(r.get(), 0, 0) == "t";
    const bool hasZones = Field(r.get(), 0, 1) == "t";
    where.hasSchedule = Field(r.get(), 0, 2) == "t";
    const bool zoned = !central_.zone.empty();
    if (zoned && !hasZones) {
        end();
        error = "the central database " + RedactUrl(central_.url) + " has no zone_prices table for zone \"" +
                central_.zone + "\" (central_changes.sql creates it)";
        return false;
    }
    if (where.hasChanges) {
        if (!exec("SELECT batch, fingerprint, standby FROM velq_newest_batch()", PGRES_TUPLES_OK, r))
            return false;
        where.mark = {Number(r.get(), 0, 0), Field(r.get(), 0, 1)};
        where.standby = Field(r.get(), 0, 2) == "t";
    }
    const char *noZone = where.hasSchedule
                             ? "LEFT JOIN zone_prices z ON false"
                             : "LEFT JOIN (SELECT NULL::text AS barcode, NULL::bigint AS price, NULL::bigint "
                               "AS promo_price, NULL::date AS promo_from, NULL::date AS promo_to) z ON false";
    const std::string products = std::string("SELECT p.barcode, ") +
                                 (where.hasSchedule ? kEffectiveScheduled : kEffective) + " FROM products p " +
                                 (zoned ? "LEFT JOIN zone_prices z ON z.zone = $1 AND z.barcode = p.barcode" : noZone);
    if (!Stream(products, zoned, row, error))
        return false;
    if (where.hasSchedule &&
        !Stream(std::string(kLaterColumns) + (zoned ? kLaterOfZone : kLaterOfBase), zoned, row, error))
        return false;
    end();
    return true;
}

CentralReader::Changes CentralReader::ReadChanges(const ChangeMark &after, CentralChanges &out, std::string &error)
{
    const Changes first = ReadChangesOnce(after, out, error);
    if (first != Changes::Failed || !mends_)
        return first;
    return ReadChangesOnce(after, out, error); // a new connection, once
}

CentralReader::Changes CentralReader::ReadChangesOnce(const ChangeMark &after, CentralChanges &out, std::string &error)
{
    mends_ = false;
    if (!Connect(error))
        return Changes::Failed;
    const std::string batch = std::to_string(after.batch), batches = std::to_string(kMostBatches),
                      rows = std::to_string(kMostChanges);
    const char *params[] = {central_.zone.c_str(), batch.c_str(), batches.c_str(), rows.c_str()};
    // Batch by batch as they come (single-row mode).
    Arm();
    if (!PQsendQueryParams(conn_, kChanges, 4, nullptr, params, nullptr, nullptr, 0)) {
        mends_ = !cancelled_; // a kept connection that broke meanwhile (a pooler restarted)
        error = Failed(Message(conn_));
        return Changes::Failed;
    }
    PQsetSingleRowMode(conn_);
    out = {};
    bool header = false, failed = false, noChangeLog = false;
    std::string problem;
    PgResult failure;
    // Of a barcode's rows (base and zone, of several batches) the latest: batches are in
    // commit order, and within one transaction (its batches share its xid, one per zone)
    // the rows are in the order of their change numbers.
    std::unordered_map<std::string, std::int64_t> transactionAt; // xid -> its first batch read
    std::unordered_map<std::string, std::pair<std::pair<std::int64_t, std::int64_t>, ChangedRow>> latest;
    auto take = [&](PGresult *one) {
        const std::string kind = Field(one, 0, 0);
        if (kind == "0") {
            header = true;
            out.mark = {Number(one, 0, 1), Field(one, 0, 2)};
            // "horizon;standby;fingerprint at the store's batch"
            const std::string where = Field(one, 0, 3);
            const std::size_t first = where.find(';'), second = where.find(';', first + 1);
            if (first == std::string::npos || second == std::string::npos) {
                failed = true;
                problem = "velq_changes_after's first row is not as central_changes.sql writes it";
                return;
            }
            try {
                out.horizon = std::stoll(where.substr(0, first));
            } catch (const std::exception &) {
                out.horizon = 0;
            }
            out.standby = where.substr(first + 1, second - first - 1) == "true";
            out.atMark = where.substr(second + 1);
            return;
        }
        if (kind == "3") {
            out.tooMany = true;
            out.tooManyBatches = Field(one, 0, 2) == "batches";
            return;
        }
        ++out.batches;
        const std::int64_t at = transactionAt.try_emplace(Field(one, 0, 2), Number(one, 0, 1)).first->second;
        const nlohmann::json rows = nlohmann::json::parse(Field(one, 0, 3), nullptr, false);
        if (!rows.is_array()) {
            failed = true;
            problem = "a batch of price_batches is not a JSON array (batch " + Field(one, 0, 1) + ")";
            return;
        }
        // The fields that earlier stores do not read, row by row (none from a central list
        // of an earlier central_changes.sql, or in its batches written before).
        nlohmann::json more;
        if (PQnfields(one) > 4 && !PQgetisnull(one, 0, 4)) {
            more = nlohmann::json::parse(Field(one, 0, 4), nullptr, false);
            if (!more.is_array() || more.size() != rows.size()) {
                failed = true;
                problem = "the column more of price_batches does not match its rows (batch " + Field(one, 0, 1) + ")";
                return;
            }
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const nlohmann::json &row = rows[i];
            if (!row.is_array() || row.size() != 9 || !row[0].is_number_integer() || !row[1].is_string()) {
                failed = true;
                problem =
                    "a row of price_batches is not as central_changes.sql writes it (batch " + Field(one, 0, 1) + ")";
                return;
            }
            const std::pair<std::int64_t, std::int64_t> order{at, row[0].get<std::int64_t>()};
            ChangedRow changed;
            changed.gone = row[2].is_boolean() && row[2].get<bool>();
            CentralRow &r = changed.row;
            r.barcode = row[1].get<std::string>();
            r.name = JsonText(row[3]);
            r.priceMinor = JsonText(row[4]);
            r.unit = JsonText(row[5]);
            r.promoPriceMinor = JsonText(row[6]);
            r.promoFrom = JsonText(row[7]);
            r.promoTo = JsonText(row[8]);
            if (more.is_array() && !changed.gone && !TakeMore(more[i], changed)) {
                failed = true;
                problem = "a row of the column more of price_batches is not as central_changes.sql writes it (batch " +
                          Field(one, 0, 1) + ")";
                return;
            }
            auto [it, added] = latest.try_emplace(changed.row.barcode, order, changed);
            if (!added && it->second.first < order)
                it->second = {order, std::move(changed)};
        }
    };
    while (PGresult *raw = Next()) {
        PgResult one(raw);
        const ExecStatusType status = PQresultStatus(one.get());
        if (status == PGRES_SINGLE_TUPLE) {
            if (!failed && !out.tooMany)
                take(one.get());
        } else if (status != PGRES_TUPLES_OK) {
            failed = true;
            noChangeLog = OlderChangeLog(one.get());
            problem = ResultMessage(conn_, one.get());
            failure = std::move(one);
        }
    }
    if (gaveUp_) {
        error = Failed("no answer within the statement timeout");
        return Changes::Failed;
    }
    if (failed && noChangeLog) {
        error = problem;
        return Changes::NoChangeLog;
    }
    if (failed) {
        Remember(failure.get());
        error = Failed(problem);
        return Changes::Failed;
    }
    if (out.tooMany) {
        out.rows.clear();
        return Changes::Read; // no row taken: the store copies the whole list
    }
    if (!header) {
        error = Failed("velq_changes_after returned no first row (central_changes.sql makes it)");
        return Changes::Failed;
    }
    out.rows.reserve(latest.size());
    for (auto &[barcode, chosen] : latest)
        out.rows.push_back(std::move(chosen.second));
    return Changes::Read;
}

} // namespace velqserve
