#include "scan_report.h"

#include "file_access.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <tuple>

namespace velqserve {

namespace {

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
CREATE TABLE IF NOT EXISTS report_hours (
    hour  INTEGER PRIMARY KEY,
    scans INTEGER NOT NULL
);
)";

// A statement finalized with its owner.
struct Stmt {
    // Stays null when preparing fails; finalizing null does nothing, so the destructor needs no
    // check.
    sqlite3_stmt *s = nullptr;
    // The result of preparing: test it before `s` is bound or stepped.
    int rc;
    Stmt(sqlite3 *db, const char *sql) { rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
};

// Bound until the statement's next reset: the caller keeps the bytes.
void BindBytes(sqlite3_stmt *s, int index, std::string_view bytes)
{
    sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// SQLite returns a null pointer for an empty blob as well as for NULL; both become an empty
// string. The bytes are copied because the column's memory lasts only until the next step.
std::string Bytes(sqlite3_stmt *s, int column)
{
    const void *data = sqlite3_column_blob(s, column);
    return data
               ? std::string(static_cast<const char *>(data), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
               : std::string();
}

// Counts as present only when both tables exist; a file with one of them is treated like a file
// with none.
bool HasTables(sqlite3 *db)
{
    Stmt s(db, "SELECT count(*) FROM sqlite_schema WHERE name IN ('report_not_found', 'report_scans')");
    return s.rc == SQLITE_OK && sqlite3_step(s.s) == SQLITE_ROW && sqlite3_column_int(s.s, 0) == 2;
}

} // namespace

std::filesystem::path ReportsFileFor(const std::filesystem::path &database)
{
    std::filesystem::path file = database;
    file.replace_filename(database.stem().string() + "-reports" + database.extension().string());
    return file;
}

std::unique_ptr<ScanReport> ScanReport::Open(const std::filesystem::path &file, bool write, std::string &error,
                                             int busyTimeoutMs)
{
    std::error_code ec;
    if (!write && !std::filesystem::exists(file, ec)) // no scan counted yet
        return std::unique_ptr<ScanReport>(new ScanReport(nullptr, false));
    sqlite3 *db = nullptr;
    const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = file.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (db && sqlite3_system_errno(db))
            error += ": " + ErrnoText(sqlite3_system_errno(db));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (write) {
        // WAL: the page and `velqserve report` read while the thread writes.  A commit of
        // counts need not wait for the disk (a power cut may lose the last seconds of
        // them, never the file).
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        rc = sqlite3_exec(db, kTables, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            error = file.string() + ": cannot add the report tables: " + sqlite3_errmsg(db) +
                    ((rc & 0xFF) == SQLITE_READONLY ? " (velqserve runs as " + CurrentUser() + ")" : "");
            sqlite3_close_v2(db);
            return nullptr;
        }
    }
    return std::unique_ptr<ScanReport>(new ScanReport(db, HasTables(db)));
}

bool ScanReport::MoveFrom(const std::filesystem::path &list, std::string &error)
{
    if (!hasTables_) {
        error = "the report tables are missing (opened for reading)";
        return false;
    }
    {
        Stmt attach(db_, "ATTACH DATABASE ?1 AS list");
        int rc = attach.rc;
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(attach.s, 1, list.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(attach.s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
        }
        if (rc != SQLITE_OK) {
            error = list.string() + ": " + Describe(rc);
            return false;
        }
    }
    int rc = SQLITE_OK;
    bool had = false;
    {
        Stmt both(db_, "SELECT count(*) FROM list.sqlite_schema WHERE name IN ('report_not_found', 'report_scans')");
        rc = both.rc;
        if (rc == SQLITE_OK && sqlite3_step(both.s) == SQLITE_ROW)
            had = sqlite3_column_int(both.s, 0) == 2;
    }
    // Rows of the same key here already are newer than the list's (kept): a move that
    // stopped before the list's tables were dropped is done again without counting twice.
    if (rc == SQLITE_OK && had)
        rc = sqlite3_exec(db_, R"(
            BEGIN IMMEDIATE;
            INSERT OR IGNORE INTO main.report_not_found SELECT code, count, first_seen, last_seen, terminal
                FROM list.report_not_found;
            INSERT OR IGNORE INTO main.report_scans SELECT hour, barcode, name, count FROM list.report_scans;
            COMMIT;)",
                          nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && had)
        rc = sqlite3_exec(db_,
                          "BEGIN IMMEDIATE; DROP TABLE list.report_not_found; DROP TABLE list.report_scans; "
                          "DROP TABLE IF EXISTS list.report_hours; COMMIT",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = list.string() + ": " + Describe(rc);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db_, "DETACH DATABASE list", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK;
}

ScanReport::~ScanReport() { sqlite3_close_v2(db_); }

// The second part is the connection's latest message, so call this before any other statement runs
// on db_.
std::string ScanReport::Describe(int code) const
{
    return std::string(sqlite3_errstr(code)) + " (" + sqlite3_errmsg(db_) + ")";
}

namespace {

// A length in one byte below 255; 255 and four bytes for a longer one.
constexpr unsigned char kLongLength = 255;

// A length of 254 is the single byte 254; 255 is the marker byte followed by 255 in four bytes.
// The wide form is in the machine's own byte order, as the buffer is only read back in memory.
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

std::size_t GetLength(const std::string &in, std::size_t &at)
{
    // Through unsigned char, since a plain char may be signed and would turn lengths from 128 up
    // negative.
    const auto first = static_cast<unsigned char>(in[at++]);
    if (first < kLongLength)
        return first;
    std::uint32_t wide = 0;
    // Copied rather than read through a pointer, because the four bytes can start at any
    // alignment.
    std::memcpy(&wide, in.data() + at, sizeof wide);
    at += sizeof wide;
    return wide;
}

} // namespace

// Read takes the fields back in exactly this order, so the two must change together. A 13-byte
// code, a 12-byte terminal and a 20-byte name take 8 + 1 + 3 + 45 = 57 bytes. Growing the buffer
// may move it, which invalidates views read earlier.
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

// Joining the bytes is enough: a packed scan holds lengths but no offsets, so it reads the same at
// any position.
void ScanBatch::Append(const ScanBatch &other)
{
    bytes_.append(other.bytes_);
    count_ += other.count_;
}

// `at` must be the start of a scan; nothing here checks it against the buffer's end. The views
// last until the buffer next changes.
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

namespace {

// Hour 0 for each missing code puts all its scans in one row whatever their time. A found scan at
// 7,200 to 10,799 seconds falls in hour 2.
std::int64_t HourOf(const ScanBatch::View &v) { return v.found ? v.at / 3600 : 0; }

} // namespace

TallyReader::TallyReader(const ScanBatch &scans) : scans_(scans)
{
    order_.reserve(scans.Size());
    // Scans vary in length, so their starts are found by walking the buffer; Read is called here
    // only to move `at` to the next one.
    for (std::size_t at = 0; at < scans.bytes_.size();) {
        order_.push_back(at);
        scans.Read(at);
    }
    // Takes the offset by value because Read advances it. False sorts before true, which puts
    // missing codes first.
    auto key = [&](std::size_t offset) {
        const ScanBatch::View v = scans_.Read(offset);
        return std::tuple(v.found, HourOf(v), v.code);
    };
    // Stable: of scans in the same second, the later added names the row.
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
}

// Merges neighbours only, which suffices because the constructor sorted equal keys together. With
// `max` 1 and code A at 100 and 105, B at 101, the calls give A (count 2, first 100, last 105),
// then B, then false. `max` must be at least 1, or the result is false with scans still left.
bool TallyReader::Next(std::size_t max, std::vector<ScanTally> &rows)
{
    rows.clear();
    while (next_ < order_.size()) {
        std::size_t offset = order_[next_];
        const ScanBatch::View v = scans_.Read(offset);
        const std::string_view text = v.found ? v.name : v.terminal;
        if (!rows.empty() && rows.back().found == v.found && rows.back().hour == HourOf(v) &&
            rows.back().code == v.code) {
            ScanTally &row = rows.back();
            ++row.count;
            row.first = std::min(row.first, v.at);
            // Scans may be added out of time order, so an older one raises the count but leaves
            // the text; on equal times the later added wins.
            if (v.at >= row.last) {
                row.last = v.at;
                row.text = text;
            }
        } else if (rows.size() == max) {
            // next_ is not advanced, so this scan opens the following call. The merge test comes
            // first, so a full `rows` still takes in the rest of its last row and no row is split
            // between calls.
            break; // the next row starts here
        } else {
            rows.push_back({v.found, HourOf(v), v.code, text, 1, v.at, v.at});
        }
        ++next_;
    }
    return !rows.empty();
}

std::vector<ScanTally> Tally(const ScanBatch &scans)
{
    // The reader may go when this returns: the rows' views point into `scans`, not into the
    // reader.
    TallyReader reader(scans);
    std::vector<ScanTally> all, some;
    while (reader.Next(1000, some))
        all.insert(all.end(), some.begin(), some.end());
    return all;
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
    const std::vector<ScanTally> rows = Tally(scans);
    return Record(rows, now, true, error);
}

bool ScanReport::Record(std::span<const ScanTally> rows, std::int64_t now, bool prune, std::string &error)
{
    if (!hasTables_) {
        error = "the report tables are missing (opened for reading)";
        return false;
    }
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(rc);
        return false;
    }
    {
        Stmt missing(db_, R"(INSERT INTO report_not_found (code, count, first_seen, last_seen, terminal)
                             VALUES (?1, ?2, ?3, ?4, ?5)
                             ON CONFLICT (code) DO UPDATE SET count = count + excluded.count,
                                 first_seen = min(first_seen, excluded.first_seen),
                                 last_seen = max(last_seen, excluded.last_seen),
                                 terminal = CASE WHEN excluded.last_seen >= last_seen
                                                 THEN excluded.terminal ELSE terminal END)");
        Stmt scanned(db_, R"(INSERT INTO report_scans (hour, barcode, name, count) VALUES (?1, ?2, ?3, ?4)
                             ON CONFLICT (hour, barcode) DO UPDATE SET count = count + excluded.count,
                                 name = excluded.name)");
        Stmt bound(db_, R"(DELETE FROM report_not_found WHERE code IN (SELECT code FROM report_not_found
                           ORDER BY last_seen DESC, code LIMIT -1 OFFSET ?1))");
        Stmt old(db_, "DELETE FROM report_scans WHERE hour < ?1");
        Stmt hourly(db_, R"(INSERT INTO report_hours (hour, scans) VALUES (?1, ?2)
                            ON CONFLICT (hour) DO UPDATE SET scans = scans + excluded.scans)");
        Stmt oldHours(db_, "DELETE FROM report_hours WHERE hour < ?1");
        rc = missing.rc != SQLITE_OK    ? missing.rc
             : scanned.rc != SQLITE_OK  ? scanned.rc
             : bound.rc != SQLITE_OK    ? bound.rc
             : hourly.rc != SQLITE_OK   ? hourly.rc
             : oldHours.rc != SQLITE_OK ? oldHours.rc
                                        : old.rc;
        // The scans per hour, found or not: a missing code's in the hour of its latest
        // scan (a batch spans seconds).
        std::map<std::int64_t, std::int64_t> hours;
        for (const ScanTally &row : rows)
            hours[row.found ? row.hour : row.last / 3600] += row.count;
        for (auto it = hours.begin(); rc == SQLITE_OK && it != hours.end(); ++it) {
            sqlite3_reset(hourly.s);
            sqlite3_bind_int64(hourly.s, 1, it->first);
            sqlite3_bind_int64(hourly.s, 2, it->second);
            if (int step = sqlite3_step(hourly.s); step != SQLITE_DONE)
                rc = step;
        }
        for (std::size_t i = 0; rc == SQLITE_OK && i < rows.size(); ++i) {
            const ScanTally &row = rows[i];
            sqlite3_stmt *s = row.found ? scanned.s : missing.s;
            sqlite3_reset(s);
            if (row.found) {
                sqlite3_bind_int64(s, 1, row.hour);
                BindBytes(s, 2, row.code);
                sqlite3_bind_text(s, 3, row.text.data(), static_cast<int>(row.text.size()), SQLITE_STATIC);
                sqlite3_bind_int64(s, 4, row.count);
            } else {
                BindBytes(s, 1, row.code);
                sqlite3_bind_int64(s, 2, row.count);
                sqlite3_bind_int64(s, 3, row.first);
                sqlite3_bind_int64(s, 4, row.last);
                sqlite3_bind_text(s, 5, row.text.data(), static_cast<int>(row.text.size()), SQLITE_STATIC);
            }
            if (int step = sqlite3_step(s); step != SQLITE_DONE)
                rc = step;
        }
        if (rc == SQLITE_OK && prune) {
            sqlite3_bind_int64(bound.s, 1, static_cast<sqlite3_int64>(maxNotFound_));
            if (int step = sqlite3_step(bound.s); step != SQLITE_DONE)
                rc = step;
        }
        if (rc == SQLITE_OK && prune) {
            sqlite3_bind_int64(old.s, 1, (now - kKeepSeconds) / 3600);
            if (int step = sqlite3_step(old.s); step != SQLITE_DONE)
                rc = step;
        }
        if (rc == SQLITE_OK && prune) {
            sqlite3_bind_int64(oldHours.s, 1, (now - kKeepSeconds) / 3600);
            if (int step = sqlite3_step(oldHours.s); step != SQLITE_DONE)
                rc = step;
        }
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(rc);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

// `since` picks codes by their last scan, but the count covers the whole time the code has been
// stored: 40 scans last month and one today show as 41 even for the last day.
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
    // The loop also ends on an error; the rows read so far are then discarded instead of passing
    // for a full list.
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return std::nullopt;
    }
    return rows;
}

// Unlike NotFound, this sums only the hours within the period.
std::optional<std::vector<TopRow>> ScanReport::Top(std::int64_t since, std::size_t limit, std::string &error)
{
    std::vector<TopRow> rows;
    if (!hasTables_)
        return rows;
    // The name of the latest hour the product was scanned in: with one max() in the
    // query, SQLite takes the bare column `name` from the row that holds the maximum
    // (one pass over the period, where a subquery per product searched the whole table).
    Stmt s(db_, R"(SELECT barcode, name, sum(count) AS total, max(hour)
                   FROM report_scans WHERE hour >= ?1 GROUP BY barcode
                   ORDER BY total DESC, barcode LIMIT ?2)");
    if (s.rc != SQLITE_OK) {
        error = Describe(s.rc);
        return std::nullopt;
    }
    // Rounded down to a whole hour, so the period can start up to an hour early: 9,000 becomes
    // hour 2, which counts from 7,200.
    sqlite3_bind_int64(s.s, 1, since / 3600);
    sqlite3_bind_int64(s.s, 2, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(s.s, 1);
        // The fourth column, max(hour), is not read; it is in the query to choose the name.
        rows.push_back({Bytes(s.s, 0), name ? reinterpret_cast<const char *>(name) : "", sqlite3_column_int64(s.s, 2)});
    }
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return std::nullopt;
    }
    return rows;
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> ScanReport::ScansByHour(std::int64_t since,
                                                                                          std::string &error)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> hours;
    if (!hasTables_)
        return hours;
    Stmt s(db_, "SELECT hour, scans FROM report_hours WHERE hour >= ?1 ORDER BY hour");
    if (s.rc != SQLITE_OK) {
        if (!db_ || !std::strstr(sqlite3_errmsg(db_), "no such table")) {
            error = Describe(s.rc);
            return std::nullopt;
        }
        return hours; // written by an earlier version, which counted no hours
    }
    sqlite3_bind_int64(s.s, 1, since / 3600);
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW)
        hours.emplace_back(sqlite3_column_int64(s.s, 0) * 3600, sqlite3_column_int64(s.s, 1));
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return std::nullopt;
    }
    return hours;
}

// "7d" gives 604,800 and "12h" gives 43,200; "0d", "-3d", "d" and "12345h" give nullopt.
std::optional<std::int64_t> ParseSince(std::string_view text)
{
    if (text.size() < 2)
        return std::nullopt;
    const char unit = text.back();
    const std::string_view digits = text.substr(0, text.size() - 1);
    // Four digits at most keep the number and the product small (9999 days are 863,913,600
    // seconds), and with digits alone let through, from_chars cannot fail, so its result is not
    // checked.
    if ((unit != 'd' && unit != 'h') || digits.size() > 4 || digits.find_first_not_of("0123456789") != digits.npos)
        return std::nullopt;
    std::int64_t n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (n < 1)
        return std::nullopt;
    return n * (unit == 'd' ? 86400 : 3600);
}

} // namespace velqserve
