// Many terminals behind one endpoint: routing, addresses of answers and events, timers.
#include "helpers.h"
#include "simulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::bytes;
using test::frame;
using test::kOtherPc;
using test::kPc;
using test::kTerminal;
using ::testing::ElementsAre;

class SimulatorTest : public ::testing::Test {
protected:
    SimulatorTest() : sim(config()) {}
    static SimulatorConfig config()
    {
        SimulatorConfig c;
        c.terminals = {kTerminal, kTerminal + 1, kTerminal + 2};
        c.terminal.pc = kPc;
        c.terminal.event_interval = 500;
        c.terminal.event_retries = 1;
        return c;
    }
    Simulator sim;
};

TEST_F(SimulatorTest, EachDatagramReachesTheTerminalItWasSentTo)
{
    sim.receive(kTerminal + 1, kOtherPc, frame(0x81, 0x45, "0"), 0);
    auto due = sim.take_due(0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].from, kTerminal + 1);
    EXPECT_EQ(due[0].to, kOtherPc);
    EXPECT_EQ(due[0].bytes, bytes({2, 0x81, 6, 3}));
    EXPECT_FALSE(sim.find(kTerminal + 1)->backlight());
    EXPECT_TRUE(sim.find(kTerminal)->backlight());
    EXPECT_TRUE(sim.find(kTerminal + 2)->backlight());

    sim.receive(kTerminal + 7, kPc, frame(0x81, 0x38), 0);
    EXPECT_TRUE(sim.take_due(0).empty());
    EXPECT_EQ(sim.counters().stray, 1u);
    EXPECT_EQ(sim.counters().received, 1u);
}

TEST_F(SimulatorTest, EventsGoToThePcFromTheirTerminal)
{
    EXPECT_TRUE(sim.scan(kTerminal + 2, "42", 0));
    EXPECT_FALSE(sim.scan(kTerminal + 9, "42", 0));
    auto due = sim.take_due(0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].from, kTerminal + 2);
    EXPECT_EQ(due[0].to, kPc);
}

TEST_F(SimulatorTest, TimersOfManyTerminals)
{
    EXPECT_EQ(sim.next_deadline(), kNever);
    sim.press(kTerminal, '1', 0);
    sim.press(kTerminal + 1, '2', 100);
    sim.take_due(100);
    EXPECT_EQ(sim.next_deadline(), 500);
    sim.advance(499);
    EXPECT_TRUE(sim.take_due(499).empty());
    sim.advance(500);
    EXPECT_EQ(sim.take_due(500).size(), 1u);
    EXPECT_EQ(sim.next_deadline(), 600);
    // The acknowledgement moves the first terminal's deadline away; the stale timer is skipped.
    sim.receive(kTerminal + 1, kPc, bytes({2, 0x20, 6, 3}), 550);
    EXPECT_EQ(sim.next_deadline(), 1000);
    sim.advance(1000);
    EXPECT_TRUE(sim.take_due(1000).empty());
    EXPECT_THAT(test::lines(sim.take_notes()), ::testing::Contains("gave-up 198.18.0.10 seq=20 kind=key tries=2"));
    EXPECT_EQ(sim.next_deadline(), kNever);
}

TEST_F(SimulatorTest, DatagramsWithTheSameSendTimeKeepTheirOrder)
{
    sim.receive(kTerminal, kPc, frame(0x81, 0x45, "0") + frame(0x82, 0x45, "1") + frame(0x83, 0x38), 0);
    auto due = sim.take_due(0);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(static_cast<std::uint8_t>(due[0].bytes[1]), 0x81);
    EXPECT_EQ(static_cast<std::uint8_t>(due[1].bytes[1]), 0x82);
    EXPECT_EQ(static_cast<std::uint8_t>(due[2].bytes[1]), 0x83);
    EXPECT_EQ(sim.counters().sent, 3u);
}

} // namespace
} // namespace velqsim
