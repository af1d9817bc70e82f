#include "copy_changes.h"

#include "csv_import.h"
#include "price_store.h"
#include "safe_text.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>

namespace velqserve {

namespace {

// Closes the connection at the end of the scope. It is declared before the statements that use it,
// so they are finalized first.
struct Db {
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

// A failed prepare leaves `s` null, which has to be tested before a step; finalizing null does
// nothing.
struct Stmt {
    sqlite3_stmt *s = nullptr;
    Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
};

void Bind(sqlite3_stmt *s, int i, const std::string &text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
    // step.
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs `s` with a product bound to ?1..?12.
bool Put(sqlite3_stmt *s, const Product &product)
{
    BindProduct(s, product);
    BindSchedule(s, product);
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return done;
}

// The copy's number of rows as its list_info keeps it; -1 when it says none.
std::int64_t KeptRows(const std::map<std::string, std::string> &info)
{
    const auto rows = info.find("rows");
    if (rows == info.end())
        return -1;
    // Text that is no number, or a number too large, makes stoll throw. Like a negative count it
    // becomes -1, and ApplyChanges then counts the rows itself.
    try {
        const std::int64_t n = std::stoll(rows->second);
        return n >= 0 ? n : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

std::string Now()
{
    char when[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return when;
}

// Minor units as the decimal text that the row reader takes ("1299" -> "12.99").
std::string Decimal(const std::string &minor)
{
    // An empty price stays empty, so a missing promotion price does not turn into a price of zero.
    if (minor.empty() || minor.front() == '-')
        return minor; // the row reader says why
    std::string digits = minor;
    // Padding to three digits keeps a digit before the point: "5" becomes "005" and then "0.05".
    while (digits.size() < 3)
        digits.insert(digits.begin(), '0');
    return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

constexpr std::size_t kSkippedShown = 20;

} // namespace

std::optional<Product> CentralProduct(CentralRow row, std::string &why)
{
    static const CsvColumns columns{0, 1, 2, 3, 4, 5, 6, {}, 7, 8, 9, 10, 11};
    // A CSV cell is trimmed; a central code is taken as it is: 'P1 ' is not P1.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
    if (!row.barcode.empty() && (blank(row.barcode.front()) || blank(row.barcode.back()))) {
        why = "a blank or control character at the start or end of the code (a terminal sends none; not trimmed "
              "onto another product)";
        return std::nullopt;
    }
    CsvRecord record;
    record.fields = {std::move(row.barcode), std::move(row.name),          Decimal(row.priceMinor),
                     std::move(row.unit),    Decimal(row.promoPriceMinor), std::move(row.promoFrom),
                     std::move(row.promoTo), std::move(row.validFrom),     Decimal(row.lowest30dMinor),
                     std::move(row.content), std::move(row.contentUnit),   std::move(row.promoText)};
    std::optional<Product> product = ReadRow(record, columns, why);
    if (!product && why.starts_with("line 0: "))
        why.erase(0, 8); // the row reader names CSV lines; a central row has none
    return product;
}

std::string ShrinkRefused(const std::string &refusal)
{
    return "the refresh is refused: " + refusal +
           " ([central] max_removed_share; velqserve sync --allow-shrink takes it)";
}

void SkippedRows::Add(std::string_view barcode, const std::string &why)
{
    // The count goes on after the lines stop, so a list full of bad rows does not fill the memory:
    // 23 skipped rows leave 20 lines here, and Lines adds "... and 3 more rows skipped".
    if (++count_ <= kSkippedShown)
        lines_.push_back("barcode \"" + SafeText(barcode) + "\": " + why);
}

std::vector<std::string> SkippedRows::Lines() const
{
    std::vector<std::string> lines = lines_;
    if (count_ > kSkippedShown)
        lines.push_back("... and " + std::to_string(count_ - kSkippedShown) + " more rows skipped");
    return lines;
}

std::map<std::string, std::string> CopyInfo(const std::filesystem::path &copy)
{
    std::map<std::string, std::string> info;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(copy, ec))
        return info;
    Db db;
    if (sqlite3_open_v2(copy.c_str(), &db.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return info;
    sqlite3_busy_timeout(db.db, 2000);
    Stmt s(db.db, "SELECT key, value FROM list_info");
    // A database without a list_info table leaves the statement null and the map empty.
    while (s.s && sqlite3_step(s.s) == SQLITE_ROW) {
        const unsigned char *k = sqlite3_column_text(s.s, 0), *v = sqlite3_column_text(s.s, 1);
        if (k && v)
            info[reinterpret_cast<const char *>(k)] = reinterpret_cast<const char *>(v);
    }
    return info;
}

std::optional<ChangeMark> CopyMark(const std::map<std::string, std::string> &info)
{
    const auto batch = info.find(kInfoBatch), fingerprint = info.find(kInfoFingerprint);
    if (batch == info.end() || fingerprint == info.end() || batch->second.empty())
        return std::nullopt;
    try {
        std::size_t used = 0;
        const std::int64_t n = std::stoll(batch->second, &used);
        if (used != batch->second.size() || n < 0)
            return std::nullopt;
        return ChangeMark{n, fingerprint->second};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

AppliedChanges ApplyChanges(const std::filesystem::path &copy, const ChangeMark &from, const CentralChanges &changes,
                            const std::string &source, bool touch, const ShrinkRule &shrink)
{
    AppliedChanges result;
    std::int64_t rows = -1; // in the copy before these changes, as its list_info says
    std::int64_t added = 0; // rows added less rows removed
    if (changes.rows.empty() && !touch) {
        result.ok = true;
        result.rows = -1;
        return result;
    }
    Db db;
    auto failed = [&](const char *what) {
        result.error = "the copy cannot be written: " + copy.string() + ": " + what + ": " +
                       (db.db ? sqlite3_errmsg(db.db) : "out of memory");
        return result;
    };
    if (sqlite3_open_v2(copy.c_str(), &db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return failed("open");
    sqlite3_busy_timeout(db.db, 10000);
    sqlite3_exec(db.db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The write lock from here to COMMIT only: the rows are in memory already.
    if (sqlite3_exec(db.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed("begin");
    {
        Stmt mark(db.db,
                  "SELECT key, value FROM list_info WHERE key IN ('batches_upto', 'batches_fingerprint', 'rows')");
        std::map<std::string, std::string> now;
        while (mark.s && sqlite3_step(mark.s) == SQLITE_ROW)
            now[reinterpret_cast<const char *>(sqlite3_column_text(mark.s, 0))] =
                reinterpret_cast<const char *>(sqlite3_column_text(mark.s, 1));
        if (CopyMark(now).value_or(ChangeMark{-1, {}}) != from) {
            sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
            result.ok = true;
            result.rows = -1;
            return result;
        }
        rows = KeptRows(now);
    }
    if (rows < 0) { // a copy that does not say how many rows it holds: counted
        Stmt count(db.db, "SELECT count(*) FROM products");
        if (count.s && sqlite3_step(count.s) == SQLITE_ROW)
            rows = sqlite3_column_int64(count.s, 0);
    }
    std::int64_t removed = 0; // products of the copy deleted
    // A changed barcode's rows are replaced: its own and its future ones.  The copy's
    // number of products follows from whether it had rows before and has them after,
    // without counting a large list.
    Stmt insert(db.db, InsertProductSql().c_str());
    Stmt remove(db.db, "DELETE FROM products WHERE barcode = ?1");
    Stmt info(db.db, "INSERT OR REPLACE INTO list_info (key, value) VALUES (?1, ?2)");
    if (!insert.s || !remove.s || !info.s) {
        sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed("prepare");
    }
    SkippedRows skipped;
    RowHistory history(db.db); // the 30-day figure's history, as an import keeps it
    bool ok = true;
    for (const ChangedRow &changed : changes.rows) {
        const CentralRow &row = changed.row;
        // Gone, or a row the copy cannot take (its own or a future one): its old price
        // must not stay, and no later price of it may come into force alone.
        std::vector<Product> products;
        if (!changed.gone) {
            std::string why;
            for (std::size_t i = 0; i <= changed.later.size(); ++i) {
                std::optional<Product> product = CentralProduct(i == 0 ? row : changed.later[i - 1], why);
                if (!product) {
                    skipped.Add(row.barcode, i == 0 ? why : "a future row: " + why);
                    products.clear();
                    break;
                }
                products.push_back(std::move(*product));
            }
        }
        ok = history.Before(row.barcode);
        if (!ok)
            break;
        Bind(remove.s, 1, row.barcode);
        ok = sqlite3_step(remove.s) == SQLITE_DONE;
        sqlite3_reset(remove.s);
        const bool had = sqlite3_changes(db.db) > 0;
        for (const Product &product : products) {
            if (!ok)
                break;
            ok = Put(insert.s, product);
        }
        ok = ok && history.After(row.barcode); // a product gone keeps its past, should it come back
        added += (products.empty() ? 0 : 1) - (had ? 1 : 0);
        if (had && products.empty())
            ++removed;
        ++(products.empty() ? result.removed : result.applied);
        if (!ok)
            break;
    }
    result.skipped = skipped.Lines();
    if (ok && rows >= 0) {
        result.rows = rows + added;
    } else if (ok) {
        Stmt count(db.db, "SELECT count(*) FROM products");
        ok = count.s && sqlite3_step(count.s) == SQLITE_ROW;
        if (ok)
            result.rows = sqlite3_column_int64(count.s, 0);
    }
    if (ok && rows >= 0) {
        if (const auto refusal = ShrinkRefusal(rows, result.rows, removed, shrink)) {
            sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
            AppliedChanges refused;
            refused.refused = true;
            refused.removed = removed;
            refused.rows = rows;
            refused.skipped = std::move(result.skipped);
            refused.error = ShrinkRefused(*refusal);
            return refused;
        }
    }
    const std::pair<const char *, std::string> values[] = {{kInfoBatch, std::to_string(changes.mark.batch)},
                                                           {kInfoFingerprint, changes.mark.fingerprint},
                                                           {"imported_at", Now()},
                                                           {"source", source},
                                                           {"rows", std::to_string(result.rows)}};
    for (const auto &[key, value] : values) {
        if (!ok)
            break;
        sqlite3_bind_text(info.s, 1, key, -1, SQLITE_STATIC);
        Bind(info.s, 2, value);
        ok = sqlite3_step(info.s) == SQLITE_DONE;
        sqlite3_reset(info.s);
    }
    if (!ok || sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        AppliedChanges failure = failed("apply");
        sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failure;
    }
    result.ok = true;
    return result;
}

} // namespace velqserve
