// Plain log lines on stderr, one per event, each starting with its level ("info: ...");
// journald keeps them as they are.  Debug lines only with --verbose.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velqserve {

enum class LogLevel { Debug, Info, Warning, Error };

void Log(LogLevel level, std::string_view message);
void SetLogVerbose(bool verbose);
bool LogVerbose();
// Tests catch the lines; an empty function restores stderr.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);

// Lines of one kind that anyone on the network can cause (a terminal first seen, one
// that stops acknowledging): `burst` of them per `window`, the rest counted and named
// in the next line that is written.
class LineLimiter {
public:
    using Time = std::chrono::steady_clock::time_point;
    LineLimiter(unsigned burst, std::chrono::seconds window) : burst_(burst), window_(window) {}
    // Writes the line unless the window is full.
    void Log(LogLevel level, const std::string &line, Time now);

private:
    unsigned burst_;
    std::chrono::seconds window_;
    std::optional<Time> windowStart_;
    unsigned inWindow_ = 0;
    std::uint64_t leftOut_ = 0;
};

} // namespace velqserve
