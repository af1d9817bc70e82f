/*
 * Turns a configured list of IPv4 addresses, networks and ranges into inclusive intervals of
 * numbers, and tests the address of an event against them. ParseAddressRanges cuts the text into
 * items and ParseItem makes one interval of each; the first item that does not read discards the
 * whole list. Configured items and tested addresses both pass through ParseIpv4, so they compare
 * as plain numbers. Admit changes its counters and its log time without a lock of its own, so
 * calls on one object must not overlap.
 */
#include "terminal_addresses.h"

#include "log.h"
#include "safe_text.h"

#include <arpa/inet.h>

#include <charconv>

namespace velqserve {

std::optional<std::uint32_t> ParseIpv4(std::string_view text)
{
    if (text.empty() || text.size() > 15)
        return std::nullopt;
    // inet_pton reads up to a terminating zero, which a view into a longer list does not have.
    const std::string copy(text);
    in_addr a{};
    if (::inet_pton(AF_INET, copy.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

namespace {

std::optional<AddressRange> ParseItem(std::string_view item)
{
    if (const auto slash = item.find('/'); slash != std::string_view::npos) {
        const auto base = ParseIpv4(item.substr(0, slash));
        const std::string_view bits = item.substr(slash + 1);
        int n = -1;
        auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
        // Comparing `end` refuses trailing characters: "16x" stops at the x.
        if (!base || ec != std::errc() || end != bits.data() + bits.size() || n < 0 || n > 32)
            return std::nullopt;
        const std::uint32_t mask = n == 0 ? 0 : ~std::uint32_t{0} << (32 - n);
        return AddressRange{*base & mask, (*base & mask) | ~mask};
    }
    if (const auto dash = item.find('-'); dash != std::string_view::npos) {
        const auto first = ParseIpv4(item.substr(0, dash));
        const std::string_view rest = item.substr(dash + 1);
        std::optional<std::uint32_t> last = ParseIpv4(rest);
        if (!last && first) { // "10.1.2.10-40": the last number only
            unsigned n = 256;
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
            if (ec == std::errc() && end == rest.data() + rest.size() && n < 256)
                last = (*first & 0xFFFFFF00u) | n;
        }
        if (!first || !last || *last < *first)
            return std::nullopt;
        return AddressRange{*first, *last};
    }
    const auto one = ParseIpv4(item);
    if (!one)
        return std::nullopt;
    return AddressRange{*one, *one};
}

} // namespace

std::optional<std::vector<AddressRange>> ParseAddressRanges(std::string_view text, std::string &error)
{
    std::vector<AddressRange> ranges;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of(", \t", pos);
        const std::string_view item =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (item.empty())
            continue;
        const auto range = ParseItem(item);
        if (!range) {
            // A fresh string appended to (GCC 12 at -O3 warns wrongly, -Wrestrict, when a
            // literal replaces the contents of `error`).
            std::string why(1, '"');
            why.append(item);
            why.append("\" is not an IPv4 address, network (198.18.0.0/16) or range (10.1.2.10-40)");
            error.swap(why);
            return std::nullopt;
        }
        ranges.push_back(*range);
    }
    // An empty list must not get through as a success, because Contains takes it to mean that
    // every address is admitted.
    if (ranges.empty()) {
        error = "no address given";
        return std::nullopt;
    }
    return ranges;
}

bool TerminalAddresses::Contains(std::string_view address) const
{
    if (ranges_.empty())
        return true;
    const auto a = ParseIpv4(address);
    if (!a)
        return false;
    for (const AddressRange &r : ranges_)
        if (*a >= r.first && *a <= r.last)
            return true;
    return false;
}

bool TerminalAddresses::Admit(const char *address, Time now)
{
    if (Contains(address))
        return true;
    ++ignored_;
    ++sinceLog_;
    // The first ignored event is logged at once, and later ones wait in sinceLog_ for the first
    // ignored event after the interval. With 60 seconds, events at 0, 10 and 61 seconds log a
    // count of 1 and then of 2.
    if (!lastLog_ || now - *lastLog_ >= logEvery_) {
        Log(LogLevel::Warning, "ignored " + std::to_string(sinceLog_) +
                                   " event(s) from addresses outside [server] terminals (the latest from " +
                                   SafeText(address) + ")");
        lastLog_ = now;
        sinceLog_ = 0;
    }
    return false;
}

std::vector<std::string> ListedAddresses(const std::vector<AddressRange> &ranges, std::size_t maxPerRange,
                                         std::size_t maxTotal)
{
    std::vector<std::string> listed;
    for (const AddressRange &r : ranges) {
        // The difference is one less than the number of addresses, hence >=: at 256 a /24 (255) is
        // listed and a /23 (511) is left out whole.
        if (r.last < r.first || std::uint64_t{r.last} - r.first >= maxPerRange)
            continue;
        for (std::uint64_t a = r.first; a <= r.last && listed.size() < maxTotal; ++a) {
            in_addr address{htonl(static_cast<std::uint32_t>(a))};
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &address, text, sizeof text))
                listed.emplace_back(text);
        }
    }
    return listed;
}

} // namespace velqserve
