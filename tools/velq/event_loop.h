// velq's one event loop: the library's events and the requests to stop in one wait, with
// a timer for paced work.  Each system has its own file: on Linux the library's event
// descriptor and a signalfd in one poll (event_loop_linux.cpp); on Windows the thread's
// messages, which carry the library's, and a console control event in one
// MsgWaitForMultipleObjects (event_loop_windows.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace velq {

class VelquardLibrary;

// Holds back the requests to stop while it lives and hands them to the loop, so a
// request ends the loop between two events, never inside one: SIGINT and SIGTERM on
// Linux (blocked, read from a signalfd); Ctrl+C, Ctrl+Break and closing the console on
// Windows (a console control handler that sets an event).
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;
    // What the loop waits on: the signalfd (Linux) or the event's handle (Windows).
    std::intptr_t Handle() const { return handle_; }
    // The request that arrived (taken), as a signal number (SIGINT for Ctrl+C), or 0.
    int Take();

private:
    std::intptr_t handle_ = -1;
};

struct LoopHooks {
    std::function<bool()> done;                                                    // the loop ends when this is true
    std::function<void()> pump;                                                    // after every round of events
    std::function<std::optional<std::chrono::steady_clock::time_point>()> nextDue; // paced work
    std::function<void()> tick;                                                    // at least every 200 ms (progress)
};

enum class LoopEnd { Done, Signal };

LoopEnd RunLoop(VelquardLibrary &library, SignalWatch &signals, const LoopHooks &hooks);

// How long one round may wait: until the next paced work is due, at most 200 ms.
int WaitMilliseconds(const LoopHooks &hooks);

} // namespace velq
