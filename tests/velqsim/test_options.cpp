#include "options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using ::testing::HasSubstr;

std::optional<Options> Parse(std::vector<std::string> args, std::string *error = nullptr)
{
    // ParseOptions wants a string for its message; a test that doesn't care about it may leave the
    // pointer null.
    std::string e;
    auto o = ParseOptions(args, e);
    if (error)
        *error = e;
    return o;
}

TEST(Options, Defaults)
{
    auto o = Parse({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sim.terminals, std::vector<Ipv4>{0xC612000A});
    EXPECT_EQ(o->sim.terminal.pc, 0xC0000201u);
    EXPECT_EQ(o->port, 1001);
    EXPECT_EQ(o->pcPort, 1001);
    EXPECT_EQ(o->frontEnd, FrontEnd::Headless);
    EXPECT_FALSE(o->seedGiven);
}

TEST(Options, Values)
{
    auto o = Parse({"--terminals=198.18.0.1-198.18.0.3,198.18.1.1", "--pc", "192.0.2.7", "--drop-in", "12.5", "--delay",
                    "5-10", "--seed", "99", "--silent", "--window", "--firmware", "FW 2", "--status-digit", "7",
                    "--event-retries", "0", "--low-battery"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sim.terminals, (std::vector<Ipv4>{0xC6120001, 0xC6120002, 0xC6120003, 0xC6120101}));
    EXPECT_EQ(o->sim.terminal.pc, 0xC0000207u);
    EXPECT_DOUBLE_EQ(o->sim.faults.dropIn, 0.125);
    EXPECT_EQ(o->sim.faults.delayMin, 5);
    EXPECT_EQ(o->sim.faults.delayMax, 10);
    EXPECT_EQ(o->sim.seed, 99u);
    EXPECT_TRUE(o->sim.faults.silent);
    EXPECT_EQ(o->frontEnd, FrontEnd::Window);
    EXPECT_EQ(o->sim.terminal.firmware, "FW 2");
    EXPECT_EQ(o->sim.terminal.statusDigit, 7);
    EXPECT_EQ(o->sim.terminal.eventRetries, 0);
    EXPECT_TRUE(o->sim.terminal.lowBattery);
    EXPECT_FALSE(o->utf8);
    EXPECT_TRUE(Parse({"--utf8"})->utf8);

    auto many = Parse({"--terminals", "198.18.0.10", "--count", "1000"});
    ASSERT_TRUE(many);
    EXPECT_EQ(many->sim.terminals.size(), 1000u);
    EXPECT_EQ(many->sim.terminals.back(), 0xC612000Au + 999);
}

TEST(Options, Errors)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--pc"}, "--pc needs an IPv4 address"},
        {{"--pc", "192.0.2"}, "not an IPv4 address"},
        {{"--terminals", "198.18.0.1,198.18.0.1"}, "address given twice"},
        {{"--terminals", "198.18.0.9-198.18.0.1"}, "range runs backwards"},
        {{"--terminals", "198.18.0.1,198.18.0.2", "--count", "3"}, "--count needs exactly one"},
        {{"--count", "0"}, "--count: not a number"},
        {{"--terminals", "198.18.0.0-198.20.0.0"}, "too many terminals"},
        {{"--drop-out", "150"}, "not a percentage"},
        {{"--delay", "9-3"}, "not MS or MIN-MAX"},
        {{"--port", "70000"}, "not a port number"},
        {{"--status-digit", "10"}, "not a digit"},
        {{"--firmware", "A\rB"}, "no CR"},
        {{"--silent=yes"}, "takes no value"},
        {{"--window", "--script", "x"}, "headless mode only"},
    };
    for (const auto &c : cases) {
        // A new string for each case, so that a message from the case before cannot pass for this
        // one.
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.args[0];
        EXPECT_THAT(error, HasSubstr(c.message)) << c.args[0];
    }
}

TEST(Options, HelpNamesEveryOptionCommandAndLine)
{
    std::string help = HelpText();
    for (const char *word :
         {"--terminals", "--count", "--pc ", "--pc-port", "--port", "--bind", "--firmware", "--status-digit",
          "--display-damaged", "--low-battery", "--event-retries", "--event-interval", "--ad-idle", "--connection-test",
          "--drop-in", "--drop-out", "--duplicate", "--junk", "--split ", "--split-gap", "--delay", "--silent",
          "--seed", "--headless", "--window", "--script", "--timestamps", "--quiet", "--utf8", "--expect-timeout",
          "--help", "--version",
          // commands
          "terminal ADDR", "scan TEXT", "key K", "wait MS", "timeout MS", "expect line1", "expect cursor",
          "expect request", "expect event", "expect state", "silent on|off", "fault NAME", "flag damaged", "show",
          "mark TEXT", "quit",
          // output lines
          "ready seed=", "rx ADDR", "tx ADDR", "display ADDR", "sound ADDR", "ad ADDR", "gave-up ADDR", "refused ADDR",
          "discarded ADDR", "fault ADDR", "state ADDR", "fixed ADDR", "ad-text ADDR", "bank ADDR", "expect-ok",
          "expect-fail", "error T", "bye received="}) {
        EXPECT_THAT(help, HasSubstr(word));
    }
    // Every option that parses is documented: each documented one parses.
    for (const char *flag :
         {"--display-damaged", "--low-battery", "--silent", "--headless", "--timestamps", "--quiet", "--utf8"}) {
        EXPECT_TRUE(Parse({flag})) << flag;
    }
}

} // namespace
} // namespace velqsim
