#include "known_terminals.h"

#include "file_access.h"
#include "terminal_addresses.h"

#include <sqlite3.h>

namespace velqserve {

namespace {

constexpr const char *kTable = "CREATE TABLE IF NOT EXISTS known_terminals ("
                               " address    TEXT PRIMARY KEY NOT NULL,"
                               " last_heard INTEGER NOT NULL"
                               ") WITHOUT ROWID";

// A statement finalized with its scope.
class Stmt {
public:
    Stmt(sqlite3 *db, const char *sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    sqlite3_stmt *Get() const { return s_; }
    int Result() const { return rc_; }

private:
    sqlite3_stmt *s_ = nullptr;
    int rc_;
};

} // namespace

std::unique_ptr<KnownTerminals> KnownTerminals::Open(const std::filesystem::path &file, std::string &error,
                                                     int busyTimeoutMs)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<KnownTerminals> known(new KnownTerminals(raw));
    if (rc != SQLITE_OK) {
        error = file.string() + ": " + known->Describe(rc);
        if (raw && sqlite3_system_errno(raw))
            error += ": " + ErrnoText(sqlite3_system_errno(raw));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    if (int r = sqlite3_exec(raw, kTable, nullptr, nullptr, nullptr); r != SQLITE_OK) {
        error = file.string() + ": " + known->Describe(r);
        return nullptr;
    }
    return known;
}

KnownTerminals::~KnownTerminals() { sqlite3_close(db_); }

// The connection's message belongs to its latest call, so this must run before another call
// replaces it.
std::string KnownTerminals::Describe(int code) const
{
    const char *message = db_ ? sqlite3_errmsg(db_) : nullptr;
    return message && code != SQLITE_OK ? message : sqlite3_errstr(code);
}

// A step that fails midway returns the rows read so far, so failure shows in `error`, which stays
// untouched on success. Skipped rows still count toward the limit.
std::vector<KnownTerminals::Row> KnownTerminals::Load(std::size_t limit, std::string &error)
{
    std::vector<Row> rows;
    Stmt s(db_, "SELECT address, last_heard FROM known_terminals ORDER BY last_heard DESC LIMIT ?1");
    if (s.Result() != SQLITE_OK) {
        error = Describe(s.Result());
        return rows;
    }
    // A larger size would turn negative in the cast, and SQLite takes a negative LIMIT as no
    // limit.
    sqlite3_bind_int64(s.Get(), 1, static_cast<sqlite3_int64>(std::min<std::size_t>(limit, INT64_MAX)));
    int r;
    while ((r = sqlite3_step(s.Get())) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(s.Get(), 0);
        std::string address = text ? reinterpret_cast<const char *>(text) : "";
        if (!ParseIpv4(address)) // the file is ours, but a hand-edited row must not reach the page
            continue;
        rows.push_back({std::move(address), sqlite3_column_int64(s.Get(), 1)});
    }
    if (r != SQLITE_DONE)
        error = Describe(r);
    return rows;
}

bool KnownTerminals::Save(const std::vector<Row> &rows, std::size_t keep, std::string &error)
{
    auto exec = [&](const char *sql) {
        const int r = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (r != SQLITE_OK)
            error = Describe(r);
        return r == SQLITE_OK;
    };
    // Takes the write lock at once, waiting up to the busy timeout; when that fails there is
    // nothing to roll back.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    {
        // A stored 500 stays when 400 comes in, so an old batch cannot move a terminal back in
        // time.
        Stmt upsert(db_, "INSERT INTO known_terminals (address, last_heard) VALUES (?1, ?2) "
                         "ON CONFLICT (address) DO UPDATE SET last_heard = max(last_heard, excluded.last_heard)");
        ok = upsert.Result() == SQLITE_OK;
        for (std::size_t i = 0; ok && i < rows.size(); ++i) {
            sqlite3_bind_text(upsert.Get(), 1, rows[i].address.data(), static_cast<int>(rows[i].address.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(upsert.Get(), 2, rows[i].lastHeard);
            ok = sqlite3_step(upsert.Get()) == SQLITE_DONE;
            sqlite3_reset(upsert.Get());
        }
        if (ok) {
            // The address breaks ties, so equal times are pruned predictably; a `keep` of 0
            // empties the table.
            Stmt prune(db_, "DELETE FROM known_terminals WHERE address NOT IN "
                            "(SELECT address FROM known_terminals ORDER BY last_heard DESC, address LIMIT ?1)");
            ok = prune.Result() == SQLITE_OK;
            if (ok) {
                sqlite3_bind_int64(prune.Get(), 1, static_cast<sqlite3_int64>(std::min<std::size_t>(keep, INT64_MAX)));
                ok = sqlite3_step(prune.Get()) == SQLITE_DONE;
            }
        }
        // Read before the ROLLBACK below, which would overwrite the connection's error.
        if (!ok)
            error = Describe(sqlite3_errcode(db_));
    }
    if (!ok) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return exec("COMMIT");
}

} // namespace velqserve
