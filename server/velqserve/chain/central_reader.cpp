#include "central_reader.h"

#include "central_url.h"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <limits>
#include <unordered_map>

namespace velqserve {

namespace {

struct PgResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

std::string Message(PGconn *conn)
{
    std::string m = PQerrorMessage(conn);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    for (char &c : m)
        if (c == '\n')
            c = ' ';
    return m;
}

std::string ResultMessage(PGconn *conn, PGresult *r)
{
    std::string m = r ? PQresultErrorMessage(r) : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    for (char &c : m)
        if (c == '\n')
            c = ' ';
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

// A table or a column of the change log missing: the central list has none, or that
// of an earlier central_changes.sql (undefined_table, undefined_column).
bool OlderChangeLog(PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::string(state) == "42P01" || std::string(state) == "42703");
}

// The row columns, the zone's price and promotion replacing the base ones where it has
// a row: barcode, name, price, unit, promo_price, promo_from, promo_to.
constexpr const char *kEffective =
    "p.name, coalesce(z.price, p.price)::text, coalesce(p.unit, ''), "
    "(CASE WHEN z.barcode IS NULL THEN p.promo_price ELSE z.promo_price END)::text, "
    "to_char(CASE WHEN z.barcode IS NULL THEN p.promo_from ELSE z.promo_from END, 'YYYY-MM-DD'), "
    "to_char(CASE WHEN z.barcode IS NULL THEN p.promo_to ELSE z.promo_to END, 'YYYY-MM-DD')";

// Everything in one statement (one snapshot): a first row with where the batches
// stand and the removed batches' horizon, then the batches of the base list and of the
// store's zone numbered after the store's mark (at most $4 of them), and those of the
// transactions that were still running at the store's last read (from its xmin to
// before its xmax: none, mostly).  The ranges are closed ($5 the far end) so that the
// plan made once per connection reads them through their indexes whatever the marks.
constexpr const char *kChanges =
    "SELECT 0, greatest(coalesce((SELECT max(batch) FROM price_batches), 0), h.batch_upto), "
    "pg_snapshot_xmin(pg_current_snapshot())::text, pg_snapshot_xmax(pg_current_snapshot())::text, "
    "h.batch_upto, h.batch_upto_xid, NULL::text FROM price_change_horizon h "
    "UNION ALL (SELECT 1, batch, NULL, NULL, NULL, NULL, rows FROM price_batches "
    "WHERE batch > $2 AND batch <= $5 AND zone IN ('', $1) ORDER BY batch LIMIT $4) "
    "UNION ALL SELECT 1, batch, NULL, NULL, NULL, NULL, rows FROM price_batches "
    "WHERE xid >= $3::xid8 AND xid < $6::xid8 AND batch <= $2 AND zone IN ('', $1)";

// At most this many batches in one read (a transaction that changed one product is a
// batch of one); past it, or past kMostChanges products, the store copies the list.
constexpr int kMostBatches = 20000;

// The change sequence with batches (central_changes.sql as it is now).
constexpr const char *kHasChanges =
    "SELECT to_regclass('price_batches') IS NOT NULL AND EXISTS (SELECT 1 FROM pg_attribute "
    "WHERE attrelid = to_regclass('price_change_horizon') AND attname = 'batch_upto' AND NOT attisdropped), "
    "to_regclass('zone_prices') IS NOT NULL";

// A JSON value of a batch row as the text the copy takes (NULL as empty).
std::string JsonText(const nlohmann::json &v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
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
    prepared_ = false;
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

std::string CentralReader::Failed(const std::string &what)
{
    Drop(); // the next attempt connects afresh
    return "the central database " + RedactUrl(central_.url) + ": " + what;
}

bool CentralReader::Connect(std::string &error)
{
    if (cancelled_) {
        error = "stopped";
        return false;
    }
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE)
        return true;
    Drop();
    const std::string timeout = std::to_string(central_.connectTimeout.count());
    // Defaults first, then the URL (what it sets wins), then what every connection
    // needs: the rows as UTF-8.  Keepalives notice a link that died.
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
        return false;
    }
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
    {
        std::lock_guard lock(cancelMutex_);
        cancel_ = PQgetCancel(conn_);
    }
    const std::string set = "SET statement_timeout = " + std::to_string(central_.statementTimeout.count() * 1000);
    PgResult r(PQexec(conn_, set.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        error = Failed(ResultMessage(conn_, r.get()));
        return false;
    }
    // A Cancel between the check above and the handle's existence is seen here.
    if (cancelled_) {
        error = "stopped";
        Drop();
        return false;
    }
    return true;
}

bool CentralReader::ReadAll(const std::function<void(CentralRow &&)> &row, bool &hasChanges, ChangeMark &mark,
                            std::string &error)
{
    if (!Connect(error))
        return false;
    auto exec = [&](const char *sql, ExecStatusType want, PgResult &r) {
        r.reset(PQexec(conn_, sql));
        if (PQresultStatus(r.get()) == want)
            return true;
        error = Failed(ResultMessage(conn_, r.get()));
        return false;
    };
    PgResult r;
    // One snapshot, read only: the copy is one consistent list and nothing is written.
    if (!exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", PGRES_COMMAND_OK, r))
        return false;
    auto end = [&] {
        PgResult done(PQexec(conn_, "ROLLBACK")); // read only: nothing to keep
        if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
            Drop();
    };
    if (!exec(kHasChanges, PGRES_TUPLES_OK, r))
        return false;
    hasChanges = Field(r.get(), 0, 0) == "t";
    const bool hasZones = Field(r.get(), 0, 1) == "t";
    const bool zoned = !central_.zone.empty();
    if (zoned && !hasZones) {
        end();
        error = "the central database " + RedactUrl(central_.url) + " has no zone_prices table for zone \"" +
                central_.zone + "\" (central_changes.sql creates it)";
        return false;
    }
    mark = {};
    if (hasChanges) {
        if (!exec("SELECT greatest(coalesce((SELECT max(batch) FROM price_batches), 0), "
                  "(SELECT batch_upto FROM price_change_horizon)), pg_snapshot_xmin(pg_current_snapshot())::text, "
                  "pg_snapshot_xmax(pg_current_snapshot())::text",
                  PGRES_TUPLES_OK, r))
            return false;
        mark.change = Number(r.get(), 0, 0);
        mark.xmin = Number(r.get(), 0, 1);
        mark.xmax = Number(r.get(), 0, 2);
    }
    const std::string sql = std::string("SELECT p.barcode, ") + kEffective + " FROM products p " +
                            (zoned ? "LEFT JOIN zone_prices z ON z.zone = $1 AND z.barcode = p.barcode"
                                   : "LEFT JOIN (SELECT NULL::text AS barcode, NULL::bigint AS price, NULL::bigint "
                                     "AS promo_price, NULL::date AS promo_from, NULL::date AS promo_to) z ON false");
    const char *params[] = {central_.zone.c_str()};
    if (!PQsendQueryParams(conn_, sql.c_str(), zoned ? 1 : 0, nullptr, zoned ? params : nullptr, nullptr, nullptr, 0)) {
        error = Failed(Message(conn_));
        return false;
    }
    PQsetSingleRowMode(conn_); // rows as they come, not the whole list in memory
    bool ok = true;
    std::string problem;
    while (PGresult *raw = PQgetResult(conn_)) {
        PgResult one(raw);
        const ExecStatusType status = PQresultStatus(one.get());
        if (status == PGRES_SINGLE_TUPLE) {
            if (ok)
                row(CentralRow{Field(one.get(), 0, 0), Field(one.get(), 0, 1), Field(one.get(), 0, 2),
                               Field(one.get(), 0, 3), Field(one.get(), 0, 4), Field(one.get(), 0, 5),
                               Field(one.get(), 0, 6)});
        } else if (status != PGRES_TUPLES_OK) {
            ok = false;
            problem = ResultMessage(conn_, one.get());
            if (problem.find("relation \"products\" does not exist") != std::string::npos)
                problem += " (central_schema.sql creates it)";
        }
    }
    if (!ok) {
        error = Failed(problem);
        return false;
    }
    end();
    return true;
}

CentralReader::Changes CentralReader::ReadChanges(const ChangeMark &after, CentralChanges &out, std::string &error)
{
    if (!Connect(error))
        return Changes::Failed;
    // Prepared once per connection with its generic plan: a check every few seconds
    // from every store is not parsed and planned every time.
    if (!prepared_) {
        PgResult set(PQexec(conn_, "SET plan_cache_mode = force_generic_plan"));
        PgResult p(PQprepare(conn_, "velq_changes", kChanges, 6, nullptr));
        if (PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
            if (OlderChangeLog(p.get())) {
                error = ResultMessage(conn_, p.get());
                return Changes::NoChangeLog;
            }
            error = Failed(ResultMessage(conn_, p.get()));
            return Changes::Failed;
        }
        prepared_ = true;
    }
    const std::string change = std::to_string(after.change), xmin = std::to_string(after.xmin);
    const std::string limit = std::to_string(kMostBatches + 1);
    const std::string lastChange = std::to_string(std::numeric_limits<std::int64_t>::max());
    const std::string xmax = std::to_string(after.xmax);
    const char *params[] = {central_.zone.c_str(), change.c_str(),     xmin.c_str(),
                            limit.c_str(),         lastChange.c_str(), xmax.c_str()};
    // Batch by batch as they come (single-row mode): a store far behind stops reading,
    // and cancels the rest, once it is past kMostChanges products, holding no more.
    if (!PQsendQueryPrepared(conn_, "velq_changes", 6, params, nullptr, nullptr, 0)) {
        error = Failed(Message(conn_));
        return Changes::Failed;
    }
    PQsetSingleRowMode(conn_);
    out = {};
    bool header = false, stopped = false, failed = false, noChangeLog = false;
    std::string problem;
    auto stop = [&] {
        stopped = true;
        std::lock_guard lock(cancelMutex_);
        if (cancel_) {
            char why[256];
            PQcancel(cancel_, why, sizeof why);
        }
    };
    // Of a barcode's rows (base and zone, or of several batches) the one numbered latest.
    std::unordered_map<std::string, std::pair<std::int64_t, ChangedRow>> latest;
    std::size_t read = 0;
    auto take = [&](PGresult *one) {
        if (Field(one, 0, 0) == "0") {
            header = true;
            out.mark = {Number(one, 0, 1), Number(one, 0, 2), Number(one, 0, 3)};
            out.horizon = Number(one, 0, 4);
            out.horizonXid = Number(one, 0, 5);
            return;
        }
        if (++out.batches > kMostBatches) {
            out.tooMany = true;
            return stop();
        }
        const nlohmann::json rows = nlohmann::json::parse(Field(one, 0, 6), nullptr, false);
        if (!rows.is_array()) {
            failed = true;
            problem = "a batch of price_batches is not a JSON array (batch " + Field(one, 0, 1) + ")";
            return stop();
        }
        for (const nlohmann::json &row : rows) {
            if (!row.is_array() || row.size() != 9 || !row[0].is_number_integer() || !row[1].is_string()) {
                failed = true;
                problem =
                    "a row of price_batches is not as central_changes.sql writes it (batch " + Field(one, 0, 1) + ")";
                return stop();
            }
            if (++read > kMostChanges) {
                out.tooMany = true;
                return stop();
            }
            const std::int64_t number = row[0].get<std::int64_t>();
            ChangedRow changed;
            changed.gone = row[2].is_boolean() && row[2].get<bool>();
            changed.row = CentralRow{row[1].get<std::string>(), JsonText(row[3]), JsonText(row[4]), JsonText(row[5]),
                                     JsonText(row[6]),          JsonText(row[7]), JsonText(row[8])};
            auto [at, added] = latest.try_emplace(changed.row.barcode, number, changed);
            if (!added && at->second.first < number)
                at->second = {number, std::move(changed)};
        }
    };
    while (PGresult *raw = PQgetResult(conn_)) {
        PgResult one(raw);
        const ExecStatusType status = PQresultStatus(one.get());
        if (status == PGRES_SINGLE_TUPLE) {
            if (!stopped)
                take(one.get());
        } else if (status != PGRES_TUPLES_OK && !stopped) { // a cancelled read ends in an error
            failed = true;
            noChangeLog = OlderChangeLog(one.get());
            problem = ResultMessage(conn_, one.get());
        }
    }
    if (failed && noChangeLog) {
        error = problem;
        Drop(); // the prepared statement names tables that are gone
        return Changes::NoChangeLog;
    }
    if (failed) {
        error = Failed(problem);
        return Changes::Failed;
    }
    if (out.tooMany)
        return Changes::Read; // no row taken: the store copies the whole list
    if (!header) {
        error = Failed("price_change_horizon holds no row (central_changes.sql fills it)");
        return Changes::Failed;
    }
    out.rows.reserve(latest.size());
    for (auto &[barcode, chosen] : latest)
        out.rows.push_back(std::move(chosen.second));
    return Changes::Read;
}

} // namespace velqserve
