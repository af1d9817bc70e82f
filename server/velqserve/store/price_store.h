// The price list in an SQLite file (schema in docs/store.md, "The price list").  Every outside
// value reaches SQL as a bound parameter.  The file runs in WAL mode: an import
// replaces the whole list in one transaction while lookups of the running server read
// each from one snapshot, so every answer comes wholly from the old or the new list.
#pragma once

#include "product.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    // The first of the keys that the list holds, all keys read from one snapshot.
    Found Find(const std::vector<std::string> &keys);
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
    // `extra`: more list_info keys written in the same transaction.
    bool Commit(const std::string &source, std::int64_t rows, std::string &error,
                const std::vector<std::pair<std::string, std::string>> &extra = {});
    void Rollback();

    const std::filesystem::path &File() const { return file_; }

private:
    PriceStore(sqlite3 *db, std::filesystem::path file);
    std::string Describe(int code) const;

    sqlite3 *db_;
    std::filesystem::path file_;
    std::unique_ptr<Statement> find_, insert_, begin_, end_;
};

} // namespace velqserve
