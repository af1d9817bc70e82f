// The window front end: Qt's event loop drives the socket (QSocketNotifier) and the
// simulator's timers (QTimer); one window per terminal, or a list to pick from.
#pragma once

#include "options.h"

namespace velqsim {

// Returns the exit status; 3 when there is no display or the socket cannot be opened.
int RunWindow(const Options &options, int argc, char **argv);

} // namespace velqsim
