// Faults with fixed seeds: what each does to a datagram, and that a seed repeats a run.
#include "faults.h"
#include "helpers.h"
#include "simulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::Bytes;
using test::Frame;
using test::kPc;
using test::kTerminal;
using ::testing::HasSubstr;

// Four bytes: start, sequence 0x81, command 6, end. The tests below rely on this length and on the
// single 0x02 at the front.
const Outgoing kAck{kTerminal, kPc, Bytes({2, 0x81, 6, 3})};

// The acknowledgement kAck sent once through the faults f.
std::vector<Scheduled> SendAck(const FaultSettings &f, std::uint64_t seed, std::vector<Note> *notes = nullptr)
{
    // A new generator for each call makes the outcome depend on the settings and the seed alone,
    // not on the tests that ran before.
    Random random(seed);
    std::vector<Scheduled> scheduled;
    std::vector<Note> n;
    // 100 is the time of sending, so a copy that is not delayed is due at 100.
    ApplyOutgoingFaults(f, random, kAck, 100, scheduled, n);
    if (notes)
        *notes = n;
    return scheduled;
}

TEST(Random, TheSameSeedGivesTheSameNumbers)
{
    Random a(42), b(42), c(43);
    std::vector<std::uint64_t> xa, xb, xc;
    // a and b are drawn in step and must agree number for number; c shows that the seed has an
    // effect at all.
    for (int i = 0; i < 5; ++i) {
        xa.push_back(a.Next());
        xb.push_back(b.Next());
        xc.push_back(c.Next());
    }
    EXPECT_EQ(xa, xb);
    EXPECT_NE(xa, xc);
    for (int i = 0; i < 1000; ++i) {
        // Both ends belong to the range, so 3 and 7 are allowed results.
        auto v = a.Between(3, 7);
        EXPECT_GE(v, 3u);
        EXPECT_LE(v, 7u);
    }
}

TEST(Faults, NoneLeaveTheDatagramAlone)
{
    std::vector<Note> notes;
    auto s = SendAck(FaultSettings{}, 1, &notes);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].due, 100);
    EXPECT_EQ(s[0].datagram.bytes, kAck.bytes);
    EXPECT_TRUE(notes.empty());
}

TEST(Faults, EachFaultAtItsFullShare)
{
    // Shares run from 0 to 1. At 1 the fault strikes whatever number is drawn, so the seed decides
    // only details such as the junk bytes or the place of the cut.
    FaultSettings drop;
    drop.dropOut = 1;
    std::vector<Note> notes;
    EXPECT_TRUE(SendAck(drop, 1, &notes).empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].line, "fault 198.18.0.10 drop-out seq=81 cmd=06");

    FaultSettings dup;
    dup.duplicate = 1;
    auto d = SendAck(dup, 1);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].datagram.bytes, kAck.bytes);
    EXPECT_EQ(d[1].datagram.bytes, kAck.bytes);

    FaultSettings junk;
    junk.junk = 1;
    // Length and content of the junk change with the seed, hence many seeds. One to eight bytes go
    // in front, so the datagram is 5 to 12 bytes long and still ends with the whole frame. A 0x02
    // among them would start a frame too early and turn the real start byte into payload.
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        auto j = SendAck(junk, seed);
        ASSERT_EQ(j.size(), 1u);
        const std::string &b = j[0].datagram.bytes;
        ASSERT_GT(b.size(), kAck.bytes.size());
        ASSERT_LE(b.size(), kAck.bytes.size() + 8);
        EXPECT_EQ(b.substr(b.size() - 4), kAck.bytes);
        // The junk never opens a frame of its own.
        EXPECT_EQ(b.find('\x02'), b.size() - 4) << seed;
    }

    FaultSettings split;
    split.split = 1;
    split.splitGap = 30;
    // The cut may fall after byte 1, 2 or 3 but not at either end, so both parts hold something.
    // The second part follows splitGap later.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        auto s = SendAck(split, seed);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_FALSE(s[0].datagram.bytes.empty());
        EXPECT_FALSE(s[1].datagram.bytes.empty());
        EXPECT_EQ(s[0].datagram.bytes + s[1].datagram.bytes, kAck.bytes);
        EXPECT_EQ(s[1].due - s[0].due, 30);
    }

    FaultSettings delay;
    delay.delayMin = 50;
    delay.delayMax = 80;
    // The delay is added to the time of sending: 100 + 50 to 100 + 80.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        auto s = SendAck(delay, seed);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_GE(s[0].due, 150);
        EXPECT_LE(s[0].due, 180);
    }
}

