// velq's one event loop: the library's event descriptor and SIGINT/SIGTERM (a signalfd)
// in one poll, with a timer for paced work.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace velq {

class VelquardLibrary;

// Blocks SIGINT and SIGTERM for the process while it lives and hands them over as a
// readable descriptor, so a signal ends the loop between two events, never inside one.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;
    int Descriptor() const { return fd_; }
    // The signal that arrived (reads it), or 0.
    int Take();

private:
    int fd_ = -1;
};

struct LoopHooks {
    std::function<bool()> done;                                                    // the loop ends when this is true
    std::function<void()> pump;                                                    // after every round of events
    std::function<std::optional<std::chrono::steady_clock::time_point>()> nextDue; // paced work
    std::function<void()> tick;                                                    // at least every 200 ms (progress)
};

enum class LoopEnd { Done, Signal };

LoopEnd RunLoop(VelquardLibrary &library, SignalWatch &signals, const LoopHooks &hooks);

} // namespace velq
