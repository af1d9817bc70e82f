// Scans on their way into the reports (scan_report.h) without a database write on the
// event loop's thread: Add only appends to memory; a thread of its own writes what
// gathered in one transaction every few seconds (sooner when that much is waiting), and
// the rest when it stops.
#pragma once

#include "scan_report.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

namespace velqserve {

class ScanRecorder {
public:
    // Scans gathered at most (a stalled disk does not fill memory): more are dropped and
    // counted in the log.
    static constexpr std::size_t kMaxWaiting = 100000;
    // Packed scans (ScanBatch: 40 to 60 bytes each) that wake the thread before its time:
    // at tens of thousands of scans a second a batch stays about this big, and two buffers
    // of it (one gathering, one being written) are all the memory the scans take.
    static constexpr std::size_t kWriteAtBytes = 1024 * 1024;

    // `every`: how often the thread writes; zero: no thread (Flush by hand, for tests).
    // `busyTimeoutMs`: how long a batch waits for the file's write lock.
    ScanRecorder(std::filesystem::path database, std::chrono::milliseconds every, int busyTimeoutMs = 2000);
    ~ScanRecorder(); // writes what waits
    ScanRecorder(const ScanRecorder &) = delete;
    ScanRecorder &operator=(const ScanRecorder &) = delete;

    void Add(ScanEvent event);
    // Writes what gathered so far (on the caller's thread); false when the database failed
    // (logged once; the scans wait for the next batch, within kMaxWaiting).
    bool Flush();

private:
    void Run();

    std::filesystem::path database_;
    std::chrono::milliseconds every_;
    int busyTimeoutMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    ScanBatch waiting_;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    bool writeSoon_ = false; // waiting_ reached kWriteAtBytes
    std::mutex writeMutex_;  // one writer: the thread, a hand Flush or the last one
    ScanBatch writing_;      // under writeMutex_: the batch being written, its buffer kept
    std::unique_ptr<ScanReport> report_;
    bool failedBefore_ = false;
    std::thread thread_;
};

} // namespace velqserve
