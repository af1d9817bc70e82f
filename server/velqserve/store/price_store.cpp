#include "price_store.h"

#include "file_access.h"
#include "local_time.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <system_error>

namespace velqserve {

namespace {

constexpr int kSchemaVersion = 2;

// products: the rows of each barcode are its schedule (valid_from '' is in force from
// the start); price_history and promotion_history: what was charged when, for the
// 30-day figure.  Moments are local text "YYYY-MM-DD HH:MM[:SS]" (sorting as time does).
constexpr const char *kProductsTable = R"sql(
CREATE TABLE products (
    barcode      TEXT NOT NULL,
    valid_from   TEXT NOT NULL DEFAULT '',
    name         TEXT NOT NULL,
    price        INTEGER NOT NULL CHECK (price >= 0),
    unit         TEXT NOT NULL DEFAULT '',
    promo_price  INTEGER CHECK (promo_price >= 0),
    promo_from   TEXT,
    promo_to     TEXT,
    lowest_30d   INTEGER CHECK (lowest_30d >= 0),
    content      INTEGER CHECK (content > 0),
    content_unit TEXT NOT NULL DEFAULT '',
    promo_text   TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (barcode, valid_from)
) WITHOUT ROWID;
)sql";
constexpr const char *kListInfoTable = R"sql(
CREATE TABLE list_info (
    key   TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
) WITHOUT ROWID;
)sql";
constexpr const char *kHistoryTables = R"sql(
CREATE TABLE price_history (
    barcode TEXT NOT NULL,
    since   TEXT NOT NULL,
    price   INTEGER NOT NULL,
    PRIMARY KEY (barcode, since)
) WITHOUT ROWID;
CREATE TABLE promotion_history (
    barcode    TEXT NOT NULL,
    promo_from TEXT NOT NULL,
    promo_to   TEXT NOT NULL,
    price      INTEGER NOT NULL,
    PRIMARY KEY (barcode, promo_from)
) WITHOUT ROWID;
)sql";
// A new list file: its tables and version.
std::string NewSchema()
{
    return std::string(kProductsTable) + kListInfoTable + kHistoryTables +
           "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";\n";
}

// A list of version 1 (one row per barcode) becomes version 2 in place: its rows are
// in force from the start, as they were.
std::string FromVersion1()
{
    return std::string("ALTER TABLE products RENAME TO products_v1;\n") + kProductsTable + R"sql(
INSERT INTO products (barcode, name, price, unit, promo_price, promo_from, promo_to)
    SELECT barcode, name, price, unit, promo_price, promo_from, promo_to FROM products_v1;
DROP TABLE products_v1;
)sql" + kHistoryTables +
           "PRAGMA user_version = 2;\n";
}

constexpr const char *kColumns = "barcode, name, price, unit, promo_price, promo_from, promo_to, valid_from, "
                                 "lowest_30d, content, content_unit, promo_text";

