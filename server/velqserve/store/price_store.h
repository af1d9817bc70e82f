// The price list in an SQLite file (schema in docs/store.md, "The price list").  Every outside
// value reaches SQL as a bound parameter.  The file runs in WAL mode: an import
// replaces the whole list in one transaction while lookups of the running server read
// each from one snapshot, so every answer comes wholly from the old or the new list.
#pragma once

#include "held_prices.h"
#include "product.h"
#include "schedule.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velqserve {

class Statement;

// Binds a product to ?1..?7 of `s` (barcode, name, price, unit, promo_price,
// promo_from, promo_to; an empty promotion as NULL).  The texts stay the product's:
// step `s` while it lives.
void BindProduct(sqlite3_stmt *s, const Product &p);
// Binds the schedule's fields to ?8..?12 (valid_from, lowest_30d, content, content_unit,
// promo_text).
void BindSchedule(sqlite3_stmt *s, const Product &p);
// The statement that adds a row of the list, its ?1..?12 as the two above bind them.
std::string InsertProductSql();

// A copy changed row by row (a chain's changes) keeps its history as an import does:
// Before a row changes (or goes), its promotion that ran and its regular price in force;
// After, a row of history where that price changed.  A file without the history's
// tables is left as it is.
class RowHistory {
public:
    explicit RowHistory(sqlite3 *db);
    ~RowHistory();
    RowHistory(const RowHistory &) = delete;
    RowHistory &operator=(const RowHistory &) = delete;
    bool Before(const std::string &barcode);
    bool After(const std::string &barcode);

private:
    bool Kept() const;
    bool Run(Statement *s, const std::string &barcode, const std::optional<std::int64_t> &price);
    std::string moment_;
    std::unique_ptr<Statement> fold_, inForce_, first_, note_, startSwitched_, switched_;
    std::optional<std::int64_t> held_; // the price in force before the change
};

class PriceStore {
public:
    enum class Open {
        Create,   // the server and import: a missing file is created with its schema
        Existing, // lookup, export and the server's lookup threads: the file must exist
    };
    struct Opened {
        std::unique_ptr<PriceStore> store;
        std::string error; // a sentence that names the file
    };
    // Opens and checks the file: an SQLite database of this schema, readable, not
    // locked, not corrupt (quick check when `check` is set).
    static Opened OpenFile(const std::filesystem::path &file, Open how, bool check, int busyTimeoutMs = 2000);

    ~PriceStore();
    PriceStore(const PriceStore &) = delete;
    PriceStore &operator=(const PriceStore &) = delete;

    struct Found {
        enum class Outcome { Found, NotFound, Error } outcome = Outcome::NotFound;
        Product product;
        std::string error;
    };
    // The first of the keys that the list holds, all keys read from one snapshot: its
    // row in force at `moment` (local, "YYYY-MM-DD HH:MM:SS"; empty: now).
    Found Find(const std::vector<std::string> &keys, const std::string &moment = {});
    // What the store knows of a barcode's past (its history and its listed rows), for
    // the 30-day figure; false with error when reading failed.
    bool History(const std::string &barcode, PriceHistory &history, std::string &error);
    // How many rows switch at each moment in [since, until): regular prices (valid_from),
    // promotions that begin and that end; in time order.
    struct Switch {
        std::string at; // "YYYY-MM-DD HH:MM"
        enum class Kind { Price, PromotionStart, PromotionEnd } kind = Kind::Price;
        std::int64_t products = 0;
    };
    bool Switches(const std::string &since, const std::string &until, std::vector<Switch> &switches,
                  std::string &error);
    // Barcodes whose name holds `text` (any case of ASCII letters), at most `limit`.
    bool SearchNames(const std::string &text, std::size_t limit, std::vector<std::string> &barcodes,
                     std::string &error);
    // Every row with a promotional price.
    bool ForEachPromotion(const std::function<void(const Product &)> &visit, std::string &error);
    // Every row of a barcode, in valid_from order.
    bool Rows(const std::string &barcode, std::vector<Product> &rows, std::string &error);
    // Lookups between these two read one snapshot of the list: a run of lookups pays
    // for the file's locks once, not once per lookup.  A held snapshot keeps an import
    // that commits meanwhile out of sight until it is released.
    void HoldSnapshot();
    void ReleaseSnapshot();
    bool HoldsSnapshot() const;
    // How long a lookup waits for a lock before it fails.
    void SetBusyTimeout(int milliseconds);
    // Lookups read the file through a memory map: no read call per page, and the pages
    // stay in the kernel's page cache (shared, counted as file-backed resident memory).
    void MapForLookups();

