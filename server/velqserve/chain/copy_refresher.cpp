#include "copy_refresher.h"

#include "log.h"

#include <cstdio>

namespace velqserve {

namespace {

// Shows the two largest units and drops the rest: 90000 s gives "1 d 1 h", 3725 s gives "1 h 2
// min".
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

CopyRefresher::CopyRefresher(CentralConfig central, std::filesystem::path copy, Sync sync, std::function<void()> cancel,
                             bool firstAtStart)
    : central_(std::move(central)), copy_(std::move(copy)), sync_(std::move(sync)), cancel_(std::move(cancel))
{
    // Started in the body, when the members that Run uses are initialised.
    thread_ = std::thread([this, firstAtStart] { Run(firstAtStart); });
}

CopyRefresher::~CopyRefresher()
{
    {
        // The flag ends a waiting thread and the cancel ends one inside a sync; without both, the
        // join could last as long as the query.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (cancel_)
        cancel_();
    thread_.join();
}

void CopyRefresher::RefreshNow(SyncMode mode)
{
    {
        std::lock_guard lock(mutex_);
        // Requests that arrive before the thread wakes merge into one, and a later request for
        // changes does not weaken an earlier one for the whole list.
        asked_ = true;
        askedFull_ = askedFull_ || mode == SyncMode::Full;
    }
    wake_.notify_all();
}

CopyRefresher::State CopyRefresher::Snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

void CopyRefresher::LogResult(const SyncResult &result, const std::string &source, double seconds, bool hasCopy,
                              bool repeated)
{
    for (const std::string &warning : result.warnings)
        Log(LogLevel::Warning, "central list: " + warning);
    for (const std::string &skipped : result.skipped)
        Log(LogLevel::Warning, "central list: skipped " + skipped);
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    if (result.ok && result.full)
        Log(LogLevel::Info, "price list copy refreshed from " + source + ": " + std::to_string(result.rows) +
                                " products in " + took +
                                (result.why.empty() ? "" : " (whole list: " + result.why + ")"));
    else if (result.ok && result.changed > 0)
        Log(LogLevel::Info, "price list copy refreshed from " + source + ": " + std::to_string(result.changed) +
                                " changed products in " + took + ", " + std::to_string(result.rows) + " products");
    else if (!result.ok && !hasCopy && !repeated)
        Log(LogLevel::Error, "price list copy not made, there is no copy yet (scans are answered with the ask-staff "
                             "lines): " +
                                 result.error);
    else if (!result.ok && !repeated)
        Log(result.refused ? LogLevel::Warning : LogLevel::Error,
            "price list copy not refreshed, the last good copy stays in use: " + result.error);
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
        return Steady::now() + (schedule.NextAttempt(now, succeeded) - now);
    };
    Steady::time_point next = firstAtStart ? Steady::now() : after(true);
    // The first attempt at start copies the whole list when the copy is not a mark of
    // the change sequence; after that, the safety net's interval.
    Steady::time_point nextFull = Steady::time_point::max();
    bool noticed = false;
    std::string lastLogged;
    const std::string source = RedactUrl(central_.url);
    std::unique_lock lock(mutex_);
    for (;;) {
        const Steady::time_point check = Steady::now() + schedule.CheckEvery();
        wake_.wait_until(lock, std::min({next, nextFull, check}),
                         [&] { return stopping_ || asked_ || Steady::now() >= std::min(next, nextFull); });
        if (stopping_)
            return;
        if (asked_ || Steady::now() >= std::min(next, nextFull)) {
            const bool full = askedFull_ || Steady::now() >= nextFull || !schedule.Checks();
            asked_ = askedFull_ = false;
            lock.unlock();
            const auto began = Steady::now();
            SyncResult result = sync_(full ? SyncMode::Full : SyncMode::Changes);
            lock.lock();
            if (stopping_)
                return; // a query cancelled by the stop is no failure to report
            lock.unlock();
            // A failure logged once until the next success or another failure: a refusal
            // or a standby behind the copy would otherwise fill the log every check.
            const bool repeated = !result.ok && result.error == lastLogged;
            lastLogged = result.ok ? std::string() : result.error;
            LogResult(result, source, std::chrono::duration<double>(Steady::now() - began).count(),
                      CopyRefreshedAt(copy_).has_value(), repeated);
            if (result.full && !result.error.starts_with("the copy")) {
                if (result.ok || result.noChangeLog)
                    schedule.SetChangeLog(!result.noChangeLog);
                if (result.noChangeLog && !noticed)
                    Log(LogLevel::Warning, NoChangeLogNotice());
                noticed = noticed || result.noChangeLog;
            }
            lock.lock();
            if (stopping_)
                return;
            const SysClock::time_point done = SysClock::now();
            state_.lastAttempt = done;
            if (result.ok) {
                state_.lastSuccess = done;
                state_.lastError.clear();
                state_.rows = result.rows;
                ++state_.refreshes;
                if (result.full) {
                    ++state_.fullCopies;
                    nextFull = Steady::now() + (schedule.NextFull(done) - done);
                }
            } else {
                state_.lastError = result.error;
                ++state_.failures;
            }
            if (nextFull == Steady::time_point::max())
                nextFull = Steady::now() + (schedule.NextFull(done) - done);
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
        lock.lock();
    }
}

} // namespace velqserve
