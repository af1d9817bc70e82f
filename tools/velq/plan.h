// A command for many terminals: the requests each terminal gets, how a finished
// terminal's line reads, and the warnings about the input.
#pragma once

#include "output.h"
#include "request.h"
#include "scheduler.h"

#include <functional>
#include <string>
#include <vector>

namespace velq {

struct Plan {
    std::vector<Request> steps;
    // The line of a terminal whose requests all succeeded.
    std::function<Line(const TerminalResult &)> describe;
    std::vector<std::string> warnings; // said once on standard error before sending
};

// The line of a terminal that failed: the outcome, the library's error text and, for
// more than one request, which one failed.
Line DescribeFailure(const TerminalResult &result, const std::vector<Request> &steps);
// "fixed text 2", "advertisement text 3", "display text", ...
std::string RequestName(const Request &request);

} // namespace velq
