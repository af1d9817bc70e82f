#include "shrink_guard.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velqserve {

std::optional<std::string> ShrinkRefusal(std::int64_t heldRows, std::int64_t resultRows, std::int64_t removedRows,
                                         const ShrinkRule &rule) {
    if (rule.allowShrink || heldRows <= 0)
        return std::nullopt;
    if (resultRows <= 0)
        return "it would remove all " + std::to_string(heldRows) + " products and leave none";
    // Compared in integers: removed / held > share, without rounding a borderline case away.
    const auto limit = static_cast<std::int64_t>(std::floor(rule.maxRemovedShare * static_cast<double>(heldRows)));
    if (removedRows > limit)
        return "it would remove " + std::to_string(removedRows) + " of " + std::to_string(heldRows) +
               " products, more than the " + std::to_string(static_cast<int>(std::lround(rule.maxRemovedShare * 100))) +
               "% that max_removed_share allows";
    return std::nullopt;
}

std::optional<double> ParseShare(const std::string &text) {
    std::string number = text;
    bool percent = false;
    if (!number.empty() && number.back() == '%') {
        percent = true;
        number.pop_back();
    }
    double value = 0;
    const auto *end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, value);
    if (number.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value))
        return std::nullopt;
    if (percent)
        value /= 100;
    if (value <= 0 || value > 1)
        return std::nullopt;
    return value;
}

} // namespace velqserve
