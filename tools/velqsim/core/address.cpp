/*
 * Reads and writes dotted IPv4 addresses and expands the terminal list of the command line. The
 * list is cut at commas, each item becomes a first and a last address, and each address passes
 * through one check for the total and for repeats before it is stored. A count is applied at the
 * end, to a list that holds exactly one address. An empty result is the sign of failure.
 */
#include "address.h"

#include <unordered_set>

namespace velqsim {

std::optional<Ipv4> ParseIpv4(std::string_view text)
{
    Ipv4 result = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return std::nullopt;
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // The length test stops at a fourth digit, which the value test alone would let
            // through for 0001.
            if (value > 255 || i - start >= 3)
                return std::nullopt;
            ++i;
        }
        if (i - start > 1 && text[start] == '0')
            return std::nullopt;
        result = (result << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return result;
}

std::string FormatIpv4(Ipv4 address)
{
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::vector<Ipv4> ParseTerminalList(std::string_view list, std::size_t count, std::string &error)
{
    std::vector<Ipv4> result;
    // Drops what was collected so far, so that no partial list gets out.
    auto fail = [&](std::string why) {
        error = std::move(why);
        result.clear();
        return result;
    };
    std::unordered_set<Ipv4> seen;
    // False has two causes, a full list or a repeat; the caller tells them apart by the size.
    auto add = [&](Ipv4 address) {
        if (result.size() >= kMaxTerminals)
            return false;
        if (!seen.insert(address).second)
            return false;
        result.push_back(address);
        return true;
    };
    std::size_t pos = 0;
    // The <= lets an empty list, or the empty item after a trailing comma, through once, so that
    // ParseIpv4 refuses it. After the last item pos is size + 1, which ends the loop.
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        std::string_view item = list.substr(pos, comma == std::string_view::npos ? list.npos : comma - pos);
        pos = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        std::size_t dash = item.find('-');
        std::string_view firstText = item.substr(0, dash);
        auto first = ParseIpv4(firstText);
        if (!first)
            return fail("not an IPv4 address: '" + std::string(firstText) + "'");
        Ipv4 last = *first;
        if (dash != std::string_view::npos) {
            auto parsed = ParseIpv4(item.substr(dash + 1));
            if (!parsed)
                return fail("not an IPv4 address: '" + std::string(item.substr(dash + 1)) + "'");
            if (*parsed < *first)
                return fail("range runs backwards: '" + std::string(item) + "'");
            last = *parsed;
        }
        // The difference is one less than the number of addresses, so a range of exactly 131072
        // passes. Checking first avoids walking a huge range only to refuse it.
        if (last - *first >= kMaxTerminals)
            return fail("too many terminals (at most 131072)");
        // The end is tested inside the body because a <= last would stay true forever when last is
        // 255.255.255.255.
        for (Ipv4 a = *first;; ++a) {
            if (!add(a)) {
                return fail(result.size() >= kMaxTerminals ? "too many terminals (at most 131072)"
                                                           : "address given twice: " + FormatIpv4(a));
            }
            if (a == last)
                break;
        }
    }
    if (count > 0) {
        if (result.size() != 1)
            return fail("--count needs exactly one first address in --terminals");
        if (count > kMaxTerminals)
            return fail("too many terminals (at most 131072)");
        Ipv4 first = result.front();
        if (count - 1 > 0xFFFFFFFFu - first)
            return fail("--count runs past 255.255.255.255");
        for (std::size_t i = 1; i < count; ++i)
            result.push_back(first + static_cast<Ipv4>(i));
    }
    return result;
}

} // namespace velqsim
