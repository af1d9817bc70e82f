#include "lookup_workers.h"

#include <algorithm>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velqserve {

LookupWorkers::LookupWorkers(unsigned threads, std::function<Answerer()> make, std::chrono::milliseconds patience)
    : LookupWorkers(
          threads,
          [make = std::move(make)] {
              return Worker{make(), {}};
          },
          patience)
{
}

LookupWorkers::LookupWorkers(unsigned threads, std::function<Worker()> make, std::chrono::milliseconds patience)
    : patience_(patience), threadsCount_(threads), awake_(threads), started_(threads)
{
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ < 0)
        return;
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this, i, make] { Run(i, make); });
}

LookupWorkers::~LookupWorkers()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
    if (eventFd_ >= 0)
        ::close(eventFd_);
}

std::optional<LookupWorkers::Time> LookupWorkers::WakeFrom() const
{
    if (waitingCount_ == 0 || awake_ == threadsCount_ || !Pickable())
        return std::nullopt; // nothing waits that a worker could take, or no one sleeps
    if (awake_ > inLookup_)
        return std::nullopt; // an awake worker will take it
    if (awake_ == 0)
        return Time::min(); // no one is awake
    // Every awake worker is in a lookup: once the latest of them has run past the
    // patience, the queue needs another worker.
    Time latest = Time::min();
    for (const auto &start : started_)
        if (start && *start > latest)
            latest = *start;
    return latest + patience_;
}

void LookupWorkers::WakeOne()
{
    ++awake_; // counted at once, so that the next scan does not wake a second one
    ++wakes_;
    wake_.notify_one();
}

bool LookupWorkers::Submit(ScanRequest request)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = waiting_.try_emplace(request.terminal, popped_ + queue_.size());
    if (!added) {
        // This terminal's earlier scan still waits: the newer one takes its place.
        queue_[static_cast<std::size_t>(it->second - popped_)].request = std::move(request);
        return true;
    }
    if (waitingCount_ >= limit_) {
        waiting_.erase(it);
        return false;
    }
    queue_.push_back({std::move(request), false});
    ++waitingCount_;
    if (batching_)
        return true;
    if (auto from = WakeFrom(); from && *from <= std::chrono::steady_clock::now())
        WakeOne();
    return true;
}

std::size_t LookupWorkers::Waiting()
{
    std::lock_guard lock(mutex_);
    return waitingCount_;
}

std::optional<std::size_t> LookupWorkers::Pickable() const
{
    // Past at most one entry per busy terminal (one per worker): short.
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        const Queued &q = queue_[i];
        if (q.taken)
            continue;
        if (std::find(underWay_.begin(), underWay_.end(), q.request.terminal) == underWay_.end())
            return i;
    }
    return std::nullopt;
}

void LookupWorkers::BeginBatch()
{
    std::lock_guard lock(mutex_);
    batching_ = true;
}

void LookupWorkers::EndBatch()
{
    {
        std::lock_guard lock(mutex_);
        batching_ = false;
    }
    Nudge();
}

std::optional<LookupWorkers::Time> LookupWorkers::NudgeAt()
{
    std::lock_guard lock(mutex_);
    return WakeFrom();
}

void LookupWorkers::Nudge()
{
    std::lock_guard lock(mutex_);
    if (auto from = WakeFrom(); from && *from <= std::chrono::steady_clock::now())
        WakeOne();
}

unsigned LookupWorkers::Awake()
{
    std::lock_guard lock(mutex_);
    return awake_;
}

std::vector<ScanAnswer> LookupWorkers::Take()
{
    std::uint64_t count = 0;
    // Cleared before the answers are taken: an answer added after this wakes the loop again.
    [[maybe_unused]] ssize_t n = ::read(eventFd_, &count, sizeof count);
    std::vector<ScanAnswer> taken;
    std::lock_guard lock(mutex_);
    taken.swap(answers_);
    return taken;
}

void LookupWorkers::Run(std::size_t index, const std::function<Worker()> &make)
{
    const Worker worker = make();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_)
            return;
        const std::optional<std::size_t> pick = Pickable();
        if (!pick) {
            // Nothing, or only lookups of terminals with one under way: the worker that
            // finishes that one takes the next itself.
            --awake_;
            if (worker.rest) {
                // Counted asleep already: a scan submitted meanwhile wakes this worker
                // (or another) as it would a sleeping one.
                lock.unlock();
                worker.rest();
                lock.lock();
            }
            // Woken by WakeOne (which counts it awake again) or at the stop.
            wake_.wait(lock, [this] { return stopping_ || wakes_ > 0; });
            if (stopping_)
                return;
            --wakes_;
            continue;
        }
        Queued &q = queue_[*pick];
        ScanRequest request = std::move(q.request);
        q.taken = true;
        --waitingCount_;
        waiting_.erase(request.terminal);
        while (!queue_.empty() && queue_.front().taken) {
            queue_.pop_front();
            ++popped_;
        }
        underWay_.push_back(request.terminal);
        ++inLookup_;
        started_[index] = std::chrono::steady_clock::now();
        lock.unlock();
        ScanAnswer result = worker.answer(request);
        lock.lock();
        underWay_.erase(std::find(underWay_.begin(), underWay_.end(), request.terminal));
        --inLookup_;
        started_[index].reset();
        const bool first = answers_.empty();
        answers_.push_back(std::move(result));
        if (first) {
            // One wake-up per batch: the loop takes all waiting answers at once.
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
        }
    }
}

} // namespace velqserve
