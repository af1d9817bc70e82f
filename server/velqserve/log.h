// Plain log lines on stderr, one per event, each starting with its level ("info: ...");
// journald keeps them as they are.  Debug lines only with --verbose.
#pragma once

#include <functional>
#include <string_view>

namespace velqserve {

enum class LogLevel { Debug, Info, Warning, Error };

void Log(LogLevel level, std::string_view message);
void SetLogVerbose(bool verbose);
bool LogVerbose();
// Tests catch the lines; an empty function restores stderr.
void SetLogSink(std::function<void(LogLevel, std::string_view)> sink);

} // namespace velqserve