// NULL becomes an empty string. The text is fetched before its byte count, so that the count is
// that of the UTF-8 form, and the explicit length keeps a NUL byte inside the value.
std::string Text(sqlite3_stmt *s, int column)
{
    const unsigned char *t = sqlite3_column_text(s, column);
    return t ? std::string(reinterpret_cast<const char *>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
             : std::string();
}

// A product from the kColumns of a row.
void ReadProduct(sqlite3_stmt *s, Product &p)
{
    auto optional = [&](int column) -> std::optional<std::int64_t> {
        if (sqlite3_column_type(s, column) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(s, column);
    };
    p.barcode = Text(s, 0);
    p.name = Text(s, 1);
    p.price = sqlite3_column_int64(s, 2);
    p.unit = Text(s, 3);
    p.promoPrice = optional(4);
    p.promoFrom = Text(s, 5);
    p.promoTo = Text(s, 6);
    p.validFrom = Text(s, 7);
    p.lowest30d = optional(8);
    p.contentMilli = optional(9);
    p.contentUnit = Text(s, 10);
    p.promoText = Text(s, 11);
}

} // namespace

// A prepared statement, finalized with its owner.
class Statement {
public:
    // A failed prepare does not throw: it leaves s_ null and the code in PrepareResult. Finalizing
    // a null statement does nothing, so the destructor needs no check.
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

RowHistory::RowHistory(sqlite3 *db) : moment_(LocalMomentNow())
{
    fold_ = std::make_unique<Statement>(db, R"sql(
INSERT INTO promotion_history (barcode, promo_from, promo_to, price)
SELECT barcode, start, min(finish, ?2), promo_price FROM (
    SELECT barcode, promo_price,
        CASE length(promo_from) WHEN 10 THEN promo_from || ' 00:00:00' ELSE promo_from || ':00' END AS start,
        CASE WHEN promo_to IS NULL THEN ?2
             WHEN length(promo_to) = 10 THEN date(promo_to, '+1 day') || ' 00:00:00'
             ELSE promo_to || ':00' END AS finish
    FROM products WHERE barcode = ?1 AND promo_price IS NOT NULL AND promo_from IS NOT NULL AND valid_from <= ?2)
WHERE start <= ?2
ON CONFLICT (barcode, promo_from) DO UPDATE SET promo_to = max(promo_to, excluded.promo_to), price = excluded.price
)sql");
    inForce_ = std::make_unique<Statement>(
        db, "SELECT price FROM products WHERE barcode = ?1 AND valid_from <= ?2 ORDER BY valid_from DESC LIMIT 1");
    // As an import writes them (PriceStore::NoteNewPrices): the old price a row of its
    // own, the new one from now.
    first_ = std::make_unique<Statement>(db, R"sql(
INSERT INTO price_history (barcode, since, price)
SELECT ?1, value, ?3 FROM list_info
WHERE key = 'history_since' AND NOT EXISTS (SELECT 1 FROM price_history WHERE barcode = ?1)
)sql");
    note_ = std::make_unique<Statement>(db, "INSERT INTO price_history (barcode, since, price) VALUES (?1, ?2, ?3) "
                                            "ON CONFLICT (barcode, since) DO UPDATE SET price = excluded.price");
    // The rows that came into force by themselves since the history began (a copy holds
    // future rows): before they go, they become history, as an import keeps them; a
    // product without history first gets the price it had when the history began.
    startSwitched_ = std::make_unique<Statement>(db, R"sql(
INSERT INTO price_history (barcode, since, price)
SELECT ?1, h.value, b.price FROM list_info h
JOIN products b ON b.barcode = ?1 AND b.valid_from = (SELECT max(valid_from) FROM products
                                                      WHERE barcode = ?1 AND valid_from <= h.value)
WHERE h.key = 'history_since' AND NOT EXISTS (SELECT 1 FROM price_history WHERE barcode = ?1)
  AND EXISTS (SELECT 1 FROM products WHERE barcode = ?1 AND valid_from > h.value AND valid_from <= ?2)
)sql");
    switched_ = std::make_unique<Statement>(db, R"sql(
INSERT OR IGNORE INTO price_history (barcode, since, price)
SELECT barcode, valid_from || ':00', price FROM products
WHERE barcode = ?1 AND valid_from <= ?2
  AND valid_from > (SELECT value FROM list_info WHERE key = 'history_since')
)sql");
}

RowHistory::~RowHistory() = default;

bool RowHistory::Run(Statement *s, const std::string &barcode, const std::optional<std::int64_t> &price)
{
    sqlite3_bind_text(s->Get(), 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
    sqlite3_bind_text(s->Get(), 2, moment_.data(), static_cast<int>(moment_.size()), SQLITE_STATIC);
    if (price)
        sqlite3_bind_int64(s->Get(), 3, *price);
    int rc = sqlite3_step(s->Get());
    if (s == inForce_.get()) {
        held_.reset();
        if (rc == SQLITE_ROW)
            held_ = sqlite3_column_int64(s->Get(), 0);
        rc = rc == SQLITE_ROW ? SQLITE_DONE : rc;
    }
    sqlite3_reset(s->Get());
    sqlite3_clear_bindings(s->Get());
    return rc == SQLITE_DONE;
}

bool RowHistory::Kept() const
{
    for (const auto *s : {&fold_, &inForce_, &first_, &note_, &startSwitched_, &switched_})
        if ((*s)->PrepareResult() != SQLITE_OK)
            return false; // an older file: no history to keep
    return true;
}

bool RowHistory::Before(const std::string &barcode)
{
    return !Kept() ||
           (Run(startSwitched_.get(), barcode, std::nullopt) && Run(switched_.get(), barcode, std::nullopt) &&
            Run(fold_.get(), barcode, std::nullopt) && Run(inForce_.get(), barcode, std::nullopt));
}

bool RowHistory::After(const std::string &barcode)
{
    if (!Kept())
        return true;
    const std::optional<std::int64_t> was = held_;
    if (!Run(inForce_.get(), barcode, std::nullopt))
        return false;
    const std::optional<std::int64_t> is = held_;
    if (was == is)
        return true;
    return (!was || Run(first_.get(), barcode, was)) && (!is || Run(note_.get(), barcode, is));
}

PriceStore::PriceStore(sqlite3 *db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}

PriceStore::~PriceStore()
{
    find_.reset();
    historyInfo_.reset();
    historyRegular_.reset();
    historyPromotions_.reset();
    insert_.reset();
    insertPlain_.reset();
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
            r = exec(NewSchema().c_str());
        if (r == SQLITE_OK)
            r = exec("COMMIT");
        if (r != SQLITE_OK)
            return {nullptr, store->Describe(r)};
    } else if (version == 1) {
        int r = exec("BEGIN IMMEDIATE");
        if (r == SQLITE_OK)
            r = exec(FromVersion1().c_str());
        if (r == SQLITE_OK)
            r = exec("COMMIT");
        if (r != SQLITE_OK) {
            const std::string why = store->Describe(r);
            exec("ROLLBACK");
            return {nullptr, why + " (while bringing a list of an earlier version to this one)"};
        }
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
    // The row in force: the latest that has begun (the primary key's order, read backwards).
    store->find_ = std::make_unique<Statement>(raw, (std::string("SELECT ") + kColumns +
                                                     " FROM products WHERE barcode = ?1 AND valid_from <= ?2 "
                                                     "ORDER BY valid_from DESC LIMIT 1")
                                                        .c_str());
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

PriceStore::Found PriceStore::Find(const std::vector<std::string> &keys, const std::string &moment)
{
    Found found;
    if (keys.empty())
        return found;
    // Several keys are read from one snapshot: the caller's, or one of their own.
    const bool ownSnapshot = keys.size() > 1 && !HoldsSnapshot();
    if (ownSnapshot)
        HoldSnapshot();
    sqlite3_stmt *s = find_->Get();
    const std::string at = moment.empty() ? LocalMomentNow() : moment;
    sqlite3_bind_text(s, 2, at.data(), static_cast<int>(at.size()), SQLITE_STATIC);
    for (const std::string &key : keys) {
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            found.outcome = Found::Outcome::Found;
            ReadProduct(s, found.product);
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

// Autocommit is off inside an explicit transaction. That is also so between Begin and Commit, so a
// Find there opens no snapshot of its own.
bool PriceStore::HoldsSnapshot() const { return !sqlite3_get_autocommit(db_); }

void PriceStore::HoldSnapshot()
{
    // Deferred: the snapshot is taken by the first read after it.
    if (!HoldsSnapshot()) {
        sqlite3_step(begin_->Get());
        sqlite3_reset(begin_->Get());
    }
}

// Does nothing when SQLite has already ended the transaction itself, as it may after some errors.
// Not for use during a replacement, which this ROLLBACK would undo.
void PriceStore::ReleaseSnapshot()
{
    if (HoldsSnapshot()) {
        sqlite3_step(end_->Get());
        sqlite3_reset(end_->Get());
    }
}

// Returns -1 with `error` set on failure, so that an empty list, 0, stays distinct.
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
    return ForEachRow("", visit, error);
}

bool PriceStore::ForEachRow(const char *where, const std::function<void(const Product &)> &visit, std::string &error)
{
    Statement s(
        db_, (std::string("SELECT ") + kColumns + " FROM products" + where + " ORDER BY barcode, valid_from").c_str());
    int rc;
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        Product p;
        ReadProduct(s.Get(), p);
        visit(p);
    }
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return false;
    }
    return true;
}

std::string PriceStore::Info(const char *key)
{
    Statement s(db_, "SELECT value FROM list_info WHERE key = ?1");
    sqlite3_bind_text(s.Get(), 1, key, -1, SQLITE_STATIC);
    return sqlite3_step(s.Get()) == SQLITE_ROW ? Text(s.Get(), 0) : std::string();
}

// Before the old list goes: what it charged since the last import.  Its regular prices
// that switched meanwhile become history, and its promotions that ran (cut at now).
int PriceStore::KeepHistory(const std::string &last, const std::vector<Switched> &switched)
{
    if (last.empty())
        return SQLITE_OK;
    // A product without rows of its own has had one price since the history began (see
    // History): before its first switch that price becomes a row.
    Statement first(db_, "INSERT INTO price_history (barcode, since, price) SELECT ?1, ?2, ?3 "
                         "WHERE ?2 <> '' AND NOT EXISTS (SELECT 1 FROM price_history WHERE barcode = ?1)");
    Statement change(db_, "INSERT OR IGNORE INTO price_history (barcode, since, price) VALUES (?1, ?2, ?3)");
    for (Statement *s : {&first, &change})
        if (s->PrepareResult() != SQLITE_OK)
            return s->PrepareResult();
    auto write = [&](Statement &s, const std::string &barcode, const std::string &since, std::int64_t price) {
        sqlite3_bind_text(s.Get(), 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
        sqlite3_bind_text(s.Get(), 2, since.data(), static_cast<int>(since.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s.Get(), 3, price);
        const int rc = sqlite3_step(s.Get());
        sqlite3_reset(s.Get());
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    for (const Switched &row : switched) {
        int rc = row.before != HeldPrices::kNone ? write(first, row.barcode, historySince_, row.before) : SQLITE_OK;
        if (rc == SQLITE_OK)
            rc = write(change, row.barcode, row.since, row.price);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// The old list's promotions that ran, cut at now, unless the new list goes on with them
// (the same start and price, to at least as late): a listed promotion is part of the
// history as it stands (see History), so a list that keeps it writes nothing.
int PriceStore::KeepPromotions()
{
    // The held ones come in barcode order (ReadList), the new list's mostly too: a merge
    // by barcode, each barcode's few promotions compared in full.
    auto byBarcode = [](const HeldPromotion &a, const HeldPromotion &b) { return a.barcode < b.barcode; };
    if (!std::is_sorted(listedPromotions_.begin(), listedPromotions_.end(), byBarcode))
        std::stable_sort(listedPromotions_.begin(), listedPromotions_.end(), byBarcode);
    auto later = [](std::string_view a, std::string_view b) { // "" is open: the latest
        return a.empty() ? a : b.empty() ? b : std::max(a, b);
    };
    Statement keep(db_, "INSERT INTO promotion_history (barcode, promo_from, promo_to, price) VALUES (?1, ?2, ?3, ?4) "
                        "ON CONFLICT (barcode, promo_from) DO UPDATE SET promo_to = max(promo_to, excluded.promo_to), "
                        "price = excluded.price");
    if (keep.PrepareResult() != SQLITE_OK)
        return keep.PrepareResult();
    std::size_t n = 0; // the first of the new list's promotions of a barcode not yet passed
    for (const HeldPromotion &p : heldPromotions_) {
        const std::string_view ran = p.end.empty() || p.end > replacedAt_ ? replacedAt_ : p.end;
        if (ran <= historySince_)
            continue; // over before this store kept history
        while (n < listedPromotions_.size() && listedPromotions_[n].barcode < p.barcode)
            ++n;
        // The new list goes on with it: the same start and price, to at least as late.
        std::optional<std::string_view> goesTo;
        for (std::size_t m = n; m < listedPromotions_.size() && listedPromotions_[m].barcode == p.barcode; ++m)
            if (listedPromotions_[m].start == p.start && listedPromotions_[m].price == p.price)
                goesTo = goesTo ? later(*goesTo, listedPromotions_[m].end) : listedPromotions_[m].end;
        if (goesTo && (goesTo->empty() || *goesTo >= ran))
            continue;
        sqlite3_bind_text(keep.Get(), 1, p.barcode.data(), static_cast<int>(p.barcode.size()), SQLITE_STATIC);
        sqlite3_bind_text(keep.Get(), 2, p.start.data(), static_cast<int>(p.start.size()), SQLITE_STATIC);
        sqlite3_bind_text(keep.Get(), 3, ran.data(), static_cast<int>(ran.size()), SQLITE_STATIC);
        sqlite3_bind_int64(keep.Get(), 4, p.price);
        const int rc = sqlite3_step(keep.Get());
        sqlite3_reset(keep.Get());
        if (rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

// With the new list in: rows only for the products whose regular price in force now
// differs from the old list's (held_).  A first history writes none: until it changes,
// each product's price is its row's in the list, since the history began.
int PriceStore::NoteNewPrices()
{
    if (historySince_.empty())
        return SQLITE_OK;
    if (const int rc = CompareLists(); rc != SQLITE_OK)
        return rc;
    if (const int rc = KeepPromotions(); rc != SQLITE_OK)
        return rc;
    // The price it had since the history began, for a product without rows of its own.
    Statement first(db_, "INSERT INTO price_history (barcode, since, price) SELECT ?1, ?2, ?3 "
                         "WHERE NOT EXISTS (SELECT 1 FROM price_history WHERE barcode = ?1)");
    Statement note(db_, "INSERT INTO price_history (barcode, since, price) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (barcode, since) DO UPDATE SET price = excluded.price");
    for (Statement *s : {&first, &note})
        if (s->PrepareResult() != SQLITE_OK)
            return s->PrepareResult();
    auto write = [&](Statement &s, std::string_view barcode, const std::string &since, std::int64_t price) {
        sqlite3_bind_text(s.Get(), 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
        sqlite3_bind_text(s.Get(), 2, since.data(), static_cast<int>(since.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s.Get(), 3, price);
        const int rc = sqlite3_step(s.Get());
        sqlite3_reset(s.Get());
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    for (const PriceChanges::Change &c : changes_.Changes()) {
        // Removed, new or changed: the old price keeps a row (a product removed and
        // listed again keeps its past), the new one is its first or a change.
        int rc = c.was != PriceChanges::kNone ? write(first, c.barcode, historySince_, c.was) : SQLITE_OK;
        if (rc == SQLITE_OK && c.is != PriceChanges::kNone)
            rc = write(note, c.barcode, replacedAt_, c.is);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

void PriceStore::ReadBack() { inOrder_ = compared_ = earliestKnown_ = false; }

int PriceStore::CompareLists()
{
    if (compared_)
        return SQLITE_OK;
    if (!inOrder_) {
        // Rows that came out of barcode order (or were taken out again): the new list
        // read back, in order, with its promotions.
        HeldPrices listed;
        if (const int rc = ReadList(listed, {}, nullptr, &listedPromotions_); rc != SQLITE_OK)
            return rc;
        changes_.Start(&held_);
        for (std::size_t i = 0; i < listed.Size(); ++i)
            changes_.Add(listed.Barcode(i), {}, listed.Price(i) != HeldPrices::kNone, listed.Price(i));
    }
    changes_.Finish();
    compared_ = true;
    return SQLITE_OK;
}

void PriceStore::Track(const Product &p)
{
    const bool inForce = p.validFrom <= replacedAt_;
    if (compared_ || (inOrder_ && !changes_.Add(p.barcode, p.validFrom, inForce, p.price)))
        ReadBack(); // out of order
    if (!inOrder_ || !p.promoPrice || p.promoFrom.empty())
        return; // read back, promotions too
    const bool ascii = std::all_of(p.promoFrom.begin(), p.promoFrom.end(),
                                   [](char c) { return static_cast<unsigned char>(c) - 1u < 0x7Fu; });
    if (!ascii) {
        earliestKnown_ = false; // SQL's length() counts characters: PruneHistory asks SQLite
    } else if (std::string start = p.promoFrom + (p.promoFrom.size() == 10 ? " 00:00:00" : ":00");
               earliestPromotion_.empty() || start < earliestPromotion_) {
        earliestPromotion_ = std::move(start);
    }
    if (inForce) {
        HeldPromotion listed{p.barcode, PromotionStart(p), PromotionEnd(p), *p.promoPrice};
        if (listed.start <= replacedAt_)
            listedPromotions_.push_back(std::move(listed));
    }
}

// Every barcode of the list with its regular price in force at the replacement's moment,
// in one read in key order; with `switched`, the rows that came into force after `last`;
// with `promotions`, the promotions of the rows in force or past that have begun.
int PriceStore::ReadList(HeldPrices &prices, const std::string &last, std::vector<Switched> *switched,
                         std::vector<HeldPromotion> *promotions)
{
    prices.Clear();
    if (promotions)
        promotions->clear();
    Statement s(db_, "SELECT barcode, valid_from, price, promo_price, promo_from, promo_to FROM main.products "
                     "ORDER BY barcode, valid_from");
    if (s.PrepareResult() != SQLITE_OK)
        return s.PrepareResult();
    auto text = [&](int column) {
        return std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(s.Get(), column)),
                                static_cast<std::size_t>(sqlite3_column_bytes(s.Get(), column)));
    };
    std::int64_t atLast = HeldPrices::kNone; // the barcode's price in force at `last`
    Product p;                               // a promotion's moments as the schedule reads them
    int rc;
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        const std::string_view barcode = text(0), validFrom = text(1);
        const std::int64_t price = sqlite3_column_int64(s.Get(), 2);
        if (prices.Size() == 0 || prices.Barcode(prices.Size() - 1) != barcode)
            atLast = HeldPrices::kNone;
        const bool inForce = validFrom <= std::string_view(replacedAt_);
        prices.Add(barcode, inForce, price);
        if (promotions && inForce && sqlite3_column_type(s.Get(), 3) != SQLITE_NULL &&
            sqlite3_column_type(s.Get(), 4) != SQLITE_NULL) {
            p.promoFrom = text(4);
            p.promoTo = text(5);
            HeldPromotion held{std::string(barcode), PromotionStart(p), PromotionEnd(p),
                               sqlite3_column_int64(s.Get(), 3)};
            if (held.start <= replacedAt_)
                promotions->push_back(std::move(held));
        }
        if (!switched || last.empty())
            continue;
        if (validFrom <= std::string_view(last))
            atLast = price;
        else if (inForce)
            switched->push_back({std::string(barcode), std::string(validFrom), price, atLast});
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// History that no promotion can need any more goes: a promotion needs the 30 days before
// its reduction began, so everything in force since 30 days before the earliest start
// of a listed promotion (and of kept ones that run into it, and before now) stays.
int PriceStore::PruneHistory()
{
    // Nothing is older than the history's start: a first import has nothing to prune.
    const std::string start = Info("history_since");
    if (start.empty())
        return SQLITE_OK;
    std::string earliest = replacedAt_;
    auto lower = [&](const char *sql) {
        Statement s(db_, sql);
        if (s.PrepareResult() != SQLITE_OK)
            return s.PrepareResult();
        sqlite3_bind_text(s.Get(), 1, earliest.data(), static_cast<int>(earliest.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s.Get());
        if (rc == SQLITE_ROW && sqlite3_column_type(s.Get(), 0) != SQLITE_NULL) {
            const std::string found = Text(s.Get(), 0);
            if (found < earliest) {
                earliest = found;
                return SQLITE_ROW; // moved
            }
        }
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    int rc = SQLITE_OK;
    if (tracking_ && earliestKnown_) {
        if (!earliestPromotion_.empty() && earliestPromotion_ < earliest)
            earliest = earliestPromotion_; // as the rows were added
    } else {
        rc = lower(
            "SELECT min(CASE length(promo_from) WHEN 10 THEN promo_from || ' 00:00:00' "
            "ELSE promo_from || ':00' END) FROM products WHERE promo_price IS NOT NULL AND promo_from IS NOT NULL");
    }
    if (rc == SQLITE_ROW)
        rc = SQLITE_OK;
    // Kept promotions that end at or after the earliest start are part of its reduction.
    for (int moved = SQLITE_ROW; rc == SQLITE_OK && moved == SQLITE_ROW;) {
        moved = lower("SELECT min(promo_from) FROM promotion_history WHERE promo_to >= ?1");
        if (moved != SQLITE_ROW && moved != SQLITE_OK)
            rc = moved;
    }
    if (rc != SQLITE_OK)
        return rc;
    const std::string cutoff = DaysBefore(earliest, 30);
    // Nothing is older than the history's start, and what a day adds is little: at most
    // one pruning a day (each reads the whole history).
    const std::string done = Info("history_pruned");
    if (start.empty() || cutoff <= start || (!done.empty() && DaysBefore(cutoff, 1) < done))
        return SQLITE_OK;
    Statement regular(db_, "DELETE FROM price_history AS h WHERE since < ?1 AND EXISTS (SELECT 1 FROM price_history n "
                           "WHERE n.barcode = h.barcode AND n.since > h.since AND n.since <= ?1)");
    Statement promotions(db_, "DELETE FROM promotion_history WHERE promo_to < ?1");
    Statement pruned(db_, "INSERT OR REPLACE INTO list_info (key, value) VALUES ('history_pruned', ?1)");
    for (Statement *s : {&regular, &promotions, &pruned}) {
        if (s->PrepareResult() != SQLITE_OK)
            return s->PrepareResult();
        sqlite3_bind_text(s->Get(), 1, cutoff.data(), static_cast<int>(cutoff.size()), SQLITE_STATIC);
        if (sqlite3_step(s->Get()) != SQLITE_DONE)
            return sqlite3_errcode(db_);
    }
    return SQLITE_OK;
}

bool PriceStore::History(const std::string &barcode, PriceHistory &history, std::string &error)
{
    // Prepared once per connection: a scan of a promotion reads this.
    auto prepared = [&](std::unique_ptr<Statement> &s, const char *sql) {
        if (!s)
            s = std::make_unique<Statement>(db_, sql);
        if (s->PrepareResult() != SQLITE_OK) {
            error = Describe(s->PrepareResult());
            s.reset();
            return false;
        }
        return true;
    };
    if (!prepared(historyInfo_, "SELECT key, value FROM list_info WHERE key IN ('history_since', 'imported_local')") ||
        // A product without rows of its own has had its row's price (in force at the last
        // import) since the history began: an import writes rows only where prices change.
        !prepared(historyRegular_, "SELECT since, price FROM price_history WHERE barcode = ?1 UNION ALL "
                                   "SELECT ?3, price FROM (SELECT price FROM products WHERE barcode = ?1 "
                                   "AND valid_from <= ?2 ORDER BY valid_from DESC LIMIT 1) "
                                   "WHERE ?3 <> '' AND NOT EXISTS (SELECT 1 FROM price_history WHERE barcode = ?1) "
                                   "UNION ALL "
                                   "SELECT valid_from, price FROM products WHERE barcode = ?1 AND valid_from > ?2 "
                                   "ORDER BY 1") ||
        !prepared(historyPromotions_, "SELECT promo_from, promo_to, price FROM promotion_history WHERE barcode = ?1 "
                                      "UNION ALL SELECT promo_from, promo_to, promo_price FROM products "
                                      "WHERE barcode = ?1 AND promo_price IS NOT NULL AND promo_from IS NOT NULL"))
        return false;
    history = {};
    std::string last;
    sqlite3_stmt *info = historyInfo_->Get(), *regular = historyRegular_->Get(),
                 *promotions = historyPromotions_->Get();
    int rc;
    while ((rc = sqlite3_step(info)) == SQLITE_ROW)
        (Text(info, 0) == "history_since" ? history.keptSince : last) = Text(info, 1);
    sqlite3_reset(info);
    if (rc == SQLITE_DONE) {
        sqlite3_bind_text(regular, 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
        sqlite3_bind_text(regular, 2, last.data(), static_cast<int>(last.size()), SQLITE_STATIC);
        sqlite3_bind_text(regular, 3, history.keptSince.data(), static_cast<int>(history.keptSince.size()),
                          SQLITE_STATIC);
        while ((rc = sqlite3_step(regular)) == SQLITE_ROW)
            history.regular.push_back({Text(regular, 0), sqlite3_column_int64(regular, 1)});
        sqlite3_reset(regular);
        sqlite3_clear_bindings(regular);
    }
    if (rc == SQLITE_DONE) {
        sqlite3_bind_text(promotions, 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
        while ((rc = sqlite3_step(promotions)) == SQLITE_ROW) {
            Product listed; // a listed promotion's end as the schedule reads it
            listed.promoFrom = Text(promotions, 0);
            listed.promoTo = Text(promotions, 1);
            const bool kept = listed.promoTo.size() == 19;
            history.promotions.push_back(
                {listed.promoFrom, kept ? listed.promoTo : PromotionEnd(listed), sqlite3_column_int64(promotions, 2)});
        }
        sqlite3_reset(promotions);
        sqlite3_clear_bindings(promotions);
    }
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return false;
    }
    return true;
}

bool PriceStore::Switches(const std::string &since, const std::string &until, std::vector<Switch> &switches,
                          std::string &error)
{
    // Moments to minutes: a date's promotion begins at its 00:00 and ends with it.
    Statement s(db_, R"sql(
SELECT at, kind, count(*) FROM (
    SELECT valid_from AS at, 0 AS kind FROM products WHERE valid_from <> ''
    UNION ALL
    SELECT CASE length(promo_from) WHEN 10 THEN promo_from || ' 00:00' ELSE promo_from END, 1
        FROM products WHERE promo_price IS NOT NULL AND promo_from IS NOT NULL
    UNION ALL
    SELECT CASE length(promo_to) WHEN 10 THEN date(promo_to, '+1 day') || ' 00:00' ELSE promo_to END, 2
        FROM products WHERE promo_price IS NOT NULL AND promo_to IS NOT NULL)
WHERE at >= ?1 AND at < ?2 GROUP BY at, kind ORDER BY at, kind
)sql");
    if (s.PrepareResult() != SQLITE_OK) {
        error = Describe(s.PrepareResult());
        return false;
    }
    sqlite3_bind_text(s.Get(), 1, since.data(), static_cast<int>(since.size()), SQLITE_STATIC);
    sqlite3_bind_text(s.Get(), 2, until.data(), static_cast<int>(until.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW)
        switches.push_back({Text(s.Get(), 0), static_cast<Switch::Kind>(sqlite3_column_int(s.Get(), 1)),
                            sqlite3_column_int64(s.Get(), 2)});
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return false;
    }
    return true;
}

bool PriceStore::SearchNames(const std::string &text, std::size_t limit, std::vector<std::string> &barcodes,
                             std::string &error)
{
    // The text is a bound pattern with its own % _ and \ escaped: matched as it is.
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    Statement s(db_, "SELECT DISTINCT barcode FROM products WHERE name LIKE ?1 ESCAPE '\\' ORDER BY barcode LIMIT ?2");
    if (s.PrepareResult() != SQLITE_OK) {
        error = Describe(s.PrepareResult());
        return false;
    }
    sqlite3_bind_text(s.Get(), 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s.Get(), 2, static_cast<sqlite3_int64>(limit));
    int rc;
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW)
        barcodes.push_back(Text(s.Get(), 0));
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return false;
    }
    return true;
}

bool PriceStore::ForEachPromotion(const std::function<void(const Product &)> &visit, std::string &error)
{
    return ForEachRow(" WHERE promo_price IS NOT NULL", visit, error);
}

bool PriceStore::Rows(const std::string &barcode, std::vector<Product> &rows, std::string &error)
{
    Statement s(db_,
                (std::string("SELECT ") + kColumns + " FROM products WHERE barcode = ?1 ORDER BY valid_from").c_str());
    sqlite3_bind_text(s.Get(), 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        Product p;
        ReadProduct(s.Get(), p);
        rows.push_back(std::move(p));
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
    replacedAt_ = LocalMomentNow();
    held_.Clear();
    heldPromotions_.clear();
    listedPromotions_.clear();
    earliestPromotion_.clear();
    earliestKnown_ = inOrder_ = true;
    compared_ = false;
    // Read inside the transaction: what the list held just before it is replaced, each
    // barcode with its regular price in force now, for Shrinkage and the history.
    const std::string last = rc == SQLITE_OK ? Info("imported_local") : std::string();
    historySince_ = rc == SQLITE_OK ? Info("history_since") : std::string();
    std::vector<Switched> switched;
    if (rc == SQLITE_OK && (keepHeld || !historySince_.empty() || !last.empty()))
        rc = ReadList(held_, last, &switched, last.empty() ? nullptr : &heldPromotions_);
    if (rc == SQLITE_OK)
        rc = KeepHistory(last, switched);
    tracking_ = rc == SQLITE_OK && (held_.Size() > 0 || !historySince_.empty());
    changes_.Start(&held_);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, "DELETE FROM products", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        error = Describe(rc);
        Rollback();
        return false;
    }
    insert_ = std::make_unique<Statement>(db_, InsertProductSql().c_str());
    // A row without the schedule's columns leaves them to their defaults ('' and NULL,
    // as bound): five bindings fewer for each.
    insertPlain_ = std::make_unique<Statement>(
        db_, "INSERT INTO products (barcode, name, price, unit, promo_price, promo_from, promo_to) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (const Statement *insert : {insert_.get(), insertPlain_.get()})
        if (insert->PrepareResult() != SQLITE_OK) {
            error = Describe(insert->PrepareResult());
            Rollback();
            return false;
        }
    return true;
}

bool PriceStore::Shrinkage(std::int64_t &held, std::int64_t &removed, std::string &error)
{
    held = static_cast<std::int64_t>(held_.Size());
    removed = 0;
    if (held == 0)
        return true; // nothing to lose: the new list need not be read
    // The same comparison as Commit's history.
    if (const int rc = CompareLists(); rc != SQLITE_OK) {
        error = Describe(rc);
        return false;
    }
    removed = changes_.Removed();
    return true;
}

void BindProduct(sqlite3_stmt *s, const Product &p)
{
    auto bindText = [&](int i, const std::string &t) {
        sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    };
    // The optional dates are stored as NULL when empty, and Text turns NULL back into an empty
    // string on reading. The unit is bound as it is, since its column is NOT NULL.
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

std::string InsertProductSql()
{
    return std::string("INSERT INTO products (") + kColumns +
           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
}

void BindSchedule(sqlite3_stmt *s, const Product &p)
{
    auto bindText = [&](int i, const std::string &t) {
        sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    };
    auto bindNumber = [&](int i, const std::optional<std::int64_t> &n) {
        if (n)
            sqlite3_bind_int64(s, i, *n);
        else
            sqlite3_bind_null(s, i);
    };
    bindText(8, p.validFrom);
    bindNumber(9, p.lowest30d);
    bindNumber(10, p.contentMilli);
    bindText(11, p.contentUnit);
    bindText(12, p.promoText);
}

PriceStore::Added PriceStore::Add(const Product &p, std::string &error)
{
    const bool plain =
        p.validFrom.empty() && !p.lowest30d && !p.contentMilli && p.contentUnit.empty() && p.promoText.empty();
    sqlite3_stmt *s = (plain ? insertPlain_ : insert_)->Get();
    BindProduct(s, p);
    if (!plain)
        BindSchedule(s, p);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_DONE) {
        if (tracking_)
            Track(p);
        return Added::Yes;
    }
    if ((rc & 0xFF) == SQLITE_CONSTRAINT)
        return Added::Repeated;
    error = Describe(rc);
    return Added::Failed;
}

PriceStore::Removed PriceStore::Remove(const std::string &barcode, std::string &error)
{
    ReadBack(); // what Add kept of its rows is no longer the list's
    Statement s(db_, "DELETE FROM products WHERE barcode = ?1");
    int rc = s.PrepareResult();
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(s.Get(), 1, barcode.data(), static_cast<int>(barcode.size()), SQLITE_STATIC);
        rc = sqlite3_step(s.Get());
    }
    if (rc != SQLITE_DONE) {
        error = Describe(rc);
        return Removed::Failed;
    }
    return sqlite3_changes(db_) > 0 ? Removed::Yes : Removed::No;
}

bool PriceStore::Commit(const std::string &source, std::int64_t rows, std::string &error,
                        const std::vector<std::pair<std::string, std::string>> &extra)
{
    insert_.reset();
    insertPlain_.reset();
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
    bool written = NoteNewPrices() == SQLITE_OK && PruneHistory() == SQLITE_OK && put("imported_at", when) &&
                   put("source", source) && put("rows", std::to_string(rows)) && put("imported_local", replacedAt_);
    if (written && Info("history_since").empty())
        written = put("history_since", replacedAt_);
    for (const auto &[key, value] : extra)
        written = written && put(key.c_str(), value);
    if (!written) {
        error = Describe(sqlite3_errcode(db_));
        Rollback();
        return false;
    }
    held_ = {};
    changes_ = {};
    heldPromotions_ = {};
    listedPromotions_ = {};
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
    insertPlain_.reset();
    held_ = {};
    changes_ = {};
    heldPromotions_ = {};
    listedPromotions_ = {};
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace velqserve
