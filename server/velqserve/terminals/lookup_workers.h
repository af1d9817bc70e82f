// Lookups off the library's thread: scans go to a few worker threads (each with its
// own database connection), answers come back through an eventfd that the event loop
// watches beside the library's descriptor.
//
// One awake worker takes scan after scan; another is woken only when none is free and
// the lookups under way have taken longer than `patience` (a slow database), so a slow
// lookup delays its own scan only, while a loaded machine is not asked to switch
// between threads that would only take turns.  The event loop calls Nudge at NudgeAt
// for scans that wait in the queue behind such a lookup.
//
// The queue is fair and bounded: a terminal has at most one lookup waiting (a newer
// scan takes the place of its waiting one, whose answer nobody would show) and one
// under way (its next waits for it, so a terminal held by a slow lookup does not take
// every worker from the others), and past
// `limit` waiting lookups a scan is refused at once (its terminal asks for staff), so a
// loud terminal or a slow disk neither fills memory nor delays the other terminals.
#pragma once

#include "scan.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velqserve {

class LookupWorkers {
public:
    using Answerer = std::function<ScanAnswer(const ScanRequest &)>;
    using Time = std::chrono::steady_clock::time_point;

    // A worker thread's answerer, and what it does each time it finds the queue empty
    // (may be empty).
    struct Worker {
        Answerer answer;
        std::function<void()> rest;
    };

    // `make` runs once on each worker thread and gives it its answerer.
    LookupWorkers(unsigned threads, std::function<Worker()> make,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(5));
    LookupWorkers(unsigned threads, std::function<Answerer()> make,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(5));
    ~LookupWorkers(); // finishes the lookups under way, drops the queue, joins
    LookupWorkers(const LookupWorkers &) = delete;
    LookupWorkers &operator=(const LookupWorkers &) = delete;

    // False when `limit` lookups wait already (nothing queued then).
    bool Submit(ScanRequest request);
    void SetLimit(std::size_t limit) { limit_ = limit; }
    // Lookups waiting (not under way).
    std::size_t Waiting();
    // Around one round of the event loop: the scans submitted meanwhile wake a sleeping
    // worker once, at the end, not one wake-up (and on a busy core one switch of
    // threads) per scan.
    void BeginBatch();
    void EndBatch();
    // When a queued scan will have waited long enough behind slow lookups for another
    // worker to be woken (then call Nudge), or nullopt.
    std::optional<Time> NudgeAt();
    void Nudge();

    // Readable while answers wait to be taken.
    int Descriptor() const { return eventFd_; }
    // The answers ready so far, in the order they were finished; clears the descriptor.
    std::vector<ScanAnswer> Take();
    bool Valid() const { return eventFd_ >= 0; }
    // Workers not asleep (for tests and figures).
    unsigned Awake();

private:
    void Run(std::size_t index, const std::function<Worker()> &make);
    // With the mutex held: a sleeping worker is needed now / from when on.
    std::optional<Time> WakeFrom() const;
    void WakeOne();

    int eventFd_ = -1;
    std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Taken entries stay as holes until they reach the front (positions stay valid).
    struct Queued {
        ScanRequest request;
        bool taken = false;
    };
    std::deque<Queued> queue_;
    std::size_t waitingCount_ = 0; // entries not taken
    // Per terminal: the position of its waiting lookup (queue_[position - popped_]).
    std::unordered_map<std::string, std::uint64_t> waiting_;
    std::uint64_t popped_ = 0;
    std::vector<std::string> underWay_; // terminals with a lookup under way (one per worker)
    // With the mutex held: the first waiting lookup whose terminal has none under way.
    std::optional<std::size_t> Pickable() const;
    std::size_t limit_ = 10000;
    std::vector<ScanAnswer> answers_;
    bool stopping_ = false;
    bool batching_ = false;
    unsigned threadsCount_ = 0;
    unsigned awake_ = 0; // workers not blocked in wait (woken ones included)
    unsigned wakes_ = 0; // wake-ups handed out and not yet taken (spurious ones pass by)
    unsigned inLookup_ = 0;
    std::vector<std::optional<Time>> started_; // per worker: when its lookup began
    std::vector<std::thread> threads_;
};

} // namespace velqserve
