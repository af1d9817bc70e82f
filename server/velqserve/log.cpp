#include "log.h"

#include <cstdio>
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
    if (level == LogLevel::Debug && !gVerbose)
        return;
    if (gSink) {
        gSink(level, message);
        return;
    }
    std::string line = Name(level);
    line += ": ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogVerbose(bool verbose) { gVerbose = verbose; }
bool LogVerbose() { return gVerbose; }
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) { gSink = std::move(sink); }

} // namespace velqserve
