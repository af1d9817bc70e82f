/*
 * Answers scan requests on a pool of threads and hands the results back to an event loop. Submit
 * queues a request, a worker answers it with the mutex released, and Take collects the waiting
 * answers once the eventfd signals. With several workers, answers can come back in another order
 * than the requests.
 */
#include "lookup_workers.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velqserve {

LookupWorkers::LookupWorkers(unsigned threads, std::function<Answerer()> make) {
    // Non-blocking, so Take returns at once even when nothing was signalled.
    event_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_fd_ < 0) return;
    // Each thread calls make itself and so works with the answerer it was given.
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, make] { Run(make); });
}

LookupWorkers::~LookupWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Requests still queued are dropped, but one being answered is finished; the descriptor is
    // closed after the joins because workers write to it.
    for (std::thread &t : threads_) t.join();
    if (event_fd_ >= 0) ::close(event_fd_);
}

void LookupWorkers::Submit(ScanRequest request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
}

std::vector<ScanAnswer> LookupWorkers::Take() {
    std::uint64_t count = 0;
    // Cleared before the answers are taken: an answer added after this wakes the loop again.
    [[maybe_unused]] ssize_t n = ::read(event_fd_, &count, sizeof count);
    std::vector<ScanAnswer> taken;
    std::lock_guard lock(mutex_);
    taken.swap(answers_);
    return taken;
}

void LookupWorkers::Run(const std::function<Answerer()> &make) {
    const Answerer answer = make();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        ScanRequest request = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        ScanAnswer result = answer(request);
        lock.lock();
        const bool first = answers_.empty();
        answers_.push_back(std::move(result));
        if (first) {
            // One wake-up per batch: the loop takes all waiting answers at once.
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(event_fd_, &one, sizeof one);
        }
    }
}

}  // namespace velqserve
