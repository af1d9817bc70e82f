#include "list_watch.h"

#include "safe_text.h"

#include <sqlite3.h>

namespace velqserve {

namespace {

std::int64_t DataVersion(sqlite3 *db)
{
    sqlite3_stmt *s = nullptr;
    std::int64_t version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return version;
}

} // namespace

ListWatch::ListWatch(const std::filesystem::path &list)
{
    if (sqlite3_open_v2(list.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 200);
    version_ = DataVersion(db_);
    seen_ = Info("imported_at").value_or("") + "|" + Info("rows").value_or("") + "|" + Info("source").value_or("");
}

ListWatch::~ListWatch() { sqlite3_close_v2(db_); }

std::optional<std::string> ListWatch::Info(const char *key) const
{
    sqlite3_stmt *s = nullptr;
    std::optional<std::string> value;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM list_info WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            value = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    return value;
}

std::optional<std::string> ListWatch::Changed()
{
    if (!db_)
        return std::nullopt;
    const std::int64_t version = DataVersion(db_);
    if (version == version_)
        return std::nullopt;
    version_ = version;
    // Read in one snapshot: the time, rows and source of the same commit.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    const std::string at = Info("imported_at").value_or("");
    const std::optional<std::string> rows = Info("rows");
    const std::string source = Info("source").value_or("");
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Another write (the proven terminals saved) is not a new list.  (The time is to the
    // second: the same list imported twice within one is said once.)
    const std::string list = at + "|" + rows.value_or("") + "|" + source;
    if (list == seen_)
        return std::nullopt;
    seen_ = list;
    const std::string count = rows.value_or("?");
    return "price list replaced: " + count + (count == "1" ? " product" : " products") +
           (source.empty() ? "" : " from " + SafeText(source)) + " (at " + at + ")";
}

} // namespace velqserve
