/*
 * Turns the command line's target arguments into one flat list of IPv4 addresses. Each argument,
 * or each target line of an @FILE, becomes an inclusive block; the block sizes are added up and
 * held against the two limits, and only then are the blocks expanded and stripped of repeats. The
 * limits come first because one short argument can stand for 2^32 addresses. The first failure
 * ends the work with a message in the error field and no addresses, so a caller gets the full list
 * or nothing.
 */
#include "targets.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <variant>

namespace velq {

namespace {

// Inclusive range of addresses.
struct Block {
    std::uint32_t first;
    std::uint32_t last;
    std::uint64_t Size() const { return std::uint64_t(last) - first + 1; }
};

std::optional<unsigned> ParseDecimal(std::string_view text, unsigned max)
{
    // Three digits at most, so the value cannot overflow before it is compared with max. A leading
    // zero is refused because inet_aton and its like read 010 as octal 8; a lone 0 passes.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// Appended, not "'" + ... : GCC 12 at -O3 takes the insert at the front of that form for
// an overlapping copy (a false -Wrestrict).
std::string Quote(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}

// One target (not @FILE) into a block, or an error message.
std::variant<Block, std::string> ParseBlock(std::string_view text)
{
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const auto base = ParseAddress(text.substr(0, slash));
        const auto bits = ParseDecimal(text.substr(slash + 1), 32);
        if (!base)
            return "bad CIDR block " + Quote(text) + ": " + Quote(text.substr(0, slash)) + " is not an IPv4 address";
        if (!bits)
            return "bad CIDR block " + Quote(text) + ": the prefix length must be 0..32";
        const std::uint32_t mask = *bits == 0 ? 0 : ~std::uint32_t(0) << (32 - *bits);
        if ((*base & ~mask) != 0)
            return "bad CIDR block " + Quote(text) + ": bits set after the prefix (the block starts at " +
                   FormatAddress(*base & mask) + ")";
        return Block{*base, *base | ~mask};
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        const auto first = ParseAddress(text.substr(0, dash));
        if (!first)
            return "bad range " + Quote(text) + ": " + Quote(text.substr(0, dash)) + " is not an IPv4 address";
        const std::string_view end = text.substr(dash + 1);
        std::optional<std::uint32_t> last = ParseAddress(end);
        if (!last && end.find('.') == std::string_view::npos) {
            if (const auto octet = ParseDecimal(end, 255))
                last = (*first & 0xFFFFFF00u) | *octet;
        }
        if (!last)
            return "bad range " + Quote(text) + ": " + Quote(end) + " is neither an address nor a number 0..255";
        if (*last < *first)
            return "bad range " + Quote(text) + ": it ends before it starts";
        return Block{*first, *last};
    }
    if (const auto address = ParseAddress(text))
        return Block{*address, *address};
    return "bad address " + Quote(text) +
           " (expected an IPv4 address such as 198.18.0.10, a range such as "
           "198.18.0.10-40, a CIDR block such as 198.18.0.0/24, or @FILE)";
}

std::string Trim(std::string_view text)
{
    // Target files are read in binary mode, so a CRLF line still carries its CR here.
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

} // namespace

std::optional<std::uint32_t> ParseAddress(std::string_view text)
{
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const auto dot = text.find('.');
        // The first three parts need a dot after them and the fourth must have none, so 1.2.3 and
        // 1.2.3.4.5 both fail here.
        if ((part < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        const auto value = ParseDecimal(text.substr(0, dot), 255);
        if (!value)
            return std::nullopt;
        address = (address << 8) | *value;
        text = part < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return address;
}

std::string FormatAddress(std::uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

TargetList ParseTargets(const std::vector<std::string> &arguments, bool confirmed)
{
    TargetList list;
    std::vector<Block> blocks;
    // False means that list.error is set and the caller must return. The prefix is empty for an
    // argument and FILE:LINE for a line of a file.
    const auto add = [&](std::string_view text, const std::string &where) {
        auto block = ParseBlock(text);
        if (auto *message = std::get_if<std::string>(&block)) {
            list.error = where + *message;
            return false;
        }
        blocks.push_back(std::get<Block>(block));
        return true;
    };

    for (const std::string &argument : arguments) {
        if (argument.empty() || argument[0] != '@') {
            if (!add(argument, ""))
                return list;
            continue;
        }
        const std::string file = argument.substr(1);
        // The reason, as the system words it: a technician fixes the file, not velq.
        const auto cannotRead = [&](int error) {
            list.error = "cannot read the targets file " + Quote(file) + ": " + std::strerror(error);
        };
        // The stream does not say why an open failed; clearing errno keeps an older error from
        // being reported as the reason.
        errno = 0;
        std::ifstream in(file, std::ios::binary);
        if (file.empty() || !in) {
            cannotRead(errno != 0 ? errno : ENOENT);
            return list;
        }
        std::error_code directory;
        // On Linux a directory can be opened for reading and fails only at the first read, so it
        // is asked for explicitly.
        if (std::filesystem::is_directory(file, directory)) {
            cannotRead(EISDIR);
            return list;
        }
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const std::string target = Trim(line);
            if (target.empty() || target[0] == '#')
                continue;
            if (target[0] == '@') {
                list.error = file + ":" + std::to_string(number) + ": a targets file cannot name another (" +
                             Quote(target) + ")";
                return list;
            }
            if (!add(target, file + ":" + std::to_string(number) + ": "))
                return list;
        }
        // The loop also stops at a normal end of file; bad() singles out a read that broke off,
        // whose partial list must not be used.
        if (in.bad()) {
            cannotRead(errno != 0 ? errno : EIO);
            return list;
        }
    }
    if (blocks.empty()) {
        list.error = "no targets";
        return list;
    }

    std::uint64_t total = 0;
    // Repeats still count here: the same /24 given twice adds 512, though 256 addresses would
    // remain.
    for (const Block &b : blocks)
        total += b.Size();
    // Tested before the confirmation, so --yes cannot lift this limit. It also keeps the 32-bit
    // place counter below from overflowing.
    if (total > kTargetHardLimit) {
        list.error = "the targets hold " + std::to_string(total) + " addresses; at most " +
                     std::to_string(kTargetHardLimit) + " are served in one run";
        return list;
    }
    if (total > kTargetConfirmLimit && !confirmed) {
        list.needsConfirmation = true;
        list.error = "the targets hold " + std::to_string(total) + " addresses, more than " +
                     std::to_string(kTargetConfirmLimit) + "; add --yes to go ahead";
        return list;
    }

    // Each address once, at its first place: sort (address, place) pairs, keep the
    // first of each address, then put them back in place order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    order.reserve(total);
    std::uint32_t place = 0;
    for (const Block &b : blocks)
        for (std::uint64_t a = b.first; a <= b.last; ++a)
            order.emplace_back(static_cast<std::uint32_t>(a), place++);
    // Pairs sort by address, then place, so the earliest of equal addresses comes first and
    // survives. With targets .12 and .10-.12 the pairs (12,0) (10,1) (11,2) (12,3) lose (12,3),
    // and the order by place gives .12, .10, .11.
    std::sort(order.begin(), order.end());
    order.erase(
        std::unique(order.begin(), order.end(), [](const auto &x, const auto &y) { return x.first == y.first; }),
        order.end());
    std::sort(order.begin(), order.end(), [](const auto &x, const auto &y) { return x.second < y.second; });
    list.addresses.reserve(order.size());
    for (const auto &[address, p] : order)
        list.addresses.push_back(address);
    return list;
}

} // namespace velq
