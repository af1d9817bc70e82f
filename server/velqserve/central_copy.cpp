/*
 * Fills the local SQLite price copy from a central PostgreSQL list and reads back when that was
 * done and with how many rows. SyncCopy opens the copy and joins the two halves: PostgresRows
 * gives a function that connects and streams rows, and ReplaceCopy runs it inside one store
 * transaction, turning rows into products through ReadRow. The source knows nothing of the store;
 * what it returns decides in ReplaceCopy between Commit and Rollback. CopyRefreshedAt and CopyRows
 * bypass PriceStore and query list_info over a short-lived connection.
 */
#include "central_copy.h"

#include "safe_text.h"

#include "csv_import.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <ctime>
#include <memory>

namespace velqserve {

namespace {

// Skipped rows past this number are counted but not listed, which bounds the result for a badly
// broken list.
constexpr std::size_t kSkippedShown = 20;

// Minor units as the decimal text that the row reader takes ("1299" -> "12.99").
std::string Decimal(const std::string &minor)
{
    if (minor.empty() || minor.front() == '-')
        return minor; // the row reader says why
    std::string digits = minor;
    // Pads to three digits so that one stands before the point: "5" becomes "005" and then "0.05".
    while (digits.size() < 3)
        digits.insert(digits.begin(), '0');
    return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

struct PgConnDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct PgResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgConnDeleter>;
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

std::string Message(PGconn *conn)
{
    std::string m = PQerrorMessage(conn);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
        m.pop_back();
    // libpq messages can span lines; joined, the error fits on one log line.
    for (char &c : m)
        if (c == '\n')
            c = ' ';
    return m;
}

bool Exec(PGconn *conn, const char *sql, std::string &error)
{
    PgResult r(PQexec(conn, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        error = Message(conn);
        return false;
    }
    return true;
}

// Reads row 0, the one row a result holds in single-row mode. NULL and empty text both come back
// empty.
std::string Field(PGresult *r, int column)
{
    if (PQgetisnull(r, 0, column))
        return {};
    return std::string(PQgetvalue(r, 0, column), static_cast<std::size_t>(PQgetlength(r, 0, column)));
}

} // namespace

SyncResult ReplaceCopy(PriceStore &store, const std::string &source, const RowSource &read)
{
    SyncResult result;
    if (!store.Begin(result.error))
        return result;
    // The positions match the order in which take fills record.fields; change both together.
    const CsvColumns columns{0, 1, 2, 3, 4, 5, 6, {}};
    std::string storeError;
    bool storeFailed = false;
    std::uint64_t skipped = 0;
    auto take = [&](CentralRow &&row) {
        // A RowSource cannot be told to stop, so after a failed write the remaining rows pass
        // unused and storeError keeps its message.
        if (storeFailed)
            return;
        CsvRecord record;
        record.fields = {std::move(row.barcode), std::move(row.name),          Decimal(row.priceMinor),
                         std::move(row.unit),    Decimal(row.promoPriceMinor), std::move(row.promoFrom),
                         std::move(row.promoTo)};
        // Taken from the record because row.barcode has been moved from by now.
        const std::string barcode = record.fields[0];
        std::string why;
        std::optional<Product> product = ReadRow(record, columns, why);
        if (product) {
            switch (store.Add(*product, storeError)) {
            case PriceStore::Added::Yes:
                ++result.rows;
                return;
            case PriceStore::Added::Repeated:
                why = "listed twice";
                break;
            case PriceStore::Added::Failed:
                storeFailed = true;
                return;
            }
        } else if (why.starts_with("line 0: ")) {
            why.erase(0, 8); // the row reader names CSV lines; a central row has none
        }
        // Counts first, then compares: 25 bad rows give 20 lines here and "... and 5 more rows
        // skipped" after the read.
        if (++skipped <= kSkippedShown)
            result.skipped.push_back("barcode \"" + SafeText(barcode) + "\": " + why);
    };
    std::string readError;
    const bool readOk = read(take, readError);
    // Tested before readOk, since the source can report success although take ignored the rows
    // after the failed write; a commit would then keep part of a list.
    if (storeFailed) {
        store.Rollback();
        result.error = "the copy cannot be written: " + storeError;
        return result;
    }
    if (!readOk) {
        store.Rollback();
        result.error = readError;
        return result;
    }
    if (skipped > kSkippedShown)
        result.skipped.push_back("... and " + std::to_string(skipped - kSkippedShown) + " more rows skipped");
    // Also reached when rows came but none was usable; the skipped lines stay in the result beside
    // the error.
    if (result.rows == 0) {
        store.Rollback();
        result.error = skipped ? "no row of the central list is usable" : "the central list is empty";
        return result;
    }
    if (!store.Commit(source, result.rows, result.error))
        return result;
    result.ok = true;
    return result;
}

RowSource PostgresRows(const std::string &url, std::chrono::seconds connectTimeout)
{
    // Captures by value, so the source can outlive the arguments. The connection is opened when
    // the source is called, not when it is made.
    return [url, connectTimeout](const std::function<void(CentralRow &&)> &row, std::string &error) {
        const std::string timeout = std::to_string(connectTimeout.count());
        // The URL comes last so that what it sets wins; keepalives notice a link that died.
        const char *keys[] = {"connect_timeout",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "fallback_application_name",
                              "dbname",
                              nullptr};
        const char *values[] = {timeout.c_str(), "30", "10", "3", "velqserve", url.c_str(), nullptr};
        // The final 1 makes libpq expand dbname as a connection string, which is how the whole URL
        // gets in.
        PgConn conn(PQconnectdbParams(keys, values, 1));
        if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
            error = "cannot connect to the central database " + RedactUrl(url) + ": " +
                    (conn ? Message(conn.get()) : std::string("out of memory"));
            return false;
        }
        auto failed = [&](const std::string &what) {
            error = "the central database " + RedactUrl(url) + ": " + what;
            return false;
        };
        // One snapshot, read only: the copy is one consistent list and nothing is written.
        if (!Exec(conn.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error))
            return failed(error);
        // to_char fixes the date form whatever the server's DateStyle. The column order has to
        // match the members of CentralRow.
        if (!PQsendQuery(conn.get(),
                         "SELECT barcode, name, price::text, coalesce(unit, ''), promo_price::text, "
                         "to_char(promo_from, 'YYYY-MM-DD'), to_char(promo_to, 'YYYY-MM-DD') FROM products"))
            return failed(Message(conn.get()));
        // Has to follow the send directly, before the first PQgetResult.
        PQsetSingleRowMode(conn.get()); // rows as they come, not the whole list in memory
        bool ok = true;
        std::string problem;
        // Runs until null even after an error, so that the query is finished before the next
        // command. Three rows arrive as three single-tuple results and then an empty
        // PGRES_TUPLES_OK. An error can still come after rows were handed on, so a caller must
        // undo them when this returns false.
        while (PGresult *raw = PQgetResult(conn.get())) {
            PgResult r(raw);
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_SINGLE_TUPLE) {
                if (ok)
                    row(CentralRow{Field(r.get(), 0), Field(r.get(), 1), Field(r.get(), 2), Field(r.get(), 3),
                                   Field(r.get(), 4), Field(r.get(), 5), Field(r.get(), 6)});
            } else if (status != PGRES_TUPLES_OK) {
                ok = false;
                problem = PQresultErrorMessage(r.get());
                while (!problem.empty() && problem.back() == '\n')
                    problem.pop_back();
                if (problem.empty())
                    problem = Message(conn.get());
                if (problem.find("relation \"products\" does not exist") != std::string::npos)
                    problem += " (central_schema.sql creates it)";
            }
        }
        if (!ok)
            return failed(problem);
        std::string endError;
        Exec(conn.get(), "COMMIT", endError); // read only: nothing is lost if this fails
        return true;
    };
}

SyncResult SyncCopy(const CentralConfig &central, const std::filesystem::path &copy)
{
    PriceStore::Opened opened = PriceStore::OpenFile(copy, PriceStore::Open::Create, false);
    if (!opened.store) {
        SyncResult result;
        result.error = "the copy cannot be opened: " + opened.error;
        return result;
    }
    return ReplaceCopy(*opened.store, RedactUrl(central.url), PostgresRows(central.url, central.connectTimeout));
}

std::string RedactUrl(const std::string &url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const std::size_t start = scheme + 3;
    // The user and host part ends at the first / or ?, so an @ further on is not taken for the
    // separator. Within it the last @ counts.
    const std::size_t end = url.find_first_of("/?", start);
    const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    std::string out = url;
    if (at != std::string::npos && at >= start) {
        // A colon after the @ belongs to the port: shop:pw@db/list gives shop:***@db/list, while
        // shop@db:5432 stays as it is.
        const std::size_t colon = url.find(':', start);
        if (colon != std::string::npos && colon < at)
            out = url.substr(0, colon + 1) + "***" + url.substr(at);
    }
    // A password may also stand in the query (password=...).
    const std::size_t key = out.find("password=");
    if (key != std::string::npos && (out[key - 1] == '?' || out[key - 1] == '&')) {
        const std::size_t valueEnd = out.find('&', key);
        // 9 is the length of "password=": ?password=pw&a=1 becomes ?password=***&a=1.
        out = out.substr(0, key + 9) + "***" + (valueEnd == std::string::npos ? "" : out.substr(valueEnd));
    }
    return out;
}

namespace {

// One value of the copy's list_info, read through a connection of its own (any thread).
std::optional<std::string> ListInfo(const std::filesystem::path &copy, const char *key)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(copy, ec))
        return std::nullopt;
    sqlite3 *db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        // Waits up to 500 ms for a lock held by a writer before the query gives up.
        sqlite3_busy_timeout(db, 500);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM list_info WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
            // The text belongs to the statement, so it is copied into value before
            // sqlite3_finalize.
            if (sqlite3_step(s) == SQLITE_ROW)
                if (const unsigned char *text = sqlite3_column_text(s, 0))
                    value = reinterpret_cast<const char *>(text);
        }
        sqlite3_finalize(s);
    }
    // Runs after a failed open too, since SQLite may hand out a handle even then.
    sqlite3_close_v2(db);
    return value;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> CopyRefreshedAt(const std::filesystem::path &copy)
{
    const std::optional<std::string> text = ListInfo(copy, "imported_at");
    // Zeroed because strptime sets just the fields it parses.
    std::tm tm{};
    if (!text || !strptime(text->c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm))
        return std::nullopt;
    // timegm reads the fields as UTC, matching the Z in the text; mktime would shift them by the
    // local zone.
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::int64_t CopyRows(const std::filesystem::path &copy)
{
    const std::optional<std::string> text = ListInfo(copy, "rows");
    try {
        // stoll throws on text that is no number or is out of range; both end as -1, like a
        // missing value.
        return text ? std::stoll(*text) : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace velqserve
