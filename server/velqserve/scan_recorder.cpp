#include "scan_recorder.h"

#include "log.h"

namespace velqserve {

namespace {

// Room for a batch at the mark and the scans that come while the thread wakes.
constexpr std::size_t kBufferBytes = ScanRecorder::kWriteAtBytes + ScanRecorder::kWriteAtBytes / 4;

} // namespace

ScanRecorder::ScanRecorder(std::filesystem::path database, std::chrono::milliseconds every, int busyTimeoutMs)
    : database_(std::move(database)), every_(every), busyTimeoutMs_(busyTimeoutMs)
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

void ScanRecorder::Add(ScanEvent event)
{
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.Size() >= kMaxWaiting) {
            ++dropped_;
            return;
        }
        const bool below = waiting_.Bytes() < kWriteAtBytes;
        waiting_.Add(event);
        // Once, as the batch grows past the mark: a batch kept after a failed write is
        // past it already and waits for the next period.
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
        std::swap(dropped, dropped_);
        writeSoon_ = false;
    }
    if (dropped > 0)
        Log(LogLevel::Warning, "reports: " + std::to_string(dropped) + " scans not counted (the database is behind)");
    if (batch.Empty())
        return true;
    std::string error;
    if (!report_)
        report_ = ScanReport::Open(database_, true, error, busyTimeoutMs_);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (report_ && report_->Record(batch, now, error)) {
        failedBefore_ = false;
        // The buffer serves the next batch; one grown while the file refused (up to
        // kMaxWaiting scans) is given back.
        batch.Clear();
        if (batch.Capacity() > 2 * kBufferBytes) {
            batch = ScanBatch();
            batch.Reserve(kBufferBytes);
        }
        return true;
    }
    report_.reset();    // opened again next time
    if (!failedBefore_) // said once per spell of failures, not every few seconds
        Log(LogLevel::Warning, "reports: " + std::to_string(batch.Size()) + " scans not written yet: " + error);
    failedBefore_ = true;
    // Kept for the next batch (an import holds the file for seconds), within the bound.
    std::lock_guard lock(mutex_);
    if (batch.Size() + waiting_.Size() > kMaxWaiting) {
        dropped_ += batch.Size();
        batch.Clear();
        return false;
    }
    batch.Append(waiting_); // the older scans first
    waiting_.Swap(batch);
    batch.Clear();
    return false;
}

void ScanRecorder::Run()
{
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
