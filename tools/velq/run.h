// Running a plan on the terminals, and listening: the library started, the loop run,
// the lines printed, the exit status chosen.
#pragma once

#include "output.h"
#include "plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velq {

// Exit statuses.
enum ExitStatus { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitPort = 3 };

struct RunOptions {
    Format format = Format::Text;
    std::size_t parallel = 64;
    double rate = 0;            // terminals started per second (discover)
    bool onlyAnswered = false;  // discover: print the terminals that answered
    std::string label = "velq"; // of the progress bar
};

// 0 when every terminal succeeded (discover: when any answered), 1 otherwise or when
// interrupted, 3 when the library cannot open port 1001.
int RunPlan(const std::vector<std::uint32_t> &targets, const Plan &plan, const RunOptions &options);
int RunListen(Format format);

} // namespace velq
