// Which addresses are terminals ([server] terminals), and hostile text made safe for
// log lines.
#include "log.h"
#include "safe_text.h"
#include "terminal_addresses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqserve {
namespace {

using namespace std::chrono_literals;

// For well-formed literals only, as the parsed result is dereferenced without a check.
std::uint32_t A(const char *text) { return *ParseIpv4(text); }

TEST(TerminalAddresses, RangesReadAsWritten)
{
    struct Case {
        const char *text;
        std::vector<AddressRange> ranges;
    } cases[] = {
        {"198.18.0.0/16", {{A("198.18.0.0"), A("198.18.255.255")}}},
        {"198.18.7.9/16", {{A("198.18.0.0"), A("198.18.255.255")}}},
        {"10.1.2.10-40", {{A("10.1.2.10"), A("10.1.2.40")}}},
        {"10.1.2.10-10.1.3.5", {{A("10.1.2.10"), A("10.1.3.5")}}},
        {"10.1.2.7", {{A("10.1.2.7"), A("10.1.2.7")}}},
        {"0.0.0.0/0", {{0, 0xFFFFFFFFu}}},
        {"198.18.0.0/16, 10.1.2.10-40", {{A("198.18.0.0"), A("198.18.255.255")}, {A("10.1.2.10"), A("10.1.2.40")}}},
        {" 10.0.0.1  10.0.0.2,", {{A("10.0.0.1"), A("10.0.0.1")}, {A("10.0.0.2"), A("10.0.0.2")}}},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto ranges = ParseAddressRanges(c.text, error);
        ASSERT_TRUE(ranges) << c.text << ": " << error;
        EXPECT_EQ(*ranges, c.ranges) << c.text;
    }
    // Text without a range in it is an error and not an empty list, because an empty list admits
    // every address, as the next test shows. Each refusal must also give a message.
    for (const char *bad : {"", ",", "10.1.2.40-10", "10.1.2.10-256", "10.0.0.0/33", "10.0.0.0/", "10.0.0", "host",
                            "10.0.0.1-", "::1", "10.0.0.1/8/8", "010.0.0.1x"}) {
        std::string error;
        EXPECT_FALSE(ParseAddressRanges(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(TerminalAddresses, OthersAreIgnoredCountedAndLoggedOnceAMinute)
{
    std::vector<std::string> log;
    // The sink refers to the local log, so it has to be replaced before this test returns.
    SetLogSink([&](LogLevel, std::string_view line) { log.emplace_back(line); });
    std::string error;
    TerminalAddresses addresses(*ParseAddressRanges("198.18.0.0/16, 10.1.2.10-40", error));
    const TerminalAddresses::Time t0{};
    EXPECT_TRUE(addresses.Admit("198.18.3.4", t0));
    EXPECT_TRUE(addresses.Admit("10.1.2.40", t0));
    EXPECT_FALSE(addresses.Admit("10.1.2.41", t0));
    // These fall within the minute after the first line, so they are counted but not logged. The
    // refusal at 60 s then reports them together with itself, 1000 + 1 = 1001, and the total is 1
    // + 1001 = 1002.
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(addresses.Admit("192.0.2.99", t0 + 30s));
    EXPECT_FALSE(addresses.Admit("bad\x1b[2Jaddress", t0 + 60s));
    EXPECT_EQ(addresses.Ignored(), 1002u);
    EXPECT_THAT(log, ::testing::ElementsAre(
                         ::testing::HasSubstr("ignored 1 event(s) from addresses outside [server] terminals"),
                         ::testing::AllOf(::testing::HasSubstr("ignored 1001 event(s)"),
                                          ::testing::HasSubstr("bad\\x1B[2Jaddress"))));
    EXPECT_TRUE(TerminalAddresses({}).Admit("10.9.9.9", t0)) << "no ranges: every address";
    SetLogSink({});
}

TEST(TerminalAddresses, SmallRangesAreListedOneByOne)
{
    struct Case {
        const char *ranges;
        std::size_t count;
        const char *first, *last;
    } cases[] = {
        {"10.1.2.7", 1, "10.1.2.7", "10.1.2.7"},
        {"10.1.2.10-40", 31, "10.1.2.10", "10.1.2.40"},
        {"10.1.2.0/24", 256, "10.1.2.0", "10.1.2.255"},
        {"10.1.2.0/23", 0, nullptr, nullptr}, // past the bound of a range: a network, not listed
        {"198.18.0.0/16, 10.1.2.7", 1, "10.1.2.7", "10.1.2.7"},
        {"255.255.255.254-255", 2, "255.255.255.254", "255.255.255.255"}, // no wrap past the last address
    };
    std::string error;
    for (const Case &c : cases) {
        const std::vector<std::string> listed = ListedAddresses(*ParseAddressRanges(c.ranges, error));
        ASSERT_EQ(listed.size(), c.count) << c.ranges;
        if (c.count) {
            EXPECT_EQ(listed.front(), c.first) << c.ranges;
            EXPECT_EQ(listed.back(), c.last) << c.ranges;
        }
    }
    // The total is bounded too.
    std::string many;
    // Twenty ranges of 256 addresses are each small enough to be listed, but their 5120 together
    // are cut at kListedTotal.
    for (int i = 0; i < 20; ++i)
        many += "10." + std::to_string(i) + ".0.0/24 ";
    EXPECT_EQ(ListedAddresses(*ParseAddressRanges(many, error)).size(), kListedTotal);
}

TEST(SafeText, HostileBytesAreEscaped)
{
    struct Case {
        // Strings with a length and not plain pointers, because one case has a zero byte in the
        // middle and must give its size of 3. The direction override is split from "abc" because a
        // hex escape would take those letters as further digits.
        std::string in, out;
    } cases[] = {
        {"5901234100007", "5901234100007"},
        {"Żółć", "Żółć"},                            // UTF-8 stays
        {"a\nerror: forged", "a\\x0Aerror: forged"}, // a line break cannot forge a line
        {"\x1b[31mred", "\\x1B[31mred"},             // nor an escape sequence colour the terminal
        {"back\\slash", "back\\x5Cslash"},           // so that \xNN is unambiguous
        {"\xC3", "\\xC3"},                           // a cut sequence
        {"\xC0\xAF", "\\xC0\\xAF"},                  // an overlong one
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},         // a surrogate
        {"\xC2\x85", "\\xC2\\x85"},                  // a C1 control (NEL)
        {"\xE2\x80\xAE"
         "abc",
         "\\xE2\\x80\\xAE"
         "abc"}, // a direction override
        {"\x7F", "\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SafeText(c.in), c.out) << c.out;
}

TEST(LineLimiter, ABurstAWindowThenOneLineNamingWhatWasLeftOut)
{
    std::vector<std::string> log;
    SetLogSink([&](LogLevel, std::string_view line) { log.emplace_back(line); });
    LineLimiter limiter(2, 60s);
    const LineLimiter::Time t0{};
    for (int i = 0; i < 5; ++i)
        limiter.Log(LogLevel::Info, "line " + std::to_string(i), t0 + std::chrono::seconds(i));
    limiter.Log(LogLevel::Info, "later", t0 + 61s);
    EXPECT_THAT(log, ::testing::ElementsAre("line 0", "line 1", "later (3 similar lines left out before this one)"));
    SetLogSink({});
}

} // namespace
} // namespace velqserve
