/*
 * Turns the next due time into a wait of 0 to 200 ms.
 */
#include "event_loop.h"

#include <algorithm>

namespace velq {

int WaitMilliseconds(const LoopHooks &hooks)
{
    constexpr int kTickMs = 200;
    if (!hooks.nextDue)
        return kTickMs;
    const auto due = hooks.nextDue();
    if (!due)
        return kTickMs;
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning at 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, kTickMs));
}

} // namespace velq
