// Target parsing: every form, the errors that name the argument, the limits.
#include "targets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace velq;

namespace {

std::vector<std::string> Addresses(const TargetList &list)
{
    std::vector<std::string> out;
    for (auto a : list.addresses)
        out.push_back(FormatAddress(a));
    return out;
}

struct TempFile {
    explicit TempFile(const std::string &contents)
    {
        path = std::filesystem::temp_directory_path() /
               ("velq-targets-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::ofstream(path) << contents;
    }
    ~TempFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
};

} // namespace

TEST(Address, PlainDottedDecimalOnly)
{
    EXPECT_EQ(ParseAddress("198.18.0.10"), 0xC612000Au);
    EXPECT_EQ(ParseAddress("0.0.0.0"), 0u);
    EXPECT_EQ(ParseAddress("255.255.255.255"), 0xFFFFFFFFu);
    for (const char *bad : {"", "198.18.0", "198.18.0.10.1", "198.18.0.256", "198.018.0.1", "198.18.0.-1", "198.18..1",
                            " 198.18.0.1", "198.18.0.1 ", "a.b.c.d", "1e2.1.1.1", "198.18.0.1000"})
        EXPECT_FALSE(ParseAddress(bad)) << bad;
    EXPECT_EQ(FormatAddress(0xC612000Au), "198.18.0.10");
}

TEST(Targets, EveryFormInOrderEachOnce)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> expected;
    } cases[] = {
        {{"198.18.0.10"}, {"198.18.0.10"}},
        {{"198.18.0.10-12"}, {"198.18.0.10", "198.18.0.11", "198.18.0.12"}},
        {{"198.18.0.254-198.18.1.1"}, {"198.18.0.254", "198.18.0.255", "198.18.1.0", "198.18.1.1"}},
        {{"198.18.0.8/30"}, {"198.18.0.8", "198.18.0.9", "198.18.0.10", "198.18.0.11"}},
        {{"198.18.0.7/32"}, {"198.18.0.7"}},
        {{"198.18.0.5", "198.18.0.4-6", "198.18.0.5"}, {"198.18.0.5", "198.18.0.4", "198.18.0.6"}},
        {{"198.18.0.3-3"}, {"198.18.0.3"}},
    };
    for (const auto &c : cases) {
        const TargetList list = ParseTargets(c.args, false);
        ASSERT_TRUE(list.Ok()) << list.error;
        EXPECT_EQ(Addresses(list), c.expected) << c.args[0];
    }
    EXPECT_EQ(ParseTargets({"198.18.0.0/24"}, false).addresses.size(), 256u);
}

TEST(Targets, BadArgumentsAreNamed)
{
    const struct {
        std::string arg;
        std::string expected; // part of the message
    } cases[] = {
        {"198.18.0", "bad address '198.18.0'"},
        {"hello", "bad address 'hello'"},
        {"198.18.0.10-9", "ends before it starts"},
        {"198.18.0.10-300", "'300' is neither an address nor a number 0..255"},
        {"198.18.0.x-12", "'198.18.0.x' is not an IPv4 address"},
        {"198.18.0.0/33", "prefix length must be 0..32"},
        {"198.18.0.0/", "prefix length must be 0..32"},
        {"198.18.0.1/24", "bits set after the prefix (the block starts at 198.18.0.0)"},
        {"198.18.0.256/24", "'198.18.0.256' is not an IPv4 address"},
        {"@/nonexistent/velq-targets", "cannot read the targets file '/nonexistent/velq-targets': No such file or "
                                       "directory"},
        {"@", "cannot read the targets file '': No such file or directory"},
        {"@/", "cannot read the targets file '/': Is a directory"},
    };
    for (const auto &c : cases) {
        const TargetList list = ParseTargets({"198.18.0.1", c.arg}, false);
        EXPECT_FALSE(list.Ok()) << c.arg;
        EXPECT_NE(list.error.find(c.expected), std::string::npos) << c.arg << ": " << list.error;
        EXPECT_TRUE(list.addresses.empty());
    }
    EXPECT_FALSE(ParseTargets({}, false).Ok());
}

// "@" + a std::string would be an insert at the front, which GCC 12 at -O3 reports as an
// overlapping copy (a false -Wrestrict): appended instead.
TEST(Targets, FileOfTargets)
{
    TempFile file("# the tills\n198.18.0.10\n\n  198.18.0.20-21  \r\n198.18.0.10\n");
    const TargetList list = ParseTargets({std::string("@").append(file.path.string()), "198.18.0.1"}, false);
    ASSERT_TRUE(list.Ok()) << list.error;
    EXPECT_EQ(Addresses(list), (std::vector<std::string>{"198.18.0.10", "198.18.0.20", "198.18.0.21", "198.18.0.1"}));

    TempFile bad("198.18.0.10\n198.18.0.999\n");
    const TargetList wrong = ParseTargets({std::string("@").append(bad.path.string())}, false);
    EXPECT_NE(wrong.error.find(bad.path.string() + ":2: bad address '198.18.0.999'"), std::string::npos) << wrong.error;

    TempFile nested("@other\n");
    EXPECT_NE(ParseTargets({std::string("@").append(nested.path.string())}, false).error.find("cannot name another"),
              std::string::npos);
}

TEST(Targets, LargeRangesNeedConfirmation)
{
    // Exactly 65,536 is allowed; one more needs --yes.
    EXPECT_TRUE(ParseTargets({"198.18.0.0/16"}, false).Ok());
    const TargetList over = ParseTargets({"198.18.0.0/16", "198.20.0.1"}, false);
    EXPECT_TRUE(over.needsConfirmation);
    EXPECT_NE(over.error.find("--yes"), std::string::npos);
    const TargetList yes = ParseTargets({"198.18.0.0/15"}, true);
    ASSERT_TRUE(yes.Ok());
    EXPECT_EQ(yes.addresses.size(), 131072u);
    // Beyond the hard limit even --yes does not help (and nothing is expanded).
    const TargetList huge = ParseTargets({"0.0.0.0/0"}, true);
    EXPECT_FALSE(huge.Ok());
    EXPECT_NE(huge.error.find("4294967296 addresses"), std::string::npos) << huge.error;
}
