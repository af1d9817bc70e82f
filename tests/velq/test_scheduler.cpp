// The scheduler over a fake library: one request per terminal at a time, the window of
// --parallel, pacing, every way a request ends, results in target order.
#include "fake_library.h"
#include "scheduler.h"
#include "targets.h"

#include <gtest/gtest.h>

using namespace velq;
using Clock = Scheduler::Clock;

namespace {

std::vector<std::uint32_t> Range(const std::string &target) { return ParseTargets({target}, false).addresses; }

Request Make(Command command, std::uint8_t number = 0)
{
    Request r;
    r.command = command;
    r.number = number;
    return r;
}

struct Fixture : ::testing::Test {
    FakeLibrary library;
    std::vector<TerminalResult> results;
    Clock::time_point now{};
    std::unique_ptr<Scheduler> scheduler;

    void Start(const std::string &targets, std::vector<Request> steps, Scheduler::Options options = {})
    {
        scheduler = std::make_unique<Scheduler>(
            library, Range(targets), std::move(steps), options,
            [this](const TerminalResult &r) { results.push_back(r); }, [this] { return now; });
        library.events = scheduler.get();
        scheduler->Pump();
    }
    std::vector<std::string> Order() const
    {
        std::vector<std::string> out;
        for (const auto &r : results)
            out.push_back(r.address + " " + OutcomeName(r.outcome));
        return out;
    }
};

} // namespace

TEST_F(Fixture, NextRequestGoesOnlyAfterTheAcknowledgement)
{
    Start("198.18.0.1", {Make(Command::FixedText, 0), Make(Command::FixedText, 1), Make(Command::AdvertisementsOn)});
    EXPECT_EQ(library.CallsTo("198.18.0.1"), (std::vector<std::string>{"SetFixedText"}));
    // A reply of another kind, a scan and a pump settle nothing.
    scheduler->OnStatus("198.18.0.1", 0, 0, "x");
    scheduler->OnBarcode("198.18.0.1", "123", 0);
    scheduler->Pump();
    EXPECT_EQ(library.calls.size(), 1u);

    now += std::chrono::milliseconds(3);
    scheduler->OnAcknowledge("198.18.0.1", 3);
    EXPECT_EQ(library.calls.size(), 1u) << "nothing is sent from inside a callback";
    scheduler->Pump();
    EXPECT_EQ(library.CallsTo("198.18.0.1"), (std::vector<std::string>{"SetFixedText", "SetFixedText"}));
    EXPECT_EQ(library.calls[1].number, 1);
    scheduler->OnAcknowledge("198.18.0.1", 3);
    scheduler->Pump();
    scheduler->OnAcknowledge("198.18.0.1", 7);
    EXPECT_TRUE(results.empty());
    scheduler->Pump();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::Ok);
    EXPECT_EQ(results[0].settled, 3u);
    EXPECT_TRUE(scheduler->Done());
    // A late acknowledgement for a finished terminal changes nothing.
    scheduler->OnAcknowledge("198.18.0.1", 7);
    scheduler->Pump();
    EXPECT_EQ(library.calls.size(), 3u);
}

TEST_F(Fixture, EveryWayARequestEnds)
{
    library.invalid = {"198.18.0.2"};
    library.busy = {"198.18.0.3"};
    Start("198.18.0.1-5", {Make(Command::ReadStatus), Make(Command::ReadDisplay)});
    // Invalid and busy end at once, inside the call.
    EXPECT_EQ(scheduler->Finished(), 2u);
    now += std::chrono::milliseconds(12);
    scheduler->OnStatus("198.18.0.1", 3, 0x0F, "V2.01");
    scheduler->OnError("198.18.0.4", 1, 8, "transmission timeout");
    scheduler->Pump();
    scheduler->OnDisplay("198.18.0.1", "HELLO", 7);
    scheduler->OnStatus("198.18.0.5", 0, 0, "");
    scheduler->Pump();
    scheduler->OnError("198.18.0.5", 11, 8, "transmission timeout");
    scheduler->Pump();
    ASSERT_TRUE(scheduler->Done());
    EXPECT_EQ(Order(), (std::vector<std::string>{"198.18.0.1 ok", "198.18.0.2 invalid", "198.18.0.3 busy",
                                                 "198.18.0.4 timeout", "198.18.0.5 timeout"}));
    EXPECT_EQ(results[0].reply.text, "HELLO");
    EXPECT_EQ(results[0].reply.cursor, 7);
    EXPECT_EQ(results[3].settled, 0u);
    EXPECT_EQ(results[3].errorText, "transmission timeout");
    EXPECT_EQ(results[4].settled, 1u) << "the second request timed out";
}

