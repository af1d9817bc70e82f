/* The Win32 test driver of velqtest.exe: run in the same Wine prefix, it drives the
 * program's windows as a Windows test would, through their classes (TOknoGlowne,
 * TOknoTextowStalych, ...), the controls' IDs (app/win32/identyfikatory.h) and window
 * messages.  One command a line on stdin, one answer a line on stdout: "ok ..." or
 * "error ...".  Texts travel as hexadecimal UTF-8, so every byte arrives as it was.
 *
 *   wait CLASS            the top-level window of CLASS exists -> ok VISIBLE CAPTION
 *   visible CLASS         -> ok 0|1
 *   get CLASS ID          WM_GETTEXT of the control -> ok TEXT
 *   set CLASS ID TEXT     WM_SETTEXT
 *   checked CLASS ID      BM_GETCHECK -> ok 0|1
 *   enabled CLASS ID      -> ok 0|1
 *   click CLASS ID        BM_CLICK, sent: returns when the handler has run ("ok late"
 *                         when it still runs after 10 s)
 *   postclick CLASS ID    BM_CLICK, posted: for a handler that opens a modal box
 *   command CLASS ID      WM_COMMAND of a menu item, sent
 *   send CLASS MSG W L    any message, sent (the notification-area icon's 1147)
 *   idle CLASS            returns once the window has handled what was sent before
 *   box                   waits for a message box (not a file dialog) -> ok CAPTION TEXT
 *   press ID              clicks the button ID of the message box (1 OK, 6 Yes, 7 No)
 *   file PATH             types PATH into the open or save dialog and presses its OK
 *   nobox                 -> ok N: how many dialog boxes are shown now
 *   post CLASS MSG W L    any message, posted (for a handler that runs a menu loop)
 *   popup                 waits for a pop-up menu -> ok LEFT TOP RIGHT BOTTOM, and
 *                         closes it with Escape
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { Timeout = 5000, Patience = 10000 };

static char line[65536];

static void answer(const char *text) { printf("%s\n", text), fflush(stdout); }

static void answer_text(const char *prefix, const wchar_t *text, int length)
{
    static char utf8[4 * 65536];
    int n = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8, NULL, NULL) : 0;
    printf("%s", prefix);
    for (int i = 0; i < n; ++i)
        printf("%02x", (unsigned char)utf8[i]);
    printf("\n");
    fflush(stdout);
}

static int from_hex(const char *hex, wchar_t *out, int capacity)
{
    static char bytes[65536];
    int n = 0;
    for (; hex[0] && hex[1] && n < (int)sizeof bytes; hex += 2) {
        unsigned value;
        if (sscanf(hex, "%2x", &value) != 1)
            break;
        bytes[n++] = (char)value;
    }
    int length = n ? MultiByteToWideChar(CP_UTF8, 0, bytes, n, out, capacity - 1) : 0;
    out[length] = 0;
    return length;
}

static HWND top_level(const char *class_name)
{
    wchar_t wide[256];
    MultiByteToWideChar(CP_UTF8, 0, class_name, -1, wide, 256);
    return FindWindowW(wide, NULL);
}

static HWND wait_top_level(const char *class_name)
{
    for (int waited = 0; waited < Patience; waited += 20) {
        HWND window = top_level(class_name);
        if (window)
            return window;
        Sleep(20);
    }
    return NULL;
}

/* A shown dialog box (#32770): a message box or a file dialog. */
struct Search {
    HWND found;
    int count;
    int with_file_name; /* 1: a file dialog, -1: a message box, 0: either */
};

static HWND file_name_control(HWND dialog)
{
    HWND edit = GetDlgItem(dialog, 0x47c);          /* cmb13, the Explorer-style dialog's name box */
    return edit ? edit : GetDlgItem(dialog, 0x480); /* edt1 */
}

static BOOL CALLBACK find_box(HWND window, LPARAM parameter)
{
    struct Search *search = (struct Search *)parameter;
    wchar_t class_name[64];
    if (!IsWindowVisible(window) || !GetClassNameW(window, class_name, 64) || wcscmp(class_name, L"#32770") != 0)
        return TRUE;
    if ((search->with_file_name > 0 && !file_name_control(window)) ||
        (search->with_file_name < 0 && file_name_control(window)))
        return TRUE;
    ++search->count;
    if (!search->found)
        search->found = window;
    return TRUE;
}

static HWND wait_box(int with_file_name)
{
    for (int waited = 0; waited < Patience; waited += 20) {
        struct Search search = {NULL, 0, with_file_name};
        EnumWindows(find_box, (LPARAM)&search);
        if (search.found)
            return search.found;
        Sleep(20);
    }
    return NULL;
}

static int get_text(HWND window, wchar_t *text, int capacity)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, (WPARAM)capacity, (LPARAM)text, SMTO_NORMAL, Timeout, &length))
        return -1;
    return (int)length;
}

/* The message box's text: its static control 0xFFFF, else its longest static text. */
static BOOL CALLBACK longest_static(HWND window, LPARAM parameter)
{
    wchar_t class_name[64], text[4096];
    int *best = (int *)parameter;
    if (!GetClassNameW(window, class_name, 64) || _wcsicmp(class_name, L"Static") != 0)
        return TRUE;
    int length = GetWindowTextW(window, text, 4096);
    if (length > best[0])
        best[0] = length, best[1] = GetDlgCtrlID(window);
    return TRUE;
}

/* Sends and waits until the window has handled the message (or Patience is over). */
static const char *send_message(HWND window, UINT message, WPARAM w, LPARAM l)
{
    DWORD_PTR ignored;
    return SendMessageTimeoutW(window, message, w, l, SMTO_NORMAL, Patience, &ignored) ? "ok" : "ok late";
}

