// The copy's side of the change sequence: where the copy stands (kept in its
// list_info beside the rows, so that it moves with them) and the central changes
// applied to it in one transaction.  The changes are read before the copy's write
// lock is taken: a slow central server never holds it.
#pragma once

#include "central_reader.h"
#include "product.h"
#include "shrink_guard.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqserve {

// list_info keys of the change sequence: the newest batch applied and its fingerprint.
// (Copies of earlier versions kept other marks under "batch" or "change", read from
// batches not numbered in commit order; such a copy is copied whole once.)
inline constexpr const char *kInfoBatch = "batches_upto";
inline constexpr const char *kInfoFingerprint = "batches_fingerprint";
inline constexpr const char *kInfoEarlierMarks[] = {"batch", "change"};
inline constexpr const char *kInfoZone = "zone";

// A central row as the copy holds it; nullopt with `why` when the copy cannot take it.
// The one conversion of a central row, for the whole copy and the refresh by changes
// alike: a barcode with a blank at either end (or a byte a terminal cannot send) is
// refused, never trimmed onto another product's code.
std::optional<Product> CentralProduct(CentralRow row, std::string &why);

// The error of a refresh that the shrink rule refused (ShrinkRefusal's `refusal`).
std::string ShrinkRefused(const std::string &refusal);

// The rows a refresh could not take, as its result names them: the first 20 (the code
// escaped, it comes from the central list), then how many more.
class SkippedRows {
public:
    void Add(std::string_view barcode, const std::string &why);
    std::uint64_t Count() const { return count_; }
    // The lines, with "... and N more rows skipped" past the first 20.
    std::vector<std::string> Lines() const;

private:
    std::vector<std::string> lines_;
    std::uint64_t count_ = 0;
};

// Every list_info value of the copy; empty when the file is missing or unreadable.
std::map<std::string, std::string> CopyInfo(const std::filesystem::path &copy);

// The copy's mark; nullopt when it was never filled from a central list that numbers
// its changes.
std::optional<ChangeMark> CopyMark(const std::map<std::string, std::string> &info);

struct AppliedChanges {
    bool ok = false;
    bool refused = false; // by the shrink rule (error says why); the copy unchanged
    std::int64_t applied = 0, removed = 0, rows = 0;
    std::vector<std::string> skipped; // changed rows the copy cannot take (removed from it)
    std::string error;
};

// Applies `changes` (read after `from`) to the copy in one transaction, with the new
// mark; `source` kept in list_info.  Nothing changed: only the mark and the time, when
// `touch` asks.  A copy whose mark another writer (velqserve sync) moved meanwhile is
// left to it: nothing is applied (`applied` 0, ok), the next check reads from its mark.
// Changes that would empty the copy or remove more of it than `shrink` allows are
// rolled back (`refused`).
AppliedChanges ApplyChanges(const std::filesystem::path &copy, const ChangeMark &from, const CentralChanges &changes,
                            const std::string &source, bool touch, const ShrinkRule &shrink = {});

} // namespace velqserve
