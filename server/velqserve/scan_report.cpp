/*
 * Keeps scan counts in two SQLite tables: unknown codes with one row per code, and found products
 * with one row per hour and barcode. Scans are first packed into the byte buffer of a ScanBatch;
 * Record replays that buffer as upserts in one transaction and trims both tables before it
 * commits. NotFound and Top read the totals back, and ParseSince turns a text such as 7d into a
 * number of seconds. Without the tables the two queries give empty results, while Record fails.
 */
#include "scan_report.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>

namespace velqserve {

namespace {

// Run at each opening for writing, so every statement must do nothing when its table or index is
// already there.
constexpr const char *kTables = R"(
CREATE TABLE IF NOT EXISTS report_not_found (
    code       BLOB PRIMARY KEY,
    count      INTEGER NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen  INTEGER NOT NULL,
    terminal   TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS report_not_found_seen ON report_not_found (last_seen);
CREATE TABLE IF NOT EXISTS report_scans (
    hour    INTEGER NOT NULL,
    barcode BLOB NOT NULL,
    name    TEXT NOT NULL,
    count   INTEGER NOT NULL,
    PRIMARY KEY (hour, barcode)
);
)";

// A statement finalized with its owner.
struct Stmt {
    // Null until prepared: sqlite3_finalize ignores a null pointer, so the destructor also works
    // after a failed prepare. Users must check rc before they step.
    sqlite3_stmt *s = nullptr;
    int rc;
    Stmt(sqlite3 *db, const char *sql) { rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
};

void BindBytes(sqlite3_stmt *s, int index, std::string_view bytes)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the view need not outlive this call.
    sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string Bytes(sqlite3_stmt *s, int column)
{
    // SQLite returns a null pointer for a NULL or a zero-length blob; both become an empty string.
    const void *data = sqlite3_column_blob(s, column);
    return data
               ? std::string(static_cast<const char *>(data), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
               : std::string();
}

bool HasTables(sqlite3 *db)
{
    // Both tables must exist: with only one of them the count is 1 and the report is treated as
    // having none.
    Stmt s(db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('report_not_found', 'report_scans')");
    return s.rc == SQLITE_OK && sqlite3_step(s.s) == SQLITE_ROW && sqlite3_column_int(s.s, 0) == 2;
}

} // namespace

std::unique_ptr<ScanReport> ScanReport::Open(const std::filesystem::path &file, bool write, std::string &error,
                                             int busyTimeoutMs)
{
    sqlite3 *db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one report
    // at the same time.
    const int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed. The message is read before the close; without a handle only the code's general
        // text is left.
        error = file.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Set before the tables are created, since that statement may itself have to wait for another
    // connection's lock.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (write) {
        rc = sqlite3_exec(db, kTables, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            error = file.string() + ": cannot add the report tables: " + sqlite3_errmsg(db);
            sqlite3_close_v2(db);
            return nullptr;
        }
    }
    return std::unique_ptr<ScanReport>(new ScanReport(db, HasTables(db)));
}

ScanReport::~ScanReport() { sqlite3_close_v2(db_); }

// Reads the connection's latest message, so it must be called before another SQLite call on db_
// replaces it.
std::string ScanReport::Describe(int code) const
{
    return std::string(sqlite3_errstr(code)) + " (" + sqlite3_errmsg(db_) + ")";
}

namespace {

// A length in one byte below 255; 255 and four bytes for a longer one.
constexpr unsigned char kLongLength = 255;

// 254 is written as the single byte FE. 255 is the marker itself, so it already takes the long
// form of five bytes. The four bytes are in the machine's own order, which suits a buffer that the
// same process reads back.
void PutLength(std::string &out, std::size_t n)
{
    if (n < kLongLength) {
        out.push_back(static_cast<char>(n));
        return;
    }
    const auto wide = static_cast<std::uint32_t>(n);
    out.push_back(static_cast<char>(kLongLength));
    out.append(reinterpret_cast<const char *>(&wide), sizeof wide);
}

// Expects `at` to stand on a length written by PutLength and leaves it on the first byte of the
// field. memcpy is used because the number may lie at an unaligned offset.
std::size_t GetLength(const std::string &in, std::size_t &at)
{
    const auto first = static_cast<unsigned char>(in[at++]);
    if (first < kLongLength)
        return first;
    std::uint32_t wide = 0;
    std::memcpy(&wide, in.data() + at, sizeof wide);
    at += sizeof wide;
    return wide;
}

} // namespace

// One record is eight bytes of time, one byte for found, then three fields, each behind its
// length. A 13-byte code, a 12-byte terminal and an empty name take 8 + 1 + 14 + 13 + 1 = 37
// bytes. Read relies on this exact order.
void ScanBatch::Add(std::string_view code, std::string_view terminal, std::string_view name, bool found,
                    std::int64_t at)
{
    bytes_.append(reinterpret_cast<const char *>(&at), sizeof at);
    bytes_.push_back(found ? 1 : 0);
    for (std::string_view field : {code, terminal, name}) {
        PutLength(bytes_, field.size());
        bytes_.append(field);
    }
    ++count_;
}

void ScanBatch::Append(const ScanBatch &other)
{
    // Records hold no offsets, so joining two buffers gives a valid batch with the scans of
    // `other` last.
    bytes_.append(other.bytes_);
    count_ += other.count_;
}

// Moves `at` to the start of the next record. The views point into bytes_ and hold only until the
// buffer is changed or freed.
ScanBatch::View ScanBatch::Read(std::size_t &at) const
{
    View v;
    std::memcpy(&v.at, bytes_.data() + at, sizeof v.at);
    at += sizeof v.at;
    v.found = bytes_[at++] != 0;
    for (std::string_view *field : {&v.code, &v.terminal, &v.name}) {
        const std::size_t n = GetLength(bytes_, at);
        *field = std::string_view(bytes_.data() + at, n);
        at += n;
    }
    return v;
}

bool ScanReport::Record(const std::vector<ScanEvent> &events, std::int64_t now, std::string &error)
{
    ScanBatch scans;
    for (const ScanEvent &e : events)
        scans.Add(e);
    return Record(scans, now, error);
}

bool ScanReport::Record(const ScanBatch &scans, std::int64_t now, std::string &error)
{
    if (!hasTables_) {
        error = "the report tables are missing (opened for reading)";
        return false;
    }
    // IMMEDIATE takes the write lock now, so the wait for another writer happens here and not
    // halfway through the scans. When it fails there is no transaction to roll back.
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(rc);
        return false;
    }
    {
        // Scans may arrive out of time order. For a row seen from 100 to 200, a scan at 150 only
        // raises the count; one at 250 also moves last_seen and sets the terminal. The CASE
        // compares with the last_seen from before the update.
        Stmt missing(db_, R"(INSERT INTO report_not_found (code, count, first_seen, last_seen, terminal)
                             VALUES (?1, 1, ?2, ?2, ?3)
                             ON CONFLICT (code) DO UPDATE SET count = count + 1,
                                 first_seen = min(first_seen, excluded.first_seen),
                                 last_seen = max(last_seen, excluded.last_seen),
                                 terminal = CASE WHEN excluded.last_seen >= last_seen
                                                 THEN excluded.terminal ELSE terminal END)");
        Stmt scanned(db_, R"(INSERT INTO report_scans (hour, barcode, name, count) VALUES (?1, ?2, ?3, 1)
                             ON CONFLICT (hour, barcode) DO UPDATE SET count = count + 1, name = excluded.name)");
        // Keeps the ?1 most recently seen codes: with a bound of 3 and five rows, the two seen
        // longest ago go. LIMIT -1 means no limit and is there because SQLite accepts OFFSET only
        // after a LIMIT.
        Stmt bound(db_, R"(DELETE FROM report_not_found WHERE code IN (SELECT code FROM report_not_found
                           ORDER BY last_seen DESC, code LIMIT -1 OFFSET ?1))");
        Stmt old(db_, "DELETE FROM report_scans WHERE hour < ?1");
        rc = missing.rc != SQLITE_OK   ? missing.rc
             : scanned.rc != SQLITE_OK ? scanned.rc
             : bound.rc != SQLITE_OK   ? bound.rc
                                       : old.rc;
        if (rc == SQLITE_OK)
            scans.ForEach([&](const ScanBatch::View &e) {
                sqlite3_stmt *s = e.found ? scanned.s : missing.s;
                // A statement that has been stepped must be reset before it takes new bindings;
                // the old ones are all overwritten below.
                sqlite3_reset(s);
                if (e.found) {
                    // Whole hours since the epoch: times 7200 to 10799 all count under hour 2.
                    sqlite3_bind_int64(s, 1, e.at / 3600);
                    BindBytes(s, 2, e.code);
                    sqlite3_bind_text(s, 3, e.name.data(), static_cast<int>(e.name.size()), SQLITE_TRANSIENT);
                } else {
                    BindBytes(s, 1, e.code);
                    sqlite3_bind_int64(s, 2, e.at);
                    sqlite3_bind_text(s, 3, e.terminal.data(), static_cast<int>(e.terminal.size()), SQLITE_TRANSIENT);
                }
                if (int step = sqlite3_step(s); step != SQLITE_DONE)
                    rc = step;
                return rc == SQLITE_OK;
            });
        if (rc == SQLITE_OK) {
            // Trimmed after the inserts but in the same transaction, so the bound holds again at
            // each commit.
            sqlite3_bind_int64(bound.s, 1, static_cast<sqlite3_int64>(maxNotFound_));
            if (int step = sqlite3_step(bound.s); step != SQLITE_DONE)
                rc = step;
        }
        if (rc == SQLITE_OK) {
            // The hour that contains the cutoff is kept whole, because only smaller hours are
            // deleted.
            sqlite3_bind_int64(old.s, 1, (now - kKeepSeconds) / 3600);
            if (int step = sqlite3_step(old.s); step != SQLITE_DONE)
                rc = step;
        }
    }
    // The statements above are finalized by now, as their block has ended. A failed COMMIT also
    // takes the rollback path below.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The text is built before ROLLBACK, which would replace the connection's message.
        error = Describe(rc);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

std::optional<std::vector<NotFoundRow>> ScanReport::NotFound(std::int64_t since, std::size_t limit, std::string &error)
{
    std::vector<NotFoundRow> rows;
    if (!hasTables_)
        return rows;
    Stmt s(db_, R"(SELECT code, count, first_seen, last_seen, terminal FROM report_not_found
                   WHERE last_seen >= ?1 ORDER BY count DESC, last_seen DESC, code LIMIT ?2)");
    if (s.rc != SQLITE_OK) {
        error = Describe(s.rc);
        return std::nullopt;
    }
    sqlite3_bind_int64(s.s, 1, since);
    sqlite3_bind_int64(s.s, 2, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const unsigned char *terminal = sqlite3_column_text(s.s, 4);
        rows.push_back({Bytes(s.s, 0), sqlite3_column_int64(s.s, 1), sqlite3_column_int64(s.s, 2),
                        sqlite3_column_int64(s.s, 3), terminal ? reinterpret_cast<const char *>(terminal) : ""});
    }
    // The loop also ends on an error; the rows read so far are then thrown away, so a caller never
    // takes a partial list for a full one.
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return std::nullopt;
    }
    return rows;
}

std::optional<std::vector<TopRow>> ScanReport::Top(std::int64_t since, std::size_t limit, std::string &error)
{
    std::vector<TopRow> rows;
    if (!hasTables_)
        return rows;
    // The name of the latest hour the product was scanned in.
    Stmt s(db_, R"(SELECT barcode, (SELECT name FROM report_scans AS n WHERE n.barcode = r.barcode
                                   ORDER BY hour DESC LIMIT 1), sum(count) AS total
                   FROM report_scans AS r WHERE hour >= ?1 GROUP BY barcode
                   ORDER BY total DESC, barcode LIMIT ?2)");
    if (s.rc != SQLITE_OK) {
        error = Describe(s.rc);
        return std::nullopt;
    }
    // Rounded down to the hour: a `since` of 5400 becomes hour 1 and counts scans from 3600 on.
    sqlite3_bind_int64(s.s, 1, since / 3600);
    sqlite3_bind_int64(s.s, 2, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(s.s, 1);
        rows.push_back({Bytes(s.s, 0), name ? reinterpret_cast<const char *>(name) : "", sqlite3_column_int64(s.s, 2)});
    }
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return std::nullopt;
    }
    return rows;
}

// Takes a whole number with the unit d or h: 2d gives 172800 and 36h gives 129600. Signs, spaces
// and zero are refused.
std::optional<std::int64_t> ParseSince(std::string_view text)
{
    if (text.size() < 2)
        return std::nullopt;
    const char unit = text.back();
    const std::string_view digits = text.substr(0, text.size() - 1);
    // With at most four digits the conversion cannot overflow; the largest result is 9999 * 86400
    // = 863913600.
    if ((unit != 'd' && unit != 'h') || digits.size() > 4 || digits.find_first_not_of("0123456789") != digits.npos)
        return std::nullopt;
    std::int64_t n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (n < 1)
        return std::nullopt;
    return n * (unit == 'd' ? 86400 : 3600);
}

} // namespace velqserve
