#include "log.h"

#include <cstdio>
#include <string>

namespace velqserve {

namespace {

bool g_verbose = false;
std::function<void(LogLevel, std::string_view)> g_sink;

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
    if (level == LogLevel::Debug && !g_verbose)
        return;
    if (g_sink) {
        g_sink(level, message);
        return;
    }
    std::string line = Name(level);
    line += ": ";
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogVerbose(bool verbose) { g_verbose = verbose; }
bool LogVerbose() { return g_verbose; }
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink) { g_sink = std::move(sink); }

} // namespace velqserve
