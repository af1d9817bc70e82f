#include "scan_recorder.h"

#include "log.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace velqserve {

namespace {

// Room for a batch at the mark and the scans that come while the thread wakes.
constexpr std::size_t kBufferBytes = ScanRecorder::kWriteAtBytes + ScanRecorder::kWriteAtBytes / 4;
// Scans not counted are said at most this often, with their number since the last time.
constexpr auto kDroppedLogEvery = std::chrono::minutes(1);

std::uint64_t Scans(std::span<const ScanTally> rows)
{
    return std::accumulate(rows.begin(), rows.end(), std::uint64_t{0},
                           [](std::uint64_t n, const ScanTally &r) { return n + static_cast<std::uint64_t>(r.count); });
}

// The calling thread (not the process) at the lowest priority; false where it cannot.
bool LowestPriority()
{
#if defined(__linux__)
    // With a thread's id, PRIO_PROCESS means that thread alone on Linux.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0;
#else
    return false;
#endif
}

} // namespace

ScanRecorder::ScanRecorder(std::filesystem::path database, std::chrono::milliseconds every, int busyTimeoutMs,
                           DroppedHook dropped)
    : database_(std::move(database)), every_(every), busyTimeoutMs_(busyTimeoutMs), droppedHook_(std::move(dropped))
{
    waiting_.Reserve(kBufferBytes);
    writing_.Reserve(kBufferBytes);
    if (every_.count() > 0)
        thread_ = std::thread([this] { Run(); });
}

ScanRecorder::~ScanRecorder()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    Flush();
}

void ScanRecorder::Drop(std::uint64_t scans)
{
    dropped_ += scans;
    if (droppedHook_)
        droppedHook_(scans);
}

void ScanRecorder::Add(ScanEvent event)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.Size() + keptRows_ >= kMaxWaiting) {
            Drop(1);
            return;
        }
        const bool below = waiting_.Bytes() < kWriteAtBytes;
        waiting_.Add(event);
        // Once, as the batch grows past the mark.
        if (below && waiting_.Bytes() >= kWriteAtBytes && every_.count() > 0) {
            writeSoon_ = true;
            wake = true;
        }
    }
    if (wake)
        wake_.notify_all();
}

bool ScanRecorder::Flush()
{
    std::lock_guard write(writeMutex_);
    ScanBatch &batch = writing_; // empty, with the buffer of an earlier batch
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        batch.Swap(waiting_);
        writeSoon_ = false;
        const auto now = std::chrono::steady_clock::now();
        if (dropped_ > 0 && (!droppedLogged_ || now - *droppedLogged_ >= kDroppedLogEvery)) {
            std::swap(dropped, dropped_);
            droppedLogged_ = now;
        }
    }
    if (dropped > 0)
        Log(LogLevel::Warning,
            "reports: " + std::to_string(dropped) + " scans not counted (the reports' writing is behind the scans)");
    if (batch.Empty() && kept_.empty())
        return true;
    std::vector<ScanTally> rows = Tally(batch);
    batch.Clear();
    if (batch.Capacity() > 2 * kBufferBytes) { // grown while the file refused: given back
        batch = ScanBatch();
        batch.Reserve(kBufferBytes);
    }
    if (!kept_.empty())
        rows = MergeTallies(std::move(kept_), std::move(rows));
    kept_.clear();

    std::string error;
    if (!report_)
        report_ = ScanReport::Open(database_, true, error, busyTimeoutMs_);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::span<const ScanTally> all(rows);
    std::size_t written = 0;
    bool ok = report_ != nullptr;
    while (ok && written < rows.size()) {
        const std::size_t n = std::min(kRowsPerTransaction, rows.size() - written);
        ok = report_->Record(all.subspan(written, n), now, written + n == rows.size(), error);
        if (ok)
            written += n;
    }
    if (ok) {
        failedBefore_ = false;
        std::lock_guard lock(mutex_);
        keptRows_ = 0;
        return true;
    }
    report_.reset(); // opened again next time
    const std::span<const ScanTally> left = all.subspan(written);
    if (!failedBefore_) // said once per spell of failures, not every few seconds
        Log(LogLevel::Warning, "reports: " + std::to_string(Scans(left)) + " scans not written yet: " + error);
    failedBefore_ = true;
    // Kept for the next batch (an import holds the file for seconds), within the bound.
    std::lock_guard lock(mutex_);
    if (left.size() + waiting_.Size() > kMaxWaiting) {
        Drop(Scans(left));
        keptRows_ = 0;
        return false;
    }
    kept_.assign(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(written)),
                 std::make_move_iterator(rows.end()));
    keptRows_ = kept_.size();
    return false;
}

void ScanRecorder::Run()
{
    // Answers come first (see the header); without it the thread runs as any other.
    if (!LowestPriority())
        Log(LogLevel::Debug, "reports: the writing thread keeps the normal priority");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, every_, [this] { return stopping_ || writeSoon_; });
        if (stopping_)
            break;
        lock.unlock();
        Flush();
        lock.lock();
    }
}

} // namespace velqserve
