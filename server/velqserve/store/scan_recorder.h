// Scans on their way into the reports (scan_report.h) without a database write on the
// event loop's thread: Add only appends to memory; a thread of its own writes what
// gathered every few seconds (sooner when that much is waiting), and the rest when it
// stops.  A batch is merged into rows first (ScanTally) and written in transactions of
// at most kRowsPerTransaction rows, so that the file's write lock is never held for long
// (`velqserve report` and the web page read the same file).
//
// Answers come first: the thread runs in the idle scheduling class (SCHED_IDLE), so that
// on a busy processor it takes only the time the event loop and the lookups leave.  When
// that is not enough, scans past kMaxWaitingBytes are not counted (logged), and terminals
// are answered as fast as without the reports.
#pragma once

#include "scan_report.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace velqserve {

class ScanRecorder {
public:
    // Packed scans (ScanBatch: 40 to 60 bytes each) that wake the thread before its time:
    // at tens of thousands of scans a second a batch stays about this big, and two buffers
    // of it (one gathering, one being written) are all the memory the scans take.
    static constexpr std::size_t kWriteAtBytes = 1024 * 1024;
    // Scans waiting and rows kept from a failed write, at most (a stalled disk or a busy
    // processor does not fill memory): about 30,000 scans, minutes of a store's scans.
    // More are not counted (logged, and told to the hook).
    static constexpr std::size_t kMaxWaitingBytes = kWriteAtBytes + kWriteAtBytes / 2;
    // Rows per transaction: a few milliseconds of writing.
    static constexpr std::size_t kRowsPerTransaction = 500;

    // Told the number of scans not counted, as they are dropped (from any thread).
    using DroppedHook = std::function<void(std::uint64_t)>;

    // `reports`: the reports' file (made when missing).  `every`: how often the thread
    // writes; zero: no thread (Flush by hand, for tests).  `busyTimeoutMs`: how long a
    // batch waits for the file's write lock.  `moveFrom`: a price list whose file may hold
    // the reports of an earlier version, moved into `reports` first.
    ScanRecorder(std::filesystem::path reports, std::chrono::milliseconds every, int busyTimeoutMs = 2000,
                 DroppedHook dropped = {}, std::filesystem::path moveFrom = {});
    ~ScanRecorder(); // writes what waits
    ScanRecorder(const ScanRecorder &) = delete;
    ScanRecorder &operator=(const ScanRecorder &) = delete;

    void Add(ScanEvent event);
    // Writes what gathered so far (on the caller's thread); false when the database failed
    // (logged once; what was not written waits for the next batch, within kMaxWaitingBytes).
    bool Flush();

private:
    void Run();
    void Drop(std::uint64_t scans); // under mutex_
    // The kept rows, then the rows of writing_, kRowsPerTransaction at a time; on a
    // failure, what is left of them stays in kept_ (the batch's rows: copied there).
    bool WriteKept(std::int64_t now, std::string &error);
    bool WriteBatch(std::int64_t now, std::string &error);
    void Keep(std::span<const ScanTally> left); // under writeMutex_
    bool OpenReport(std::string &error);        // under writeMutex_

    std::filesystem::path database_;
    std::chrono::milliseconds every_;
    int busyTimeoutMs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    ScanBatch waiting_;
    std::size_t keptBytes_ = 0; // of kept_ and keptText_, for Add's bound
    std::uint64_t dropped_ = 0; // since the last log line of them
    std::optional<std::chrono::steady_clock::time_point> droppedLogged_;
    DroppedHook droppedHook_;
    bool stopping_ = false;
    bool writeSoon_ = false; // waiting_ reached kWriteAtBytes
    std::mutex writeMutex_;  // one writer: the thread, a hand Flush or the last one
    ScanBatch writing_;      // under writeMutex_: the batch being written, its buffer kept
    // Under writeMutex_: rows a failed write left (older than any waiting scan), their
    // texts in keptText_; and the rows of one transaction.
    std::vector<ScanTally> kept_;
    std::vector<char> keptText_;
    std::vector<ScanTally> rows_;
    std::unique_ptr<ScanReport> report_;
    std::filesystem::path moveFrom_; // emptied once moved
    bool moveFailedBefore_ = false;
    bool failedBefore_ = false;
    std::thread thread_;
};

} // namespace velqserve
