#include "price_store.h"

#include "file_access.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

namespace velqserve {

namespace {

constexpr int kSchemaVersion = 1;

constexpr const char *kSchema = R"sql(
CREATE TABLE products (
    barcode     TEXT PRIMARY KEY NOT NULL,
    name        TEXT NOT NULL,
    price       INTEGER NOT NULL CHECK (price >= 0),
    unit        TEXT NOT NULL DEFAULT '',
    promo_price INTEGER CHECK (promo_price >= 0),
    promo_from  TEXT,
    promo_to    TEXT
) WITHOUT ROWID;
CREATE TABLE list_info (
    key   TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

std::string Text(sqlite3_stmt *s, int column)
{
    const unsigned char *t = sqlite3_column_text(s, column);
    return t ? std::string(reinterpret_cast<const char *>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
             : std::string();
}

} // namespace

// A prepared statement, finalized with its owner.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        rc_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *Get() const { return s_; }
    int PrepareResult() const { return rc_; }

private:
    sqlite3_stmt *s_ = nullptr;
    int rc_;
};

PriceStore::PriceStore(sqlite3 *db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}

PriceStore::~PriceStore()
{
    find_.reset();
    insert_.reset();
    begin_.reset();
    end_.reset();
    sqlite3_close_v2(db_);
}

std::string PriceStore::Describe(int code) const
{
    const std::string name = file_.string();
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return name + " is locked by another process (" + sqlite3_errmsg(db_) + ")";
    case SQLITE_NOTADB:
        return name + " is not an SQLite database";
    case SQLITE_CORRUPT:
        return name + " is corrupt (" + sqlite3_errmsg(db_) + ")";
    case SQLITE_CANTOPEN: {
        // SQLite's last errno may be of its read-only retry (ENOENT): ask the file system.
        std::error_code ec;
        const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
        if (!std::filesystem::exists(file_, ec) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return name + ": cannot open the database file: " + ErrnoText(errno) + " (the folder " + folder.string() +
                   ")";
        if (::faccessat(AT_FDCWD, file_.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno != ENOENT)
            return name + ": cannot open the database file: " + ErrnoText(errno) + OwnerHint(file_);
        return name + ": cannot open the database file" +
               (sqlite3_system_errno(db_) ? ": " + ErrnoText(sqlite3_system_errno(db_)) : std::string());
    }
    case SQLITE_READONLY:
        return name + " is read-only for this user (" + CurrentUser() + ")" + OwnerHint(file_);
    case SQLITE_FULL:
        return name + ": the disk is full";
    case SQLITE_IOERR:
        return name + ": input/output error (" + sqlite3_errmsg(db_) + ")";
    default:
        return name + ": " + sqlite3_errmsg(db_);
    }
}

PriceStore::Opened PriceStore::OpenFile(const std::filesystem::path &file, Open how, bool check, int busyTimeoutMs)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    if (!exists && how == Open::Existing)
        return {nullptr, file.string() + ": no such database (velqserve import FILE.csv creates one)"};
    if (exists && std::filesystem::is_directory(file, ec))
        return {nullptr, file.string() + " is a folder, not a database"};
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (!exists && !std::filesystem::is_directory(folder, ec))
        return {nullptr, file.string() + ": the folder " + folder.string() + " does not exist"};

    // Before SQLite's first use: no count of the memory in use, whose global lock the
    // lookup threads would otherwise take on every allocation.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured;
    sqlite3 *raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (how == Open::Create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    std::unique_ptr<PriceStore> store(new PriceStore(raw, file));
    if (rc != SQLITE_OK)
        return {nullptr, store->Describe(rc)};
    sqlite3_extended_result_codes(raw, 0);
    sqlite3_busy_timeout(raw, busyTimeoutMs);

    auto exec = [&](const char *sql) { return sqlite3_exec(raw, sql, nullptr, nullptr, nullptr); };
    auto singleInt = [&](const char *sql, int &value) {
        Statement s(raw, sql);
        if (s.PrepareResult() != SQLITE_OK)
            return s.PrepareResult();
        const int step = sqlite3_step(s.Get());
        if (step == SQLITE_ROW)
            value = sqlite3_column_int(s.Get(), 0);
        return step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    };

    // Reading the schema version reads the file's header: not a database, corrupt
    // and locked show here.
    int version = 0;
    if (int r = singleInt("PRAGMA user_version", version); r != SQLITE_OK)
        return {nullptr, store->Describe(r)};
    int tables = 0;
    if (int r = singleInt("SELECT count(*) FROM sqlite_schema", tables); r != SQLITE_OK)
        return {nullptr, store->Describe(r)};
    if (version == 0 && tables == 0) {
        if (how != Open::Create)
            return {nullptr, file.string() + " holds no price list yet"};
        int r = exec("PRAGMA journal_mode=WAL");
        if (r == SQLITE_OK)
            r = exec("BEGIN IMMEDIATE");
        if (r == SQLITE_OK)
            r = exec(kSchema);
        if (r == SQLITE_OK)
            r = exec("COMMIT");
        if (r != SQLITE_OK)
            return {nullptr, store->Describe(r)};
    } else if (version != kSchemaVersion) {
        return {nullptr, file.string() + " is not a velqserve price list (schema version " + std::to_string(version) +
                             ", expected " + std::to_string(kSchemaVersion) + ")"};
    }
    // WAL: lookups read a snapshot while an import writes.  Asked first, so that a file
    // already in WAL mode needs no lock here.
    std::string journal;
    {
        Statement mode(raw, "PRAGMA journal_mode");
        if (sqlite3_step(mode.Get()) == SQLITE_ROW)
            journal = Text(mode.Get(), 0);
    }
    if (journal != "wal")
        if (int r = exec("PRAGMA journal_mode=WAL"); r != SQLITE_OK)
            return {nullptr, store->Describe(r)};
    exec("PRAGMA synchronous=NORMAL");
    if (check) {
        Statement s(raw, "PRAGMA quick_check(1)");
        const int r = sqlite3_step(s.Get());
        if (r != SQLITE_ROW)
            return {nullptr, store->Describe(r)};
        const std::string verdict = Text(s.Get(), 0);
        if (verdict != "ok")
            return {nullptr, file.string() + " is corrupt (" + verdict + ")"};
    }
    store->find_ = std::make_unique<Statement>(
        raw, "SELECT barcode, name, price, unit, promo_price, promo_from, promo_to FROM products WHERE barcode = ?1");
    if (int r = store->find_->PrepareResult(); r != SQLITE_OK)
        return {nullptr, store->Describe(r)};
    store->begin_ = std::make_unique<Statement>(raw, "BEGIN");
    store->end_ = std::make_unique<Statement>(raw, "ROLLBACK");
    return {std::move(store), {}};
}

void PriceStore::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

void PriceStore::MapForLookups()
{
    // Up to 1 GiB of list; a larger file reads the rest with read calls.
    sqlite3_exec(db_, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
}

PriceStore::Found PriceStore::Find(const std::vector<std::string> &keys)
{
    Found found;
    if (keys.empty())
        return found;
    // Several keys are read from one snapshot: the caller's, or one of their own.
    const bool ownSnapshot = keys.size() > 1 && !HoldsSnapshot();
    if (ownSnapshot)
        HoldSnapshot();
    sqlite3_stmt *s = find_->Get();
    for (const std::string &key : keys) {
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            found.outcome = Found::Outcome::Found;
            Product &p = found.product;
            p.barcode = Text(s, 0);
            p.name = Text(s, 1);
            p.price = sqlite3_column_int64(s, 2);
            p.unit = Text(s, 3);
            if (sqlite3_column_type(s, 4) != SQLITE_NULL)
                p.promoPrice = sqlite3_column_int64(s, 4);
            p.promoFrom = Text(s, 5);
            p.promoTo = Text(s, 6);
        } else if (rc != SQLITE_DONE) {
            found.outcome = Found::Outcome::Error;
            found.error = Describe(rc);
        }
        sqlite3_reset(s);
        if (found.outcome != Found::Outcome::NotFound)
            break;
    }
    sqlite3_clear_bindings(s);
    // A failed read ends the snapshot: the next lookup starts afresh.
    if (ownSnapshot || found.outcome == Found::Outcome::Error)
        ReleaseSnapshot();
    return found;
}

bool PriceStore::ReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

bool PriceStore::HoldsSnapshot() const { return !sqlite3_get_autocommit(db_); }

void PriceStore::HoldSnapshot()
{
    // Deferred: the snapshot is taken by the first read after it.
    if (!HoldsSnapshot()) {
        sqlite3_step(begin_->Get());
        sqlite3_reset(begin_->Get());
    }
}

void PriceStore::ReleaseSnapshot()
{
    if (HoldsSnapshot()) {
        sqlite3_step(end_->Get());
        sqlite3_reset(end_->Get());
    }
}

std::int64_t PriceStore::Count(std::string &error)
{
    Statement s(db_, "SELECT count(*) FROM products");
    if (sqlite3_step(s.Get()) != SQLITE_ROW) {
        error = Describe(sqlite3_errcode(db_));
        return -1;
    }
    return sqlite3_column_int64(s.Get(), 0);
}

bool PriceStore::ForEach(const std::function<void(const Product &)> &visit, std::string &error)
{
    Statement s(db_,
                "SELECT barcode, name, price, unit, promo_price, promo_from, promo_to FROM products ORDER BY barcode");
    int rc;
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        Product p;
        p.barcode = Text(s.Get(), 0);
        p.name = Text(s.Get(), 1);
        p.price = sqlite3_column_int64(s.Get(), 2);
        p.unit = Text(s.Get(), 3);
        if (sqlite3_column_type(s.Get(), 4) != SQLITE_NULL)
            p.promoPrice = sqlite3_column_int64(s.Get(), 4);
        p.promoFrom = Text(s.Get(), 5);
        p.promoTo = Text(s.Get(), 6);
        visit(p);
    }
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return false;
    }
    return true;
}

bool PriceStore::Begin(std::string &error, bool keepHeld)
{
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_exec(db_, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Read inside the transaction: what the list held just before it is replaced.
    if (rc == SQLITE_OK && keepHeld)
        rc = sqlite3_exec(db_,
                          "CREATE TEMP TABLE IF NOT EXISTS held_barcodes (barcode TEXT PRIMARY KEY) WITHOUT ROWID;"
                          "DELETE FROM temp.held_barcodes;"
                          "INSERT INTO temp.held_barcodes SELECT barcode FROM main.products",
                          nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, "DELETE FROM products", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(rc);
        Rollback();
        return false;
    }
    insert_ = std::make_unique<Statement>(
        db_, "INSERT INTO products (barcode, name, price, unit, promo_price, promo_from, promo_to) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (insert_->PrepareResult() != SQLITE_OK) {
        error = Describe(insert_->PrepareResult());
        Rollback();
        return false;
    }
    return true;
}

bool PriceStore::Shrinkage(std::int64_t &held, std::int64_t &removed, std::string &error)
{
    Statement s(db_, "SELECT count(*), coalesce(sum(NOT EXISTS (SELECT 1 FROM main.products p "
                     "WHERE p.barcode = h.barcode)), 0) FROM temp.held_barcodes h");
    const int rc = s.PrepareResult() == SQLITE_OK ? sqlite3_step(s.Get()) : s.PrepareResult();
    if (rc != SQLITE_ROW) {
        error = Describe(rc);
        return false;
    }
    held = sqlite3_column_int64(s.Get(), 0);
    removed = sqlite3_column_int64(s.Get(), 1);
    return true;
}

void BindProduct(sqlite3_stmt *s, const Product &p)
{
    auto bindText = [&](int i, const std::string &t) {
        sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    };
    auto bindOptional = [&](int i, const std::string &t) {
        if (t.empty())
            sqlite3_bind_null(s, i);
        else
            bindText(i, t);
    };
    bindText(1, p.barcode);
    bindText(2, p.name);
    sqlite3_bind_int64(s, 3, p.price);
    bindText(4, p.unit);
    if (p.promoPrice)
        sqlite3_bind_int64(s, 5, *p.promoPrice);
    else
        sqlite3_bind_null(s, 5);
    bindOptional(6, p.promoFrom);
    bindOptional(7, p.promoTo);
}

PriceStore::Added PriceStore::Add(const Product &p, std::string &error)
{
    sqlite3_stmt *s = insert_->Get();
    BindProduct(s, p);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_DONE)
        return Added::Yes;
    if ((rc & 0xFF) == SQLITE_CONSTRAINT)
        return Added::Repeated;
    error = Describe(rc);
    return Added::Failed;
}

bool PriceStore::Commit(const std::string &source, std::int64_t rows, std::string &error,
                        const std::vector<std::pair<std::string, std::string>> &extra)
{
    insert_.reset();
    Statement info(db_, "INSERT OR REPLACE INTO list_info (key, value) VALUES (?1, ?2)");
    auto put = [&](const char *key, const std::string &value) {
        sqlite3_bind_text(info.Get(), 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(info.Get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(info.Get());
        sqlite3_reset(info.Get());
        return rc == SQLITE_DONE;
    };
    char when[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    bool written = put("imported_at", when) && put("source", source) && put("rows", std::to_string(rows));
    for (const auto &[key, value] : extra)
        written = written && put(key.c_str(), value);
    if (!written) {
        error = Describe(sqlite3_errcode(db_));
        Rollback();
        return false;
    }
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(rc);
        Rollback();
        return false;
    }
    // Give the log's pages back when no reader holds them; a busy server makes this partial.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return true;
}

void PriceStore::Rollback()
{
    insert_.reset();
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace velqserve
