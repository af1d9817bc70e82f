// The terminals a command goes to: addresses, ranges, CIDR blocks and @FILE lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velq {

// More addresses than this need --yes; more than kTargetHardLimit are refused.
constexpr std::uint64_t kTargetConfirmLimit = 65536;
constexpr std::uint64_t kTargetHardLimit = 1u << 24;

// Four decimal numbers 0..255 without leading zeros; host byte order.
std::optional<std::uint32_t> ParseAddress(std::string_view text);
std::string FormatAddress(std::uint32_t address);

struct TargetList {
    std::vector<std::uint32_t> addresses; // in the order given, each once
    std::string error;                    // set when an argument is bad (names it)
    bool needsConfirmation = false;       // over kTargetConfirmLimit without --yes
    bool Ok() const { return error.empty(); }
};

// Each argument is ADDRESS, ADDRESS-LAST (LAST a whole address or the last number alone:
// 198.18.0.10-40), ADDRESS/BITS or @FILE (one target a line; blank lines and lines
// starting with # are skipped).
TargetList ParseTargets(const std::vector<std::string> &arguments, bool confirmed);

} // namespace velq