TEST_F(Fixture, RepliesOfTheRightSourceOnly)
{
    Start("198.18.0.1-2", {Make(Command::ReadLastKey)});
    scheduler->OnKey("198.18.0.1", '5', 0); // a key pressed
    scheduler->OnKey("198.18.0.1", 'X', 1); // a connection test
    scheduler->OnKey("198.18.0.2", '7', 2); // the answer
    scheduler->Pump();
    EXPECT_EQ(scheduler->Finished(), 1u);
    EXPECT_TRUE(results.empty()) << "198.18.0.2 waits for 198.18.0.1 before it is given out";
    scheduler->OnKey("198.18.0.1", '9', 2);
    scheduler->Pump();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].reply.key, '9');
    EXPECT_EQ(results[1].reply.key, '7');
}

TEST_F(Fixture, ParallelWindowIsNeverExceeded)
{
    Start("198.18.0.1-10", {Make(Command::Sound, 1)}, {3, 0});
    EXPECT_EQ(library.calls.size(), 3u);
    for (int round = 0; round < 10 && !scheduler->Done(); ++round) {
        const std::size_t sent = library.calls.size();
        const std::size_t finished = scheduler->Finished();
        EXPECT_LE(sent - finished, 3u);
        // Acknowledge the oldest outstanding one.
        scheduler->OnAcknowledge(library.calls[finished].address, 7);
        scheduler->Pump();
    }
    EXPECT_TRUE(scheduler->Done());
    EXPECT_EQ(results.size(), 10u);
}

TEST_F(Fixture, PacingStartsTerminalsAtTheRate)
{
    Start("198.18.0.0/28", {Make(Command::ReadStatus)}, {1000, 4}); // four a second
    EXPECT_EQ(library.calls.size(), 1u);
    ASSERT_TRUE(scheduler->NextStart());
    EXPECT_EQ(*scheduler->NextStart() - now, std::chrono::milliseconds(250));
    now += std::chrono::milliseconds(249);
    scheduler->Pump();
    EXPECT_EQ(library.calls.size(), 1u);
    now += std::chrono::milliseconds(1);
    scheduler->Pump();
    EXPECT_EQ(library.calls.size(), 2u);
    // After a stall the backlog goes at once, never more than the rate allows.
    now += std::chrono::milliseconds(1000);
    scheduler->Pump();
    EXPECT_EQ(library.calls.size(), 6u);
    now += std::chrono::seconds(10);
    scheduler->Pump();
    EXPECT_EQ(library.calls.size(), 16u);
    EXPECT_FALSE(scheduler->NextStart());
}

TEST_F(Fixture, RoundTripIsMeasuredFromTheSend)
{
    Start("198.18.0.1", {Make(Command::ReadStatus)});
    now += std::chrono::microseconds(2500);
    scheduler->OnStatus("198.18.0.1", 0, 0, "fw");
    scheduler->Pump();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_DOUBLE_EQ(results[0].roundTripMs, 2.5);
}

TEST_F(Fixture, InterruptionGivesOutWhatFinished)
{
    Start("198.18.0.1-3", {Make(Command::ReadStatus)});
    scheduler->OnStatus("198.18.0.3", 0, 0, "");
    scheduler->Pump();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(scheduler->FlushFinished(), 2u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"198.18.0.3 ok"}));
}
