/*
 * Rebuilds the arguments in UTF-8 from the wide command line and switches the console's output to
 * UTF-8, leaving an exit handler that puts the old code page back. When the wide command line
 * cannot be split, or splits into another count than main received, the given argv is returned
 * instead. The terminal test stands apart: it succeeds only for a real console on which escape
 * processing is already on or can be switched on.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "console.h"

#include <windows.h>

#include <shellapi.h> // CommandLineToArgvW

#include <cstdlib>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace velq {

namespace {

UINT consoleCodePage = 0;

void RestoreCodePage() { ::SetConsoleOutputCP(consoleCodePage); }

std::string Utf8(const wchar_t *wide)
{
    // With length -1 the size includes the terminating zero: "abc" gives 4, an empty string 1, and
    // 0 means failure.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back(); // the terminating zero
    return text;
}

} // namespace

std::vector<std::string> Utf8Arguments(int argc, char **argv)
{
    // The console keeps its code page after velq ends: put the old one back then.
    consoleCodePage = ::GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreCodePage);

    int count = 0;
    wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide || count != argc) {
        if (wide)
            ::LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

bool StandardErrorIsTerminal()
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error == INVALID_HANDLE_VALUE || !error || !::GetConsoleMode(error, &mode))
        return false;
    // Consoles before Windows 10 show the escapes as text: no bar there.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

} // namespace velq
