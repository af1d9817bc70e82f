// The server's refreshes of the central list's copy: on a thread of their own (libpq
// blocks), at start, then a cheap look at the central changes every few seconds (the
// whole list only now and then, as a safety net), or the whole list on an interval
// when the central list numbers no changes; sooner again after a failure.  A warning
// is logged once when the copy grows older than the configured age, and a line when it
// is fresh again.  The decisions are in CopySchedule (no thread, no clock) for the tests.
#pragma once

#include "central_copy.h"
#include "config.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velqserve {

// When to refresh next and whether to warn about the copy's age.
class CopySchedule {
public:
    using Time = std::chrono::system_clock::time_point;
    explicit CopySchedule(const CentralConfig &central) : central_(central) {}

    // Whether the central list numbers its changes (until a whole copy says otherwise).
    void SetChangeLog(bool has) { changeLog_ = has; }
    // Looking at the changes every few seconds, or copying the whole list on an interval.
    bool Checks() const { return changeLog_ && central_.checkEvery.count() > 0; }
    // After an attempt: the time of the next one.
    Time NextAttempt(Time now, bool succeeded) const
    {
        if (Checks())
            return now + (succeeded ? central_.checkEvery : central_.retryAfter);
        return now + (succeeded ? central_.refreshEvery : std::min(central_.retryAfter, central_.refreshEvery));
    }
    // After a whole copy: when the next one is due (with checks, the safety net).
    Time NextFull(Time now) const { return now + (Checks() ? central_.fullCopyEvery : central_.refreshEvery); }
    // How often the age is looked at between attempts.
    std::chrono::seconds CheckEvery() const
    {
        return std::clamp(std::chrono::duration_cast<std::chrono::seconds>(central_.warnAge / 4),
                          std::chrono::seconds(1), std::chrono::seconds(30));
    }
    enum class AgeNews { None, TooOld, FreshAgain };
    // The copy refreshed at `refreshed` (never: since `started`): news once per change.
    AgeNews CheckAge(Time now, std::optional<Time> refreshed, Time started)
    {
        const bool old = now - refreshed.value_or(started) > central_.warnAge;
        if (old == warned_)
            return AgeNews::None;
        warned_ = old;
        return old ? AgeNews::TooOld : AgeNews::FreshAgain;
    }

private:
    CentralConfig central_;
    bool warned_ = false;
    bool changeLog_ = true;
};

class CopyRefresher {
public:
    using Sync = std::function<SyncResult(SyncMode)>;
    struct State {
        std::optional<std::chrono::system_clock::time_point> lastAttempt, lastSuccess;
        std::string lastError; // of the latest attempt; empty when it succeeded
        std::uint64_t refreshes = 0, failures = 0, fullCopies = 0;
        std::int64_t rows = 0;
    };

    // `first_at_start`: refresh at once (else after one interval).  `cancel` stops a
    // running sync (from the destructor: a stalled central server does not hang a stop).
    CopyRefresher(CentralConfig central, std::filesystem::path copy, Sync sync, std::function<void()> cancel,
                  bool firstAtStart);
    ~CopyRefresher();
    CopyRefresher(const CopyRefresher &) = delete;
    CopyRefresher &operator=(const CopyRefresher &) = delete;

    void RefreshNow(SyncMode mode = SyncMode::Changes);
    State Snapshot() const;

    // Logs one attempt's outcome; used at start too.  `hasCopy`: a copy was ever made;
    // `repeated`: the same failure as the last attempt's (not logged again).
    static void LogResult(const SyncResult &result, const std::string &source, double seconds, bool hasCopy = true,
                          bool repeated = false);

private:
    void Run(bool firstAtStart);

    CentralConfig central_;
    std::filesystem::path copy_;
    Sync sync_;
    std::function<void()> cancel_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false, asked_ = false, askedFull_ = false;
    State state_;
    std::thread thread_;
};

} // namespace velqserve
