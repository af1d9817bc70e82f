// The hand-off between the lookup threads and the event loop: answers come back through
// the descriptor, a held lookup does not hold the others, every answer is taken once.
#include "lookup_workers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace velqserve {
namespace {

// Waits until the descriptor is readable (a bounded wait: a hand-off that never
// comes fails the test instead of hanging it).
bool Readable(int fd, int timeoutMs = 5000)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// What the event loop does: waits for answers, nudging the workers when NudgeAt says
// so; the answers of the first wake-up, or none after the bound.
std::vector<ScanAnswer> NextAnswers(LookupWorkers &workers, int boundMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < end) {
        int timeout = 50;
        if (auto at = workers.NudgeAt())
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(*at - std::chrono::steady_clock::now()).count()));
        if (Readable(workers.Descriptor(), timeout))
            return workers.Take();
        workers.Nudge();
    }
    return {};
}

ScanAnswer Echo(const ScanRequest &r)
{
    ScanAnswer a;
    a.terminal = r.terminal;
    a.scan = r.scan;
    a.text = "answer " + r.code;
    return a;
}

TEST(LookupWorkers, AnswersComeBackThroughTheDescriptor)
{
    LookupWorkers workers(2, [] { return LookupWorkers::Answerer(Echo); });
    ASSERT_TRUE(workers.Valid());
    EXPECT_FALSE(Readable(workers.Descriptor(), 0));
    workers.Submit({"a", 1, "123"});
    ASSERT_TRUE(Readable(workers.Descriptor()));
    std::vector<ScanAnswer> answers = workers.Take();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].terminal, "a");
    EXPECT_EQ(answers[0].text, "answer 123");
    EXPECT_FALSE(Readable(workers.Descriptor(), 0)) << "taking the answers clears the descriptor";
}

// "t" + std::to_string(...) would be an insert at the front, which GCC 12 at -O3 reports as
// an overlapping copy (a false -Wrestrict): the keys of this file are appended instead.
TEST(LookupWorkers, EveryAnswerOnceUnderLoad)
{
    std::atomic<int> made{0};
    LookupWorkers workers(4, [&] {
        ++made;
        return LookupWorkers::Answerer(Echo);
    });
    constexpr int kScans = 20000;
    workers.SetLimit(kScans);
    for (int i = 0; i < kScans; ++i) // a terminal each: one waiting lookup per terminal
        ASSERT_TRUE(workers.Submit({std::string("t").append(std::to_string(i)), static_cast<std::uint64_t>(i), ""}));
    std::set<std::uint64_t> seen;
    while (seen.size() < kScans) {
        ASSERT_TRUE(Readable(workers.Descriptor())) << seen.size() << " answers came back";
        for (const ScanAnswer &a : workers.Take())
            EXPECT_TRUE(seen.insert(a.scan).second) << "answer twice: " << a.scan;
    }
    EXPECT_EQ(made.load(), 4) << "one answerer (one connection) per thread";
}

// A loud terminal behind a held lookup: its newer scan takes the place of its waiting
// one (the quiet terminal's scan keeps its place in the queue), and past the bound a
// scan is refused at once.
TEST(LookupWorkers, OneWaitingLookupPerTerminalAndABound)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> holding{0};
    LookupWorkers workers(
        1,
        [&holding, released] {
            return LookupWorkers::Answerer([&holding, released](const ScanRequest &r) {
                if (r.code == "hold") {
                    ++holding;
                    released.wait();
                }
                return Echo(r);
            });
        },
        std::chrono::hours(1)); // no second worker: the queue waits behind the held lookup
    workers.SetLimit(3);
    ASSERT_TRUE(workers.Submit({"loud", 1, "hold"}));
    while (holding == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (std::uint64_t scan = 2; scan <= 1000; ++scan) {
        ASSERT_TRUE(workers.Submit({"loud", scan, "x"}));
        if (scan == 2) {
            ASSERT_TRUE(workers.Submit({"quiet", 1, "x"}));
        }
    }
    EXPECT_EQ(workers.Waiting(), 2u) << "one waiting lookup per terminal";
    ASSERT_TRUE(workers.Submit({"third", 1, "x"}));
    EXPECT_FALSE(workers.Submit({"fourth", 1, "x"})) << "past the bound of 3";
    EXPECT_TRUE(workers.Submit({"third", 2, "x"})) << "a terminal that waits already takes its own place";
    release.set_value();
    std::vector<std::pair<std::string, std::uint64_t>> order;
    while (order.size() < 4) {
        ASSERT_TRUE(Readable(workers.Descriptor()));
        for (const ScanAnswer &a : workers.Take())
            order.emplace_back(a.terminal, a.scan);
    }
    EXPECT_THAT(order, ::testing::ElementsAre(std::pair<std::string, std::uint64_t>{"loud", 1},
                                              std::pair<std::string, std::uint64_t>{"loud", 1000},
                                              std::pair<std::string, std::uint64_t>{"quiet", 1},
                                              std::pair<std::string, std::uint64_t>{"third", 2}));
    EXPECT_TRUE(workers.Submit({"fourth", 1, "x"})) << "room again";
}

