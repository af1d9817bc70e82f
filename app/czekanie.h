// The pauses of the windows.  Handling pending events lets the library's datagrams and
// ticks run (its descriptor is watched by a QSocketNotifier), so callbacks may nest here.
#pragma once

#include <QCoreApplication>
#include <QThread>

// n rounds of handling the pending events, then one sleep of 1 ms (text sending).
inline void ObsluzOczekujaceIUspij(int rundy)
{
    for (int i = 0; i < rundy; ++i)
        QCoreApplication::processEvents();
    QThread::msleep(1);
}

// n times: handle the pending events, then sleep 1 ms (the waits of the keypad test).
inline void CzekajRundy(int rundy)
{
    for (int i = 0; i < rundy; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

// A sleep during which nothing is handled (the English edition's pauses, deleting).
inline void UspijBezObslugi(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }
