// A chain's central price list (PostgreSQL, read only) copied into the local SQLite
// file that every lookup reads.  The copy is replaced in one transaction: a scan sees
// the old list or the new one, never half of either, and a refresh that fails on the
// way (the link drops, the server stops) leaves the last good copy as it was.
// The central schema: central_schema.sql beside this file (README, "Chains").
#pragma once

#include "config.h"
#include "price_store.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqserve {

// One row as the central list holds it, every field as text (NULL as empty).
struct CentralRow {
    std::string barcode, name, priceMinor, unit, promoPriceMinor, promoFrom, promoTo;
};

struct SyncResult {
    bool ok = false;
    std::int64_t rows = 0;            // rows in the new copy
    std::vector<std::string> skipped; // "barcode X: why", rows the copy does not take
    std::string error;                // why the copy is unchanged
};

// Reads rows into `row`; false with `error` when reading fails part way or at once.
using RowSource = std::function<bool(const std::function<void(CentralRow &&)> &row, std::string &error)>;

// Replaces the list in `store` with the rows of `read` (bad rows skipped and reported);
// `source` is kept in the copy's list_info.  An empty central list is refused: a table
// emptied by mistake must not empty every store's copy.
SyncResult ReplaceCopy(PriceStore &store, const std::string &source, const RowSource &read);

// The rows of the central list, read in one read-only transaction.
RowSource PostgresRows(const std::string &url, std::chrono::seconds connectTimeout);

// A refresh of the copy file from the central list, as `velqserve sync` and the server
// run it.
SyncResult SyncCopy(const CentralConfig &central, const std::filesystem::path &copy);

// The URL with any password hidden, for logs and pages.
std::string RedactUrl(const std::string &url);

// When the copy was last replaced (list_info "imported_at"); nullopt when never or
// when the file cannot be read.
std::optional<std::chrono::system_clock::time_point> CopyRefreshedAt(const std::filesystem::path &copy);
// The number of products of the last refresh (list_info "rows"); -1 when unknown.
std::int64_t CopyRows(const std::filesystem::path &copy);

} // namespace velqserve
