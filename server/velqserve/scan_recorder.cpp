#include "scan_recorder.h"

#include "log.h"

#include <iterator>

namespace velqserve {

ScanRecorder::ScanRecorder(std::filesystem::path database, std::chrono::milliseconds every, int busyTimeoutMs)
    : database_(std::move(database)), every_(every), busyTimeoutMs_(busyTimeoutMs)
{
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
    std::lock_guard lock(mutex_);
    if (waiting_.size() >= kMaxWaiting) {
        ++dropped_;
        return;
    }
    waiting_.push_back(std::move(event));
}

bool ScanRecorder::Flush()
{
    std::lock_guard write(writeMutex_);
    std::vector<ScanEvent> batch;
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        batch.swap(waiting_);
        std::swap(dropped, dropped_);
    }
    if (dropped > 0)
        Log(LogLevel::Warning, "reports: " + std::to_string(dropped) + " scans not counted (the database is behind)");
    if (batch.empty())
        return true;
    std::string error;
    if (!report_)
        report_ = ScanReport::Open(database_, true, error, busyTimeoutMs_);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (report_ && report_->Record(batch, now, error)) {
        failedBefore_ = false;
        return true;
    }
    report_.reset();    // opened again next time
    if (!failedBefore_) // said once per spell of failures, not every few seconds
        Log(LogLevel::Warning, "reports: " + std::to_string(batch.size()) + " scans not written yet: " + error);
    failedBefore_ = true;
    // Kept for the next batch (an import holds the file for seconds), within the bound.
    std::lock_guard lock(mutex_);
    if (batch.size() + waiting_.size() > kMaxWaiting) {
        dropped_ += batch.size();
        return false;
    }
    batch.insert(batch.end(), std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.swap(batch);
    return false;
}

void ScanRecorder::Run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, every_, [this] { return stopping_; });
        if (stopping_)
            break;
        lock.unlock();
        Flush();
        lock.lock();
    }
}

} // namespace velqserve
