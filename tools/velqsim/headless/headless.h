// The headless front end: commands from standard input or a script file, one output
// line per event on standard output.
#pragma once

#include "options.h"

namespace velqsim {

// Runs until quit, end of the script, SIGINT or SIGTERM; returns the exit status.
int RunHeadless(const Options &options);

} // namespace velqsim
