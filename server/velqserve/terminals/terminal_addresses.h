// Which addresses are terminals ([server] terminals = 198.18.0.0/16, 10.1.2.10-40): events
// from any other address are ignored before they reach the sessions or the board, so a
// host elsewhere on the LAN gets nothing sent to it and its channel in the library
// carries no request.  The ignored events are counted and logged at most once a minute.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqserve {

struct AddressRange {
    std::uint32_t first = 0, last = 0; // host order, inclusive
    friend bool operator==(const AddressRange &, const AddressRange &) = default;
};

// "198.18.0.0/16", "10.1.2.10-40" (the last number), "10.1.2.10-10.1.2.40", "10.1.2.7",
// separated by commas or blanks; nullopt with `error` naming the item that does not read.
std::optional<std::vector<AddressRange>> ParseAddressRanges(std::string_view text, std::string &error);

// An IPv4 address in dotted form, host order; nullopt for anything else.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// The addresses of the ranges that are small enough to list one by one on the board
// (at most `maxPerRange` addresses each, a /24 at the default), at most `maxTotal` in all:
// a /16 names a network, not the terminals in it.
constexpr std::size_t kListedPerRange = 256, kListedTotal = 4096;
std::vector<std::string> ListedAddresses(const std::vector<AddressRange> &ranges,
                                         std::size_t maxPerRange = kListedPerRange,
                                         std::size_t maxTotal = kListedTotal);

class TerminalAddresses {
public:
    using Time = std::chrono::steady_clock::time_point;

    // No ranges: every address is a terminal.
    explicit TerminalAddresses(std::vector<AddressRange> ranges,
                               std::chrono::seconds logEvery = std::chrono::seconds(60))
        : ranges_(std::move(ranges)), logEvery_(logEvery)
    {
    }

    bool Limited() const { return !ranges_.empty(); }
    bool Contains(std::string_view address) const;
    // Contains, and counts and (at most once per interval) logs an address that is not.
    bool Admit(const char *address, Time now);
    std::uint64_t Ignored() const { return ignored_; }

private:
    std::vector<AddressRange> ranges_;
    std::chrono::seconds logEvery_;
    std::uint64_t ignored_ = 0, sinceLog_ = 0;
    std::optional<Time> lastLog_;
};

} // namespace velqserve
