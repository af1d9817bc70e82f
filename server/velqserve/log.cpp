/*
 * Writes each log line to stderr, or hands it to a sink when one is set. LineLimiter sits in front
 * of that and passes lines on while its window has room. The verbose flag and the sink are plain
 * globals without a lock, so set them before other threads log.
 */
#include "log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace velqserve {

namespace {

bool gVerbose = false;
std::function<void(LogLevel, std::string_view)> gSink;

const char *Name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

} // namespace

void Log(LogLevel level, std::string_view message)
{
    // Checked before the sink, so a sink gets no debug lines either unless verbose is on.
    if (level == LogLevel::Debug && !gVerbose)
        return;
    if (gSink) {
        gSink(level, message);
        return;
    }
    std::string line;
    // journald stamps its lines itself; by hand (or into a file) the line carries its time.
    static const bool stamped = std::getenv("JOURNAL_STREAM") == nullptr;
    if (stamped) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
        line = stamp;
    }
    line += Name(level);
    line += ": ";
    line += message;
    line += '\n';
    // One write for the whole line keeps lines of different threads from mixing.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void LineLimiter::Log(LogLevel level, const std::string &line, Time now)
{
    // A window opens with the first line after the last one ran out; leftOut_ is kept across it.
    // With a burst of 2, five lines give two written and three counted, and the next window's
    // first line reports the 3.
    if (!windowStart_ || now - *windowStart_ >= window_) {
        windowStart_ = now;
        inWindow_ = 0;
    }
    if (inWindow_ >= burst_) {
        ++leftOut_;
        return;
    }
    ++inWindow_;
    if (leftOut_ == 0) {
        velqserve::Log(level, line);
        return;
    }
    velqserve::Log(level, line + " (" + std::to_string(leftOut_) + " similar lines left out before this one)");
    leftOut_ = 0;
}

void SetLogVerbose(bool verbose) { gVerbose = verbose; }
bool LogVerbose() { return gVerbose; }
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) { gSink = std::move(sink); }

} // namespace velqserve
