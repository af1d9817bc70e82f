/* A program linked as MSVC links, against the MSVC import library of the Windows kit
 * (clang in MSVC mode and lld-link, no C runtime): its import table must name the DLL's
 * plain exports, and under Wine it must load VELQUARD.DLL and call into it.  Exit status
 * 0 when the calls answer as they must with no service running. */
#include <velquard.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

void __stdcall Start(void)
{
    const char *version = DllVersion();
    unsigned failed = 0;
    if (!version || !version[0])
        failed |= 1;
    if (ProcessEvents(0) != -1 || ObsluzZdarzenia(0) != -1)
        failed |= 2;
    if (EventDescriptor() != -1)
        failed |= 4;
    ExitProcess(failed);
}
