// The pauses of the windows.  Handling pending events lets the library's datagrams and
// ticks run (its descriptor is watched by a QSocketNotifier), so callbacks may nest here.
#pragma once

#include <QCoreApplication>
#include <QThread>

// n times: handle the pending events, then sleep 1 ms.  The keypad test waits so, and
// so do the texts windows between two requests to one terminal: the terminal's
// acknowledgement must be handled before the next request, or the library refuses
// it as busy.
inline void CzekajRundy(int rundy)
{
    for (int i = 0; i < rundy; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}
