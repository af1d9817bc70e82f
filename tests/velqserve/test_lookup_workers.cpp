// The hand-off between the lookup threads and the event loop: answers come back through
// the descriptor, a held lookup does not hold the others, every answer is taken once.
#include "lookup_workers.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <future>
#include <set>

namespace velqserve {
namespace {

// Waits until the descriptor is readable (a bounded wait: a hand-off that never
// comes fails the test instead of hanging it).
bool Readable(int fd, int timeout_ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
}

ScanAnswer Echo(const ScanRequest &r) {
    ScanAnswer a;
    a.terminal = r.terminal;
    a.scan = r.scan;
    a.text = "answer " + r.code;
    return a;
}

TEST(LookupWorkers, AnswersComeBackThroughTheDescriptor) {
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

TEST(LookupWorkers, EveryAnswerOnceUnderLoad) {
    std::atomic<int> made{0};
    LookupWorkers workers(4, [&] {
        ++made;
        return LookupWorkers::Answerer(Echo);
    });
    constexpr int kScans = 20000;
    for (int i = 0; i < kScans; ++i) workers.Submit({"t" + std::to_string(i % 100), static_cast<std::uint64_t>(i), ""});
    std::set<std::uint64_t> seen;
    while (seen.size() < kScans) {
        ASSERT_TRUE(Readable(workers.Descriptor())) << seen.size() << " answers came back";
        for (const ScanAnswer &a : workers.Take()) EXPECT_TRUE(seen.insert(a.scan).second) << "answer twice: " << a.scan;
    }
    EXPECT_EQ(made.load(), 4) << "one answerer (one connection) per thread";
}

TEST(LookupWorkers, AHeldLookupDoesNotHoldTheOthers) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LookupWorkers workers(2, [released] {
        return LookupWorkers::Answerer([released](const ScanRequest &r) {
            if (r.code == "slow") released.wait();
            return Echo(r);
        });
    });
    workers.Submit({"a", 1, "slow"});
    for (std::uint64_t i = 0; i < 50; ++i) workers.Submit({"b", i, "fast"});
    std::size_t fast = 0;
    while (fast < 50) {
        ASSERT_TRUE(Readable(workers.Descriptor()));
        for (const ScanAnswer &a : workers.Take()) {
            EXPECT_EQ(a.terminal, "b") << "the held lookup finished before it was released";
            ++fast;
        }
    }
    release.set_value();
    ASSERT_TRUE(Readable(workers.Descriptor()));
    std::vector<ScanAnswer> last = workers.Take();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].terminal, "a");
}

TEST(LookupWorkers, StopsWithLookupsStillQueued) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto workers = std::make_unique<LookupWorkers>(1, [released] {
        return LookupWorkers::Answerer([released](const ScanRequest &r) {
            released.wait();
            return Echo(r);
        });
    });
    for (std::uint64_t i = 0; i < 10; ++i) workers->Submit({"a", i, ""});
    release.set_value();
    workers.reset();  // joins without answering the rest; nothing hangs
    SUCCEED();
}

}  // namespace
}  // namespace velqserve
