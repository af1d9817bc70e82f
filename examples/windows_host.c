/* A Windows host with a message loop of its own, as a program with windows has one:
 * starts the terminal service on the thread that runs the loop, prints every barcode
 * that a terminal scans and shows it on that terminal's display; Ctrl+C ends it.
 * The library receives through a hidden window of this thread, so the terminals are
 * served while the loop dispatches messages (a console program without a loop calls
 * ProcessEvents instead: barcodes.c).
 *   MinGW-w64:    gcc windows_host.c -I include -L x64 -lVELQUARD -o windows_host.exe
 *   Visual C++:   cl windows_host.c /I include x64\VELQUARD.lib user32.lib
 * Keep VELQUARD.DLL beside windows_host.exe. */
#include <windows.h>

#include <stdio.h>
#include <velquard.h>

static DWORD loop_thread;

/* Runs on a thread of the console's: it only asks the loop's thread to end. */
static BOOL WINAPI on_console_event(DWORD event)
{
    (void)event;
    PostThreadMessageA(loop_thread, WM_QUIT, 0, 0);
    return TRUE;
}

static void VELQUARD_CALL on_barcode(const char *address, const char *code, uint8_t source)
{
    printf("%s: %s%s\n", address, code, source == 1 ? " (last barcode)" : "");
    fflush(stdout);
    /* Two lines of 20 characters, LF between them; the terminal answers with an
     * acknowledgement only (a busy terminal: code 10 through on_error). */
    char shown[48];
    snprintf(shown, sizeof shown, "%.20s\n%.20s", "SCANNED:", code);
    DisplayText(address, shown, 0);
}
static void VELQUARD_CALL on_status(const char *address, uint8_t status, uint8_t flags, const char *firmware)
{
    printf("%s: status %u, flags 0x%02X, firmware %s\n", address, status, flags, firmware);
}
static void VELQUARD_CALL on_memory(const char *a, const char *t) { (void)a, (void)t; }
static void VELQUARD_CALL on_display(const char *a, const char *t, uint8_t c) { (void)a, (void)t, (void)c; }
static void VELQUARD_CALL on_key(const char *address, uint8_t key, uint8_t source)
{
    if (source == 0)
        printf("%s: key %c\n", address, key);
}
static void VELQUARD_CALL on_error(const char *address, uint8_t kind, uint8_t code, const char *text)
{
    fprintf(stderr, "%s: error %u (%s), request kind %u\n", address, code, text, kind);
}

int main(int argc, char **argv)
{
    loop_thread = GetCurrentThreadId();
    MSG message;
    /* The thread's message queue exists before Ctrl+C can post to it. */
    PeekMessageA(&message, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    SetConsoleCtrlHandler(on_console_event, TRUE);

    int32_t code;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {0};
    if (!TerminalServiceStarted(&code, text, on_barcode, on_status, on_memory, on_display, on_key, on_error)) {
        fprintf(stderr, "cannot start: %d (%s)\n", (int)code, text);
        return 1;
    }
    printf("%s\nwaiting for barcodes on UDP port 1001 (Ctrl+C ends)...\n", DllVersion());
    /* Terminals named on the command line are asked for their status at once. */
    for (int i = 1; i < argc; ++i)
        ReadStatus(argv[i]);
    fflush(stdout);

    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    TerminalServiceStop();
    return 0;
}
