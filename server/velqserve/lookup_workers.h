// Lookups off the library's thread: scans go to a few worker threads (each with its
// own database connection), answers come back through an eventfd that the event loop
// watches beside the library's descriptor.  A slow lookup holds one worker; the others
// go on answering.
#pragma once

#include "scan.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velqserve {

class LookupWorkers {
public:
    using Answerer = std::function<ScanAnswer(const ScanRequest &)>;
    // `make` runs once on each worker thread and gives it its answerer.
    LookupWorkers(unsigned threads, std::function<Answerer()> make);
    ~LookupWorkers();  // finishes the lookup under way, drops the queue, joins
    LookupWorkers(const LookupWorkers &) = delete;
    LookupWorkers &operator=(const LookupWorkers &) = delete;

    void Submit(ScanRequest request);
    // Readable while answers wait to be taken.
    int Descriptor() const { return event_fd_; }
    // The answers ready so far, in the order they were finished; clears the descriptor.
    std::vector<ScanAnswer> Take();
    bool Valid() const { return event_fd_ >= 0; }

private:
    void Run(const std::function<Answerer()> &make);

    int event_fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<ScanRequest> queue_;
    std::vector<ScanAnswer> answers_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace velqserve
