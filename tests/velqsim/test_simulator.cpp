// Many terminals behind one endpoint: routing, addresses of answers and events, timers.
#include "helpers.h"
#include "simulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::Bytes;
using test::Frame;
using test::kOtherPc;
using test::kPc;
using test::kTerminal;
using ::testing::ElementsAre;

// Each test starts with a new simulator of three neighbouring terminals, so kTerminal + 7 and
// kTerminal + 9 are addresses it does not serve.
class SimulatorTest : public ::testing::Test {
protected:
    SimulatorTest() : sim_(Config()) {}
    static SimulatorConfig Config()
    {
        SimulatorConfig c;
        c.terminals = {kTerminal, kTerminal + 1, kTerminal + 2};
        c.terminal.pc = kPc;
        c.terminal.eventInterval = 500;
        // One retry means two sends in all: an event of time 0 goes out at 0 and at 500, and the
        // terminal gives up at 1000.
        c.terminal.eventRetries = 1;
        return c;
    }
    Simulator sim_;
};

TEST_F(SimulatorTest, EachDatagramReachesTheTerminalItWasSentTo)
{
    sim_.Receive(kTerminal + 1, kOtherPc, Frame(0x81, 0x45, "0"), 0);
    auto due = sim_.TakeDue(0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].from, kTerminal + 1);
    EXPECT_EQ(due[0].to, kOtherPc);
    EXPECT_EQ(due[0].bytes, Bytes({2, 0x81, 6, 3}));
    // The other two backlights are still on, which shows that the request touched only the
    // terminal it was sent to.
    EXPECT_FALSE(sim_.Find(kTerminal + 1)->Backlight());
    EXPECT_TRUE(sim_.Find(kTerminal)->Backlight());
    EXPECT_TRUE(sim_.Find(kTerminal + 2)->Backlight());

    sim_.Receive(kTerminal + 7, kPc, Frame(0x81, 0x38), 0);
    EXPECT_TRUE(sim_.TakeDue(0).empty());
    // A datagram for an unknown address counts as stray and not as received, which stays at 1 from
    // the first request.
    EXPECT_EQ(sim_.Counters().stray, 1u);
    EXPECT_EQ(sim_.Counters().received, 1u);
}

TEST_F(SimulatorTest, EventsGoToThePcFromTheirTerminal)
{
    EXPECT_TRUE(sim_.Scan(kTerminal + 2, "42", 0));
    EXPECT_FALSE(sim_.Scan(kTerminal + 9, "42", 0));
    auto due = sim_.TakeDue(0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].from, kTerminal + 2);
    EXPECT_EQ(due[0].to, kPc);
}

TEST_F(SimulatorTest, TimersOfManyTerminals)
{
    EXPECT_EQ(sim_.NextDeadline(), kNever);
    sim_.Press(kTerminal, '1', 0);
    sim_.Press(kTerminal + 1, '2', 100);
    sim_.TakeDue(100);
    // The earliest deadline wins: 0 + 500 for the first terminal against 100 + 500 for the second.
    EXPECT_EQ(sim_.NextDeadline(), 500);
    sim_.Advance(499);
    EXPECT_TRUE(sim_.TakeDue(499).empty());
    sim_.Advance(500);
    EXPECT_EQ(sim_.TakeDue(500).size(), 1u);
    EXPECT_EQ(sim_.NextDeadline(), 600);
    // The acknowledgement moves the first terminal's deadline away; the stale timer is skipped.
    sim_.Receive(kTerminal + 1, kPc, Bytes({2, 0x20, 6, 3}), 550);
    // Both terminals number their first event 0x20, yet this acknowledgement ends only the second
    // one's wait; the first, sent again at 500, is due at 1000.
    EXPECT_EQ(sim_.NextDeadline(), 1000);
    sim_.Advance(1000);
    EXPECT_TRUE(sim_.TakeDue(1000).empty());
    EXPECT_THAT(test::Lines(sim_.TakeNotes()), ::testing::Contains("gave-up 198.18.0.10 seq=20 kind=key tries=2"));
    EXPECT_EQ(sim_.NextDeadline(), kNever);
}

TEST_F(SimulatorTest, DatagramsWithTheSameSendTimeKeepTheirOrder)
{
    sim_.Receive(kTerminal, kPc, Frame(0x81, 0x45, "0") + Frame(0x82, 0x45, "1") + Frame(0x83, 0x38), 0);
    auto due = sim_.TakeDue(0);
    ASSERT_EQ(due.size(), 3u);
    // The cast is needed because a signed char would turn 0x81 into -127, which does not equal
    // 0x81.
    EXPECT_EQ(static_cast<std::uint8_t>(due[0].bytes[1]), 0x81);
    EXPECT_EQ(static_cast<std::uint8_t>(due[1].bytes[1]), 0x82);
    EXPECT_EQ(static_cast<std::uint8_t>(due[2].bytes[1]), 0x83);
    EXPECT_EQ(sim_.Counters().sent, 3u);
}

} // namespace
} // namespace velqsim