int main(void)
{
    static wchar_t text[65536];
    HWND box = NULL;
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        char command[32] = "", class_name[256] = "", rest[65536] = "";
        int id = 0;
        sscanf(line, "%31s %255s %d %65535s", command, class_name, &id, rest);
        if (!strcmp(command, "quit"))
            break;
        if (!strcmp(command, "box")) {
            box = wait_box(-1);
            if (!box) {
                answer("error no message box");
                continue;
            }
            int caption = GetWindowTextW(box, text, 65536);
            char prefix[65536 * 2 + 8];
            snprintf(prefix, sizeof prefix, "ok ");
            static char hex[65536 * 8];
            int n = caption > 0 ? WideCharToMultiByte(CP_UTF8, 0, text, caption, hex, sizeof hex / 2, NULL, NULL) : 0;
            char *p = prefix + 3;
            for (int i = 0; i < n && p + 3 < prefix + sizeof prefix; ++i)
                p += sprintf(p, "%02x", (unsigned char)hex[i]);
            strcpy(p, " ");
            HWND label = GetDlgItem(box, 0xffff);
            if (!label) {
                int best[2] = {0, 0};
                EnumChildWindows(box, longest_static, (LPARAM)best);
                label = GetDlgItem(box, best[1]);
            }
            int length = label ? GetWindowTextW(label, text, 65536) : 0;
            answer_text(prefix, text, length);
            continue;
        }
        if (!strcmp(command, "press")) {
            int button = atoi(class_name);
            HWND target = box ? GetDlgItem(box, button) : NULL;
            if (!target) {
                answer("error no such button in the message box");
                continue;
            }
            PostMessageW(target, BM_CLICK, 0, 0);
            box = NULL;
            answer("ok");
            continue;
        }
        if (!strcmp(command, "popup")) {
            HWND menu = NULL;
            for (int waited = 0; !menu && waited < Patience; waited += 20) {
                menu = FindWindowW(L"#32768", NULL);
                if (menu && !IsWindowVisible(menu))
                    menu = NULL;
                if (!menu)
                    Sleep(20);
            }
            if (!menu) {
                answer("error no pop-up menu");
                continue;
            }
            RECT r;
            GetWindowRect(menu, &r);
            printf("ok %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom), fflush(stdout);
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
            continue;
        }
        if (!strcmp(command, "nobox")) {
            struct Search search = {NULL, 0, 0};
            EnumWindows(find_box, (LPARAM)&search);
            printf("ok %d\n", search.count), fflush(stdout);
            continue;
        }
        if (!strcmp(command, "file")) {
            HWND dialog = wait_box(1);
            if (!dialog) {
                answer("error no file dialog");
                continue;
            }
            from_hex(class_name, text, 65536);
            SendMessageTimeoutW(file_name_control(dialog), WM_SETTEXT, 0, (LPARAM)text, SMTO_NORMAL, Timeout, NULL);
            PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            answer("ok");
            continue;
        }
        HWND window = !strcmp(command, "wait") ? wait_top_level(class_name) : top_level(class_name);
        if (!window) {
            answer("error no window of that class");
            continue;
        }
        if (!strcmp(command, "wait")) {
            int length = GetWindowTextW(window, text, 65536);
            answer_text(IsWindowVisible(window) ? "ok 1 " : "ok 0 ", text, length);
            continue;
        }
        if (!strcmp(command, "visible")) {
            answer(IsWindowVisible(window) ? "ok 1" : "ok 0");
            continue;
        }
        if (!strcmp(command, "post")) {
            unsigned long w = 0, l = 0;
            sscanf(rest, "%lu", &w);
            const char *last = strrchr(line, ' ');
            l = last ? strtoul(last + 1, NULL, 0) : 0;
            PostMessageW(window, (UINT)id, (WPARAM)w, (LPARAM)l);
            answer("ok");
            continue;
        }
        if (!strcmp(command, "idle")) {
            DWORD_PTR ignored;
            answer(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, Patience, &ignored) ? "ok" : "error busy");
            continue;
        }
        if (!strcmp(command, "command")) {
            answer(send_message(window, WM_COMMAND, MAKEWPARAM(id, 0), 0));
            continue;
        }
        if (!strcmp(command, "send")) {
            unsigned long w = 0, l = 0;
            sscanf(rest, "%lu", &w);
            const char *last = strrchr(line, ' ');
            l = last ? strtoul(last + 1, NULL, 0) : 0;
            answer(send_message(window, (UINT)id, (WPARAM)w, (LPARAM)l));
            continue;
        }
        HWND control = GetDlgItem(window, id);
        if (!control) {
            answer("error no control of that ID");
            continue;
        }
        if (!strcmp(command, "get")) {
            int length = get_text(control, text, 65536);
            if (length < 0)
                answer("error the window does not answer");
            else
                answer_text("ok ", text, length);
        } else if (!strcmp(command, "set")) {
            from_hex(rest, text, 65536);
            SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text, SMTO_NORMAL, Timeout, NULL);
            answer("ok");
        } else if (!strcmp(command, "checked")) {
            DWORD_PTR state = 0;
            SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, Timeout, &state);
            answer(state == BST_CHECKED ? "ok 1" : "ok 0");
        } else if (!strcmp(command, "enabled")) {
            answer(IsWindowEnabled(control) ? "ok 1" : "ok 0");
        } else if (!strcmp(command, "click")) {
            answer(send_message(control, BM_CLICK, 0, 0));
        } else if (!strcmp(command, "postclick")) {
            PostMessageW(control, BM_CLICK, 0, 0);
            answer("ok");
        } else {
            answer("error unknown command");
        }
    }
    return 0;
}
