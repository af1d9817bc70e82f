// Windows: the library receives through a message-only window of this thread, so the
// loop waits on the thread's message queue and pumps it through ProcessEvents(0); a
// console control handler (run by Windows on a thread of its own) only sets an event
// that the same wait watches.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "event_loop.h"

#include "velquard_library.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace velq {

namespace {

std::atomic<HANDLE> stopEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type)
{
    const HANDLE event = stopEvent.load();
    if (!event)
        return FALSE;
    ::SetEvent(event);
    // Windows ends the process when the handler returns from these: a moment for the
    // loop to finish and print what it has.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::Sleep(2000);
    return TRUE;
}

} // namespace

SignalWatch::SignalWatch()
{
    // Manual reset: the request stays visible until Take reads it.
    const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return;
    handle_ = reinterpret_cast<std::intptr_t>(event);
    stopEvent.store(event);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

SignalWatch::~SignalWatch()
{
    if (handle_ == -1)
        return;
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    stopEvent.store(nullptr);
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

int SignalWatch::Take()
{
    if (handle_ == -1)
        return 0;
    const HANDLE event = reinterpret_cast<HANDLE>(handle_);
    if (::WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
        return 0;
    ::ResetEvent(event);
    return SIGINT;
}

LoopEnd RunLoop(VelquardLibrary &library, SignalWatch &signals, const LoopHooks &hooks)
{
    if (hooks.pump)
        hooks.pump();
    while (!hooks.done()) {
        const DWORD timeout = static_cast<DWORD>(WaitMilliseconds(hooks));
        HANDLE event = reinterpret_cast<HANDLE>(signals.Handle());
        const DWORD count = signals.Handle() == -1 ? 0 : 1;
        // MWMO_INPUTAVAILABLE: also wake for messages that an earlier peek has seen.
        const DWORD woken =
            ::MsgWaitForMultipleObjectsEx(count, count ? &event : nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_FAILED)
            return LoopEnd::Done;
        if (count == 1 && woken == WAIT_OBJECT_0 && signals.Take() != 0)
            return LoopEnd::Signal;
        // Dispatches what waits in the queue: the library's datagrams and ticks.
        library.ProcessEvents(0);
        if (hooks.pump)
            hooks.pump();
        if (hooks.tick)
            hooks.tick();
    }
    return LoopEnd::Done;
}

} // namespace velq
