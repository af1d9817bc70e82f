/*
 * Keeps a local copy of a central price list fresh from one background thread, whose loop waits,
 * runs the sync callback when an attempt is due or asked for, records the outcome and then checks
 * the copy's age. RefreshNow, Snapshot and the destructor reach that loop from other threads
 * through flags and a state record guarded by one mutex. The loop gives up the mutex while it
 * syncs, reads the copy or logs, so callers are not held up by a slow refresh.
 */
#include "copy_refresher.h"

#include "log.h"

#include <cstdio>

namespace velqserve {

namespace {

// Shows the two largest units and cuts off the rest: 90061 s gives "1 d 1 h", the last 61 s being
// dropped.
std::string Age(std::chrono::seconds age)
{
    const long long s = age.count();
    char text[64];
    if (s >= 86400)
        std::snprintf(text, sizeof text, "%lld d %lld h", s / 86400, s % 86400 / 3600);
    else if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld h %lld min", s / 3600, s % 3600 / 60);
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%lld min %lld s", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld s", s);
    return text;
}

} // namespace

CopyRefresher::CopyRefresher(CentralConfig central, std::filesystem::path copy, Sync sync, bool firstAtStart)
    : central_(std::move(central)), copy_(std::move(copy)), sync_(std::move(sync))
{
    // Started in the body, once the initialisers have filled the members that Run reads.
    thread_ = std::thread([this, firstAtStart] { Run(firstAtStart); });
}

CopyRefresher::~CopyRefresher()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the loop cannot test its condition, miss the notify and then
        // sleep on.
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits for a sync in progress to end, since the loop looks at stopping_ only when it waits.
    thread_.join();
}

void CopyRefresher::RefreshNow()
{
    {
        std::lock_guard lock(mutex_);
        // A flag and not a count: several requests before the loop wakes give one refresh.
        asked_ = true;
    }
    wake_.notify_all();
}

CopyRefresher::State CopyRefresher::Snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void CopyRefresher::LogResult(const SyncResult &result, const std::string &source, double seconds)
{
    for (const std::string &skipped : result.skipped)
        Log(LogLevel::Warning, "central list: skipped " + skipped);
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    if (result.ok)
        Log(LogLevel::Info,
            "price list copy refreshed from " + source + ": " + std::to_string(result.rows) + " products in " + took);
    else
        Log(LogLevel::Error, "price list copy not refreshed, the last good copy stays in use: " + result.error);
}

void CopyRefresher::Run(bool firstAtStart)
{
    using SysClock = std::chrono::system_clock;
    using Steady = std::chrono::steady_clock;
    CopySchedule schedule(central_);
    const SysClock::time_point started = SysClock::now();
    // Attempts are timed by the steady clock: a wall clock set back does not stop them.
    auto after = [&](bool succeeded) {
        const SysClock::time_point now = SysClock::now();
        // The schedule answers in wall-clock time, so only the distance from now is carried over:
        // an attempt due in 300 s becomes steady now plus 300 s.
        return Steady::now() + (schedule.NextAttempt(now, succeeded) - now);
    };
    // Without a refresh at start, the first attempt is timed as if one had just succeeded.
    Steady::time_point next = firstAtStart ? Steady::now() : after(true);
    const std::string source = RedactUrl(central_.url);
    std::unique_lock lock(mutex_);
    for (;;) {
        const Steady::time_point check = Steady::now() + schedule.CheckEvery();
        // Sleeps until the attempt or the age check, whichever comes first; at a mere check time
        // the condition is still false and the loop falls through to the age check.
        wake_.wait_until(lock, std::min(next, check), [&] { return stopping_ || asked_ || Steady::now() >= next; });
        if (stopping_)
            return;
        if (asked_ || Steady::now() >= next) {
            // Cleared before the sync, so a request made while it runs stays set and brings
            // another one straight after.
            asked_ = false;
            lock.unlock();
            const auto began = Steady::now();
            SyncResult result = sync_();
            LogResult(result, source, std::chrono::duration<double>(Steady::now() - began).count());
            lock.lock();
            const SysClock::time_point done = SysClock::now();
            state_.lastAttempt = done;
            if (result.ok) {
                state_.lastSuccess = done;
                state_.lastError.clear();
                state_.rows = result.rows;
                ++state_.refreshes;
            } else {
                // lastSuccess and rows are left alone, so they still describe the last good
                // refresh.
                state_.lastError = result.error;
                ++state_.failures;
            }
            // Counted from the end of the attempt, so a long sync does not eat up the pause after
            // it.
            next = after(result.ok);
        }
        // The file is the truth: `velqserve sync` refreshes it too.
        const std::string lastError = state_.lastError;
        lock.unlock();
        const auto refreshed = CopyRefreshedAt(copy_);
        const SysClock::time_point at = SysClock::now();
        switch (schedule.CheckAge(at, refreshed, started)) {
        case CopySchedule::AgeNews::TooOld:
            Log(LogLevel::Warning,
                "the price list copy is " +
                    (refreshed ? Age(std::chrono::duration_cast<std::chrono::seconds>(at - *refreshed)) + " old"
                               : std::string("not filled yet")) +
                    ", older than " + Age(central_.warnAge) + "; scans are answered from it" +
                    (lastError.empty() ? std::string() : " (last refresh: " + lastError + ")"));
            break;
        case CopySchedule::AgeNews::FreshAgain:
            Log(LogLevel::Info, "the price list copy is up to date again");
            break;
        case CopySchedule::AgeNews::None:
            break;
        }
        // The wait at the top of the loop needs the mutex held again.
        lock.lock();
    }
}

} // namespace velqserve