TEST(Faults, ASeedRepeatsTheSameChoices)
{
    FaultSettings f;
    f.dropOut = 0.3;
    f.duplicate = 0.3;
    f.junk = 0.3;
    f.split = 0.3;
    f.delayMin = 0;
    f.delayMax = 100;
    // One generator serves all 200 sendings, so one extra or missing draw shifts the choices after
    // it. Due times and bytes are joined into one string, which also makes the order count.
    auto describe = [&](std::uint64_t seed) {
        Random random(seed);
        std::vector<Scheduled> scheduled;
        std::vector<Note> notes;
        for (int i = 0; i < 200; ++i)
            ApplyOutgoingFaults(f, random, kAck, i, scheduled, notes);
        std::string all;
        for (const auto &s : scheduled)
            all += std::to_string(s.due) + ':' + s.datagram.bytes + '|';
        return all;
    };
    EXPECT_EQ(describe(7), describe(7));
    EXPECT_NE(describe(7), describe(8));
}

SimulatorConfig OneTerminal(std::uint64_t seed)
{
    SimulatorConfig c;
    c.terminals = {kTerminal};
    c.seed = seed;
    return c;
}

TEST(SimulatorFaults, DropInHidesAShareOfTheRequests)
{
    auto answered = [](std::uint64_t seed) {
        SimulatorConfig c = OneTerminal(seed);
        c.faults.dropIn = 0.5;
        Simulator sim(c);
        int count = 0;
        for (int i = 0; i < 1000; ++i) {
            // The sequence byte stays within 0x80 to 0xFF. A status request that gets through
            // brings one reply, due at once, so the count is the number of requests not dropped.
            sim.Receive(kTerminal, kPc, Frame(0x80 + i % 128, 0x38), i);
            count += static_cast<int>(sim.TakeDue(i).size());
        }
        return count;
    };
    int first = answered(11);
    EXPECT_EQ(first, answered(11));
    // About 500 of 1000 are expected, with a standard deviation near 16, so the limits leave wide
    // room. The fixed seed gives the same count on every run.
    EXPECT_GT(first, 400);
    EXPECT_LT(first, 600);
}

TEST(SimulatorFaults, SilentAndDelayedAnswers)
{
    SimulatorConfig c = OneTerminal(1);
    c.faults.silent = true;
    Simulator sim(c);
    sim.Receive(kTerminal, kPc, Frame(0x81, 0x38), 0);
    EXPECT_TRUE(sim.TakeDue(0).empty());
    // Reading the settings, changing them and writing them back leaves the other faults as they
    // were.
    FaultSettings f = sim.Faults();
    f.silent = false;
    // Equal limits leave no choice to the generator, so the reply is due at exactly 1000 + 250.
    f.delayMin = f.delayMax = 250;
    sim.SetFaults(f);
    sim.Receive(kTerminal, kPc, Frame(0x82, 0x38), 1000);
    EXPECT_EQ(sim.NextDeadline(), 1250);
    EXPECT_TRUE(sim.TakeDue(1249).empty());
    auto due = sim.TakeDue(1250);
    // One datagram only: the request received while silent was not kept for later.
    ASSERT_EQ(due.size(), 1u);
    // Byte 2 is the command, after 0x02 and the sequence byte.
    EXPECT_EQ(due[0].bytes[2], 0x38);
    EXPECT_THAT(test::Lines(sim.TakeNotes()), ::testing::Contains("fault 198.18.0.10 delay seq=82 cmd=38 ms=250"));
}

} // namespace
} // namespace velqsim