TEST(LookupWorkers, ATerminalHasOneLookupUnderWay)
{
    // A held lookup of a loud terminal: its next scan waits for it instead of taking a
    // second worker, and the quiet terminal's scan gets that worker.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held{0};
    LookupWorkers workers(
        2,
        [&held, released] {
            return LookupWorkers::Answerer([&held, released](const ScanRequest &r) {
                if (r.terminal == "loud") {
                    ++held;
                    released.wait();
                }
                return Echo(r);
            });
        },
        std::chrono::milliseconds(1));
    workers.Submit({"loud", 1, ""});
    while (held == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workers.Submit({"loud", 2, ""});
    for (int i = 0; i < 20; ++i) { // the event loop's nudges
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        workers.Nudge();
    }
    EXPECT_EQ(held.load(), 1) << "a second lookup of the loud terminal started";
    EXPECT_FALSE(workers.NudgeAt()) << "nothing a sleeping worker could take: no wake-up due";
    workers.Submit({"quiet", 1, ""});
    const std::vector<ScanAnswer> quiet = NextAnswers(workers);
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].terminal, "quiet");
    release.set_value();
    std::vector<std::uint64_t> loud;
    while (loud.size() < 2)
        for (const ScanAnswer &a : NextAnswers(workers))
            loud.push_back(a.scan);
    EXPECT_EQ(loud, (std::vector<std::uint64_t>{1, 2}));
}

TEST(LookupWorkers, AHeldLookupDoesNotHoldTheOthers)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LookupWorkers workers(
        2,
        [released] {
            return LookupWorkers::Answerer([released](const ScanRequest &r) {
                if (r.code == "slow")
                    released.wait();
                return Echo(r);
            });
        },
        std::chrono::milliseconds(1));
    workers.Submit({"a", 1, "slow"});
    for (std::uint64_t i = 0; i < 50; ++i)
        workers.Submit({std::string("b").append(std::to_string(i)), i, "fast"});
    std::size_t fast = 0;
    while (fast < 50) {
        const std::vector<ScanAnswer> answers = NextAnswers(workers);
        ASSERT_FALSE(answers.empty()) << "the scans behind the held lookup were not answered";
        for (const ScanAnswer &a : answers) {
            EXPECT_NE(a.terminal, "a") << "the held lookup finished before it was released";
            ++fast;
        }
    }
    release.set_value();
    std::vector<ScanAnswer> last = NextAnswers(workers);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].terminal, "a");
}

TEST(LookupWorkers, OneAwakeWorkerTakesScanAfterScan)
{
    // Lookups that finish within the patience never run two at a time: one worker
    // takes scan after scan, the others sleep.
    std::atomic<int> running{0}, most{0};
    LookupWorkers workers(
        3,
        [&] {
            return LookupWorkers::Answerer([&](const ScanRequest &r) {
                const int now = ++running;
                for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                std::this_thread::yield();
                --running;
                return Echo(r);
            });
        },
        std::chrono::hours(1));
    // All three start awake; they go to sleep once the queue is empty.
    for (int i = 0; i < 5000 && workers.Awake() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(workers.Awake(), 0u);
    most = 0;
    for (int round = 0; round < 20; ++round) {
        for (std::uint64_t i = 0; i < 50; ++i)
            workers.Submit({std::string("a").append(std::to_string(i)), i, ""});
        std::size_t got = 0;
        while (got < 50) {
            ASSERT_TRUE(Readable(workers.Descriptor()));
            got += workers.Take().size();
        }
    }
    EXPECT_EQ(most.load(), 1) << "lookups ran side by side without need";
}

TEST(LookupWorkers, ABatchWakesOnceAtItsEndAndWorkersRestWhenTheQueueEmpties)
{
    std::atomic<int> rests{0};
    LookupWorkers workers(1, [&] { return LookupWorkers::Worker{Echo, [&] { ++rests; }}; });
    for (int i = 0; i < 5000 && workers.Awake() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(workers.Awake(), 0u);
    // A worker counts itself asleep first, then rests.
    for (int i = 0; i < 5000 && rests.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int rested = rests.load();
    EXPECT_EQ(rested, 1) << "the worker went to sleep without resting, or rested twice";

    workers.BeginBatch();
    for (std::uint64_t i = 0; i < 3; ++i)
        workers.Submit({std::string("a").append(std::to_string(i)), i, ""});
    EXPECT_EQ(workers.Awake(), 0u) << "a scan of the batch woke a worker before its end";
    EXPECT_FALSE(Readable(workers.Descriptor(), 20));
    workers.EndBatch();
    std::vector<ScanAnswer> answers;
    while (answers.size() < 3) {
        std::vector<ScanAnswer> more = NextAnswers(workers);
        ASSERT_FALSE(more.empty());
        answers.insert(answers.end(), more.begin(), more.end());
    }
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(answers[i].scan, i);
    for (int i = 0; i < 5000 && rests.load() == rested; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(rests.load(), rested + 1) << "no rest (or more than one) once the batch was answered";
}

TEST(LookupWorkers, StopsWithLookupsStillQueued)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto workers = std::make_unique<LookupWorkers>(1, [released] {
        return LookupWorkers::Answerer([released](const ScanRequest &r) {
            released.wait();
            return Echo(r);
        });
    });
    for (std::uint64_t i = 0; i < 10; ++i)
        workers->Submit({std::string("a").append(std::to_string(i)), i, ""});
    release.set_value();
    workers.reset(); // joins without answering the rest; nothing hangs
    SUCCEED();
}

} // namespace
} // namespace velqserve
