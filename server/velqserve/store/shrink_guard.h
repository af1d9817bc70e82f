// The one rule that keeps a new price list from emptying a store by mistake: an import
// or a chain's refresh that would leave no product, or remove more than a share of the
// products held, is refused unless it was asked for (--allow-shrink).  A truncated file
// or a mass deletion at the centre looks exactly like that, and a store whose every scan
// says "not found" is worse than one whose list is a day old.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velqserve {

struct ShrinkRule {
    double maxRemovedShare = 0.5; // 0 < share <= 1; 1: only an empty result is refused
    bool allowShrink = false;     // --allow-shrink: take it anyway
};

// Why a change from `heldRows` products to `resultRows` products, `removedRows` of the
// held ones gone, is refused; nullopt when it may go ahead.  A list that held nothing
// may always be filled; an empty result is refused whatever the share (unless allowed).
std::optional<std::string> ShrinkRefusal(std::int64_t heldRows, std::int64_t resultRows, std::int64_t removedRows,
                                         const ShrinkRule &rule);

// "0.5", "50%": a share in (0, 1]; nullopt when it does not read.
std::optional<double> ParseShare(const std::string &text);

} // namespace velqserve
