// A chain's central price list (PostgreSQL, read only) copied into the local SQLite
// file that every lookup reads.  A refresh reads the changes after the copy's number
// (central_changes.sql) or, when the copy is new, too far behind, or the central list
// numbers no changes, the whole list; either is applied in one transaction: a scan
// sees the old list or the new one, never half of either, and a refresh that fails on
// the way (the link drops, the server stops) leaves the last good copy as it was.
// Everything is read before the copy's write lock is taken.
// The central schema: central_schema.sql beside this file (docs/chain.md).
#pragma once

#include "central_reader.h"
#include "central_url.h"
#include "config.h"
#include "price_store.h"
#include "shrink_guard.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqserve {

struct SyncResult {
    bool ok = false;
    std::int64_t rows = 0;            // rows in the new copy
    std::vector<std::string> skipped; // "barcode X: why", rows the copy does not take
    std::string error;                // why the copy is unchanged
    // How the refresh went: the whole list, or the changes after the copy's number.
    bool full = false;
    bool noChangeLog = false; // the central list numbers no changes (old schema)
    std::int64_t read = 0;    // products read from the central server
    std::int64_t batches = 0; // rows of price_batches that held them (changes)
    std::int64_t changed = 0; // products changed or removed in the copy (changes)
    std::string why;          // why a whole copy was made
    bool refused = false;     // by the shrink rule: the last good copy kept (error says why)
    // Warnings to log once with this result: a central list restored or failed over, a
    // zone that no zone price names.
    std::vector<std::string> warnings;
};

enum class SyncMode {
    Changes, // the changes after the copy's number; the whole list when that cannot be
    Full,    // the whole list
};

// Reads rows into `row`; false with `error` when reading fails part way or at once.
using RowSource = std::function<bool(const std::function<void(CentralRow &&)> &row, std::string &error)>;

// The shrink rule of a whole copy: the copy held `held` products before.  (A whole copy
// counts the products it removes as held less new: a list that swapped most of its
// codes for others is taken.)
struct ShrinkCheck {
    std::int64_t held = 0;
    ShrinkRule rule;
};

// Replaces the list in `store` with the rows of `read` (bad rows skipped and reported);
// `source` is kept in the copy's list_info.  An empty central list is refused: a table
// emptied by mistake must not empty every store's copy; so is one that removes more
// than `shrink` allows.  `info`: more list_info keys written with the rows.
SyncResult ReplaceCopy(PriceStore &store, const std::string &source, const RowSource &read,
                       const std::vector<std::pair<std::string, std::string>> &info = {},
                       const ShrinkCheck &shrink = {});

// A refresh of the copy file from the central list, as `velqserve sync` and the server
// run it; `reader` keeps its connection for the next one.
// `allowShrink`: take a refresh that the shrink rule refuses (velqserve sync --allow-shrink).
SyncResult SyncCopy(const CentralConfig &central, const std::filesystem::path &copy, SyncMode mode,
                    CentralReader &reader, bool allowShrink = false);
SyncResult SyncCopy(const CentralConfig &central, const std::filesystem::path &copy, SyncMode mode,
                    bool allowShrink = false);

// The log line of a central list without numbered changes.
std::string NoChangeLogNotice();

// When the copy was last replaced (list_info "imported_at"); nullopt when never or
// when the file cannot be read.
std::optional<std::chrono::system_clock::time_point> CopyRefreshedAt(const std::filesystem::path &copy);
// The number of products of the last refresh (list_info "rows"); -1 when unknown.
std::int64_t CopyRows(const std::filesystem::path &copy);

} // namespace velqserve