    // Opened for reading only: SQLite's fallback when the file is not writable for this user.
    bool ReadOnly() const;

    std::int64_t Count(std::string &error);
    // Every product in barcode order; false (with error) when reading failed.
    bool ForEach(const std::function<void(const Product &)> &visit, std::string &error);

    // Replacing the list: Begin, Add per row, then Commit or Rollback.  With
    // `keepHeld`, the barcodes held before are kept aside for Shrinkage.
    bool Begin(std::string &error, bool keepHeld = false);
    // Within a Begin with `keepHeld`: the products held before it, and how many of
    // them the new list so far lacks; false (with error) when the database failed.
    bool Shrinkage(std::int64_t &held, std::int64_t &removed, std::string &error);
    // Adds a row: Repeated for a barcode that is there already, Failed (with error)
    // when the database fails.
    enum class Added { Yes, Repeated, Failed };
    Added Add(const Product &product, std::string &error);
    // Within a Begin: takes a barcode's rows out of the new list again (a row of it
    // that the list cannot take came later).
    enum class Removed { Yes, No, Failed };
    Removed Remove(const std::string &barcode, std::string &error);
    // `extra`: more list_info keys written in the same transaction.
    bool Commit(const std::string &source, std::int64_t rows, std::string &error,
                const std::vector<std::pair<std::string, std::string>> &extra = {});
    void Rollback();

    const std::filesystem::path &File() const { return file_; }

private:
    PriceStore(sqlite3 *db, std::filesystem::path file);
    // Every row (" WHERE ..." narrows them), in barcode and valid_from order.
    bool ForEachRow(const char *where, const std::function<void(const Product &)> &visit, std::string &error);
    std::string Describe(int code) const;
    std::string Info(const char *key);
    struct Switched { // a row of the old list that came into force since its import
        std::string barcode, since;
        std::int64_t price, before; // before: the barcode's price at that import (or kNone)
    };
    int KeepHistory(const std::string &last, const std::vector<Switched> &switched);
    int NoteNewPrices();
    int PruneHistory();
    struct HeldPromotion {
        std::string barcode, start, end; // moments; end "" is open
        std::int64_t price = 0;
    };
    int ReadList(HeldPrices &prices, const std::string &last, std::vector<Switched> *switched,
                 std::vector<HeldPromotion> *promotions);
    int KeepPromotions();
    // What the new list needs kept of each row added, for Shrinkage and Commit.
    void Track(const Product &p);
    // changes_ finished, from the rows as they were added or (out of order) read back.
    int CompareLists();
    // What Add kept no longer holds: CompareLists and PruneHistory read the new list.
    void ReadBack();

    sqlite3 *db_;
    std::filesystem::path file_;
    std::unique_ptr<Statement> find_, insert_, insertPlain_, begin_, end_;
    std::unique_ptr<Statement> historyInfo_, historyRegular_, historyPromotions_;
    std::string replacedAt_;   // the moment of the replacement under way
    std::string historySince_; // list_info's history_since before it ("" no history yet)
    HeldPrices held_;          // the list it replaces
    // The new list against held_, while its rows come in barcode order; else (inOrder_
    // false) from the list read back once it is in.  Only when something is held or a
    // history is kept (tracking_): a first import keeps nothing.
    PriceChanges changes_;
    bool tracking_ = false, inOrder_ = true, compared_ = false;
    std::vector<HeldPromotion> heldPromotions_, listedPromotions_; // begun, of rows in force or past
    // The earliest start of a promotion of the new list (as PruneHistory's query writes
    // it), known unless a promo_from was not plain ASCII.
    std::string earliestPromotion_;
    bool earliestKnown_ = true;
};

} // namespace velqserve
