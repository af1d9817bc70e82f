/*
 * Blocks SIGINT and SIGTERM so that they queue on a signalfd, and polls that descriptor together
 * with the library's. Each round looks at the signal first, then the library's events, then runs
 * pump and tick. The SignalWatch must exist before the loop starts, since its constructor does the
 * blocking.
 */
#include "event_loop.h"

#include "velquard_library.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velq {

SignalWatch::SignalWatch()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    handle_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

SignalWatch::~SignalWatch()
{
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

int SignalWatch::Take()
{
    signalfd_siginfo info{};
    if (handle_ < 0 || read(static_cast<int>(handle_), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

LoopEnd RunLoop(VelquardLibrary &library, SignalWatch &signals, const LoopHooks &hooks)
{
    // Runs before the first wait, so ready work starts at once.
    if (hooks.pump)
        hooks.pump();
    while (!hooks.done()) {
        const int timeout = WaitMilliseconds(hooks);
        pollfd fds[2] = {{library.EventDescriptor(), POLLIN, 0}, {static_cast<int>(signals.Handle()), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        // An interrupted poll does not end the loop: the round goes on to pump and tick.
        if (ready < 0 && errno != EINTR)
            return LoopEnd::Done;
        if (fds[1].revents & POLLIN) {
            if (signals.Take() != 0)
                return LoopEnd::Signal;
        }
        if (fds[0].revents & POLLIN)
            library.ProcessEvents(0);
        if (hooks.pump)
            hooks.pump();
        if (hooks.tick)
            hooks.tick();
    }
    return LoopEnd::Done;
}

} // namespace velq
