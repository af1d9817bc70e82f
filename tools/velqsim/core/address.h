// IPv4 addresses of the simulated terminals and of the PC, kept as host-order integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqsim {

using Ipv4 = std::uint32_t;

// Strict dotted decimal: four numbers 0..255, no leading zeros, nothing else.
std::optional<Ipv4> ParseIpv4(std::string_view text);
std::string FormatIpv4(Ipv4 address);

// The most terminals one process plays (the whole benchmarking range 198.18.0.0/15).
inline constexpr std::size_t kMaxTerminals = 131072;

// A comma-separated list of items ADDR or FIRST-LAST (inclusive), in the order given.
// `count` > 0 turns a single address into `count` consecutive ones. Duplicates, an
// empty list, a backwards range or more than kMaxTerminals addresses are errors: the
// result is then empty and `error` says why.
std::vector<Ipv4> ParseTerminalList(std::string_view list, std::size_t count, std::string &error);

} // namespace velqsim
