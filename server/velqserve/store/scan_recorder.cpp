#include "scan_recorder.h"

#include "log.h"

#include <algorithm>
#include <numeric>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

namespace velqserve {

namespace {

// Room for the most that waits (Add's bound), so that neither buffer grows but by the
// last scan that crossed it.
constexpr std::size_t kBufferBytes = ScanRecorder::kMaxWaitingBytes;
// Scans not counted are said at most this often, with their number since the last time.
constexpr auto kDroppedLogEvery = std::chrono::minutes(1);

std::uint64_t Scans(std::span<const ScanTally> rows)
{
    return std::accumulate(rows.begin(), rows.end(), std::uint64_t{0},
                           [](std::uint64_t n, const ScanTally &r) { return n + static_cast<std::uint64_t>(r.count); });
}

// The calling thread (not the process) in the idle class: it runs only when nothing
// else on its processor wants to, and a waking thread of any other class takes the
// processor from it at once (a lower nice value alone shares the processor, and lets the
// thread run out its time slice of milliseconds before the event loop gets it back).
bool IdleClass()
{
#if defined(__linux__)
    const sched_param none{};
    // With a thread's id, that thread alone on Linux.
    return ::sched_setscheduler(::gettid(), SCHED_IDLE, &none) == 0;
#else
    return false;
#endif
}

} // namespace

ScanRecorder::ScanRecorder(std::filesystem::path reports, std::chrono::milliseconds every, int busyTimeoutMs,
                           DroppedHook dropped, std::filesystem::path moveFrom)
    : database_(std::move(reports)), every_(every), busyTimeoutMs_(busyTimeoutMs), droppedHook_(std::move(dropped)),
      moveFrom_(std::move(moveFrom))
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
        if (waiting_.Bytes() + keptBytes_ >= kMaxWaitingBytes) {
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

void ScanRecorder::Keep(std::span<const ScanTally> left)
{
    std::size_t bytes = 0;
    for (const ScanTally &row : left)
        bytes += row.code.size() + row.text.size();
    // A buffer of its own, whole before the views into it are made (and `left` may
    // point into the old one).
    std::vector<char> text;
    text.reserve(bytes);
    std::vector<ScanTally> rows(left.begin(), left.end());
    auto copy = [&text](std::string_view s) {
        const std::size_t at = text.size();
        text.insert(text.end(), s.begin(), s.end());
        return std::string_view(text.data() + at, s.size());
    };
    for (ScanTally &row : rows) {
        row.code = copy(row.code);
        row.text = copy(row.text);
    }
    kept_ = std::move(rows);
    keptText_ = std::move(text);
    std::lock_guard lock(mutex_);
    keptBytes_ = keptText_.size() + kept_.size() * sizeof(ScanTally);
}

bool ScanRecorder::WriteKept(std::int64_t now, std::string &error)
{
    const std::span<const ScanTally> all(kept_);
    for (std::size_t written = 0; written < all.size();) {
        const std::size_t n = std::min(kRowsPerTransaction, all.size() - written);
        if (!report_->Record(all.subspan(written, n), now, false, error)) {
            Keep(all.subspan(written));
            return false;
        }
        written += n;
    }
    kept_.clear();
    keptText_ = {};
    std::lock_guard lock(mutex_);
    keptBytes_ = 0;
    return true;
}

bool ScanRecorder::WriteBatch(std::int64_t now, std::string &error)
{
    TallyReader reader(writing_);
    bool more = reader.Next(kRowsPerTransaction, rows_);
    while (more) {
        std::vector<ScanTally> next;
        // The next rows first: the last transaction prunes.
        next.reserve(kRowsPerTransaction);
        more = reader.Next(kRowsPerTransaction, next);
        if (!report_->Record(rows_, now, !more, error)) {
            std::vector<ScanTally> left = std::move(rows_);
            left.insert(left.end(), next.begin(), next.end());
            for (std::vector<ScanTally> rest; reader.Next(kRowsPerTransaction, rest);)
                left.insert(left.end(), rest.begin(), rest.end());
            Keep(left);
            rows_.clear();
            return false;
        }
        rows_.swap(next);
    }
    return true;
}

bool ScanRecorder::OpenReport(std::string &error)
{
    if (!report_)
        report_ = ScanReport::Open(database_, true, error, busyTimeoutMs_);
    if (!report_)
        return false;
    if (!moveFrom_.empty()) {
        // Tried again at each batch until it is done (an import may hold the list).
        std::string moveError;
        if (report_->MoveFrom(moveFrom_, moveError)) {
            moveFrom_.clear();
        } else if (!moveFailedBefore_) {
            Log(LogLevel::Warning, "reports: the reports of an earlier version are not moved yet: " + moveError);
            moveFailedBefore_ = true;
        }
    }
    return true;
}

bool ScanRecorder::Flush()
{
    std::lock_guard write(writeMutex_);
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        writing_.Swap(waiting_); // writing_ was empty, with the buffer of an earlier batch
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
    std::string error;
    if (writing_.Empty() && kept_.empty()) {
        if (report_ && !moveFrom_.empty())
            OpenReport(error); // the move, again
        return true;
    }
    OpenReport(error);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The kept rows are older than the batch: written first, so that a later scan's name
    // or terminal wins.
    const bool keptWritten = report_ && WriteKept(now, error);
    bool ok = keptWritten && WriteBatch(now, error);
    std::uint64_t left = Scans(kept_);
    if (!keptWritten)
        left += writing_.Size();
    if (ok) {
        failedBefore_ = false;
    } else {
        report_.reset();    // opened again next time
        if (!failedBefore_) // said once per spell of failures, not every few seconds
            Log(LogLevel::Warning, "reports: " + std::to_string(left) + " scans not written yet: " + error);
        failedBefore_ = true;
    }
    std::lock_guard lock(mutex_);
    if (!keptWritten) {
        // The batch waits whole for the next time, before the scans that came since.
        if (writing_.Bytes() + waiting_.Bytes() + keptBytes_ > kMaxWaitingBytes) {
            Drop(writing_.Size());
        } else {
            writing_.Append(waiting_);
            waiting_.Swap(writing_);
        }
    } else if (!ok && waiting_.Bytes() + keptBytes_ > kMaxWaitingBytes) {
        Drop(Scans(kept_));
        kept_.clear();
        keptText_ = {};
        keptBytes_ = 0;
    }
    writing_.Clear();
    return ok;
}

void ScanRecorder::Run()
{
    // Answers come first (see the header); without it the thread runs as any other.
    if (!IdleClass())
        Log(LogLevel::Debug, "reports: the writing thread keeps the normal scheduling class");
    {
        // The file made, and an earlier version's reports moved, at the start.
        std::lock_guard write(writeMutex_);
        std::string error;
        if (!OpenReport(error)) {
            Log(LogLevel::Warning, "reports: " + error);
            failedBefore_ = true;
        }
    }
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
