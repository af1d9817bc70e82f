/* A Windows host of VELQUARD.DLL for the tests under Wine: binds the library by name,
 * runs it once through its own GetMessage/DispatchMessage loop under the Polish names
 * and once through ProcessEvents under the English names, against a simulated terminal
 * (velqsim, run by wine_test.sh with the script terminal.vqs).
 *
 *   velquard_host.exe TERMINAL REFUSING REFUSING2
 *
 * TERMINAL answers as a terminal does; at the REFUSING addresses nothing listens on
 * port 1001, so every request to them draws an ICMP "port unreachable".  Each phase asks
 * the simulator for two barcodes by sending it a sound request.  Prints one line per
 * check that fails and "PASS" or "FAIL" at the end; the exit status is the number of
 * failed checks (0: all passed). */
#include <winsock2.h> /* before windows.h, which binding.h brings */

#include "binding.h"

#include <stdio.h>
#include <string.h>

/* The texts of the error codes, code page 1250 for Polish; code 11 is the port, here
 * taken by another socket. */
static const char *const polish_texts[12] = {
    "operacja wykonana bezb\xB3\xEA"
    "dnie",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej kody kreskowe",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej statusy",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej odczyty z pami\xEA"
    "ci",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej odczyt zawarto\x9C"
    "ci wy\x9Cwietlacza",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej klawisze",
    "nie zdefiniowano funkcji obs\xB3uguj\xB9"
    "cej b\xB3\xEA"
    "dy",
    "niepoprawny lub niezdefiniowany adres IP",
    "przekroczony czas transmisji",
    "obs\xB3uga terminali jest ju\xBF uruchomiona",
    "trwa obs\xB3uga sekwencji; nale\xBFy poczekac do jej zako\xF1"
    "czenia",
    "nie mo\xBFna otworzy\xE6 portu UDP 1001: zaj\xEAty",
};
static const char *const english_texts[12] = {
    "operation finished succesfull",
    "barcode reading event handler not defined",
    "status return event handler not defined",
    "memory reading event handler not defined",
    "display reading event handler not defined",
    "chars reading event handler not defined",
    "error return event handler not defined",
    "improper or undefined IP address",
    "transmission timeout",
    "terminal event handler still running",
    "sequence is just served; wait until it finishes",
    "cannot open UDP port 1001: in use",
};

static int failures;

#define CHECK(condition, ...)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ++failures;                                                                                                \
            printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #condition);                                                \
            printf(__VA_ARGS__);                                                                                       \
            printf("\n");                                                                                              \
        }                                                                                                              \
    } while (0)

/* ---- What the callbacks saw ---------------------------------------------------------- */

enum Kind {
    BARCODE = 'B',
    STATUS = 'S',
    MEMORY = 'M',
    DISPLAY = 'D',
    KEY = 'K',
    ERROR_REPORT = 'E',
    ACKNOWLEDGED = 'A'
};

struct Event {
    char kind;
    char address[64];
    char text[256];
    unsigned a, b; /* source; status and flags; cursor; key and source; kind and code */
    DWORD thread;
    int depth; /* callbacks running around this one when it came */
};

enum { max_events = 512 };
static struct Event events[max_events];
static int event_count;
static int callback_depth;
static DWORD main_thread;

/* Run inside the barcode, error and acknowledgement callbacks: the hooks of the nesting checks. */
static void (*on_barcode_hook)(void);
static void (*on_error_hook)(void);
static void (*on_acknowledge_hook)(void);

static struct Event *record(char kind, const char *address, const char *text, unsigned a, unsigned b)
{
    if (event_count == max_events)
        return NULL;
    struct Event *e = &events[event_count++];
    e->kind = kind;
    snprintf(e->address, sizeof e->address, "%s", address ? address : "(null)");
    snprintf(e->text, sizeof e->text, "%s", text ? text : "(null)");
    e->a = a;
    e->b = b;
    e->thread = GetCurrentThreadId();
    e->depth = callback_depth;
    return e;
}

static void VELQUARD_CALL on_barcode(const char *address, const char *code, uint8_t source)
{
    record(BARCODE, address, code, source, 0);
    ++callback_depth;
    if (on_barcode_hook)
        on_barcode_hook();
    --callback_depth;
}
static void VELQUARD_CALL on_status(const char *address, uint8_t status, uint8_t flags, const char *firmware)
{
    record(STATUS, address, firmware, status, flags);
}
static void VELQUARD_CALL on_memory(const char *address, const char *text) { record(MEMORY, address, text, 0, 0); }
static void VELQUARD_CALL on_display(const char *address, const char *text, uint8_t cursor)
{
    record(DISPLAY, address, text, cursor, 0);
}
static void VELQUARD_CALL on_key(const char *address, uint8_t key, uint8_t source)
{
    record(KEY, address, "", key, source);
}
static void VELQUARD_CALL on_error(const char *address, uint8_t kind, uint8_t code, const char *text)
{
    record(ERROR_REPORT, address, text, kind, code);
    ++callback_depth;
    if (on_error_hook)
        on_error_hook();
    --callback_depth;
}

static void VELQUARD_CALL on_acknowledge(const char *address, uint8_t kind)
{
    record(ACKNOWLEDGED, address, "", kind, 0);
    ++callback_depth;
    if (on_acknowledge_hook)
        on_acknowledge_hook();
    --callback_depth;
}

/* The first event of the kind from the index on, or NULL. */
static struct Event *find_event(char kind, int from)
{
    for (int i = from; i < event_count; ++i)
        if (events[i].kind == kind)
            return &events[i];
    return NULL;
}

/* ---- The two ways of running the library ---------------------------------------------- */

enum Loop { GET_MESSAGE_LOOP, PROCESS_EVENTS_LOOP };

static struct Library lib;
static enum Loop loop;

/* Runs the host's loop until an event of the kind arrives after index `from`, at most
 * timeout_ms.  The GetMessage loop wakes every 50 ms on a thread timer of its own to
 * look at the clock; everything else it gets it dispatches, the library's window
 * messages among them. */
static struct Event *wait_for(char kind, int from, DWORD timeout_ms)
{
    const DWORD start = GetTickCount();
    UINT_PTR clock = loop == GET_MESSAGE_LOOP ? SetTimer(NULL, 0, 50, NULL) : 0;
    struct Event *found;
    while (!(found = find_event(kind, from))) {
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeout_ms)
            break;
        if (loop == GET_MESSAGE_LOOP) {
            MSG message;
            if (GetMessageA(&message, NULL, 0, 0) <= 0)
                break;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else if (lib.process((int32_t)(timeout_ms - elapsed)) < 0) {
            break;
        }
    }
    if (clock)
        KillTimer(NULL, clock);
    return found;
}

/* Lets the loop run for the time without waiting for anything. */
static void run_loop_for(DWORD ms) { wait_for('\0', event_count, ms); }

/* Sends a request once the channel takes it: a busy channel refuses at once with code
 * 10, and then the loop runs a little for the acknowledgement of the earlier request.
 * Returns the index of the first event after the accepted call. */
static int request_when_free(AddressFunction request, const char *address)
{
    for (int attempt = 0; attempt < 60; ++attempt) {
        const int before = event_count;
        request(address);
        const struct Event *refusal = find_event(ERROR_REPORT, before);
        if (!refusal || refusal->b != 10)
            return before;
        run_loop_for(50);
    }
    ++failures;
    printf("FAIL %s stayed busy for 3 s\n", address);
    return event_count;
}

/* ---- The checks ----------------------------------------------------------------------- */

static const char *terminal;
static const char *refusing;
static const char *const *texts;

static uint8_t start_with(int missing, int32_t *code, char *text)
{
    TOnBarcode b = on_barcode;
    TOnStatus s = on_status;
    TOnMemory m = on_memory;
    TOnDisplay d = on_display;
    TOnKey k = on_key;
    TOnError e = on_error;
    switch (missing) {
    case 1:
        b = NULL;
        break;
    case 2:
        s = NULL;
        break;
    case 3:
        m = NULL;
        break;
    case 4:
        d = NULL;
        break;
    case 5:
        k = NULL;
        break;
    case 6:
        e = NULL;
        break;
    default:
        break;
    }
    memset(text, 'x', 255);
    text[254] = '\0';
    *code = -1;
    return lib.start(code, text, b, s, m, d, k, e);
}

static void check_start(int missing, int expected_code, uint8_t expected_result)
{
    int32_t code;
    char text[255];
    const uint8_t result = start_with(missing, &code, text);
    CHECK(result == expected_result && code == expected_code && strcmp(text, texts[expected_code]) == 0,
          "start without callback %d: result %u, code %ld, text \"%s\"", missing, result, (long)code, text);
}

static void check_start_codes(void)
{
    /* Each missing callback has its code; nothing starts. */
    for (int missing = 1; missing <= 6; ++missing)
        check_start(missing, missing, 0);
    CHECK(lib.process(0) == -1, "events without a service");
    CHECK(lib.descriptor() == -1, "descriptor without a service");
}

/* Port 1001 taken by someone else: code 11 and no service. */
static void check_port_taken(void)
{
    SOCKET holder = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(1001);
    CHECK(holder != INVALID_SOCKET && bind(holder, (struct sockaddr *)&local, sizeof local) == 0,
          "the host's own bind of port 1001 failed: %d", WSAGetLastError());
    check_start(0, 11, 0);
    CHECK(lib.process(0) == -1, "a service runs after the failed start");
    closesocket(holder);
}

/* The command road: display, busy refusal, the reply only through the loop, 8-bit
 * values in 32-bit slots, status. */
static void check_command_road(const char *shown)
{
    int before = event_count;
    lib.display_text(terminal, shown, 0);
    CHECK(event_count == before, "display text reported something: %c", events[before].kind);

    /* The display request waits for its acknowledgement: the channel is busy, and says
     * so before the call returns. */
    before = event_count;
    lib.read_display(terminal);
    const struct Event *busy = find_event(ERROR_REPORT, before);
    CHECK(busy && busy->b == 10 && strcmp(busy->address, terminal) == 0 && strcmp(busy->text, texts[10]) == 0,
          "no busy report at once: %s", busy ? busy->text : "nothing");

    /* The reply waits in the socket until the loop dispatches the window message. */
    before = request_when_free(lib.read_display, terminal);
    Sleep(400);
    CHECK(find_event(DISPLAY, before) == NULL, "a reply arrived without the message loop");
    const struct Event *display = wait_for(DISPLAY, before, 3000);
    CHECK(display && strncmp(display->text, shown, strlen(shown)) == 0 && display->text[strlen(shown)] == ' ' &&
              display->a == 0,
          "display reply: %s", display ? display->text : "none");

    /* Start 21 (the second line), cursor 23, sound 0, each with junk above its low byte. */
    before = request_when_free(lib.read_status, terminal); /* the channel is free once this is answered */
    wait_for(STATUS, before, 3000);
    lib.display_write(terminal, "AB", 0xFFFFFF00u | 21u, 0x12345600u | 23u, 0xABCDEF00u);
    before = request_when_free(lib.read_display, terminal);
    display = wait_for(DISPLAY, before, 3000);
    CHECK(display && strlen(display->text) == 40 && strncmp(display->text + 20, "AB", 2) == 0 && display->a == 23,
          "write at 21 with cursor 23: \"%s\" cursor %u", display ? display->text : "none", display ? display->a : 0);

    before = request_when_free(lib.read_status, terminal);
    const struct Event *status = wait_for(STATUS, before, 3000);
    CHECK(status && strcmp(status->address, terminal) == 0 && status->a == 0 && status->b == 0x0E &&
              strcmp(status->text, "VELQSIM 2.00") == 0,
          "status: digit %u flags %02X firmware \"%s\"", status ? status->a : 99, status ? status->b : 0,
          status ? status->text : "none");
}

/* Inside the acknowledgement callback the channel is free: a command is accepted. */
static int refused_inside_acknowledgement = -1;
static void status_inside_acknowledgement(void)
{
    on_acknowledge_hook = NULL;
    const int before = event_count;
    lib.read_status(terminal);
    refused_inside_acknowledgement = find_event(ERROR_REPORT, before) != NULL;
}

/* The acknowledgement callback: a display text ends in it, with kind 2, once the
 * terminal acknowledged; a command inside it goes out; a stop removes it. */
static void check_acknowledgement(void)
{
    lib.set_on_acknowledge(on_acknowledge);
    int before = request_when_free(lib.read_status, terminal); /* the channel is free once this is answered */
    wait_for(STATUS, before, 3000);
    before = event_count;
    refused_inside_acknowledgement = -1;
    on_acknowledge_hook = status_inside_acknowledgement;
    lib.display_text(terminal, "ACKNOWLEDGED", 0);
    const struct Event *ack = wait_for(ACKNOWLEDGED, before, 3000);
    on_acknowledge_hook = NULL;
    CHECK(ack && ack->a == 2 && strcmp(ack->address, terminal) == 0, "acknowledgement of the display text: %s",
          ack ? ack->address : "none");
    CHECK(refused_inside_acknowledgement == 0, "the status request inside the acknowledgement was refused");
    const struct Event *status = wait_for(STATUS, before, 3000);
    CHECK(status && status->depth == 0, "no reply to the status request sent inside the acknowledgement");
}

/* After a stop and a new start no acknowledgement callback is set.  (A display text: a
 * sound would ask the simulator's script for a barcode.) */
static void VELQUARD_CALL send_display(const char *address) { lib.display_text(address, "NO CALLBACK", 0); }
static void check_acknowledgement_removed_by_stop(void)
{
    const int before = request_when_free(send_display, terminal);
    request_when_free(lib.read_status, terminal); /* accepted once the sound was acknowledged */
    wait_for(STATUS, before, 3000);
    CHECK(find_event(ACKNOWLEDGED, before) == NULL, "an acknowledgement callback after the stop");
}

/* Inside the barcode callback: a command and a nested loop, as a message box runs one. */
static void nested_status_request(void)
{
    const int before = request_when_free(lib.read_status, terminal);
    const struct Event *status = wait_for(STATUS, before, 3000);
    CHECK(status && status->depth == 1, "no status reply inside the barcode callback");
}

static uint8_t sound_code;
static void VELQUARD_CALL send_sound(const char *address) { lib.sound(address, sound_code); }

/* The barcode road: a sound request asks the simulator to scan `code`. */
static void check_barcode_road(const char *code, uint8_t sound, int nested)
{
    sound_code = sound;
    const int before = request_when_free(send_sound, terminal);
    on_barcode_hook = nested ? nested_status_request : NULL;
    const struct Event *barcode = wait_for(BARCODE, before, 5000);
    on_barcode_hook = NULL;
    CHECK(barcode && strcmp(barcode->address, terminal) == 0 && strcmp(barcode->text, code) == 0 && barcode->a == 0,
          "barcode %s: got %s from %s", code, barcode ? barcode->text : "none", barcode ? barcode->address : "-");
}

/* A request to an address where nothing listens: ICMP "port unreachable" for each of
 * its three sends, then the timeout on the third tick. */
static void check_timeout(void)
{
    const int before = event_count;
    const DWORD sent = GetTickCount();
    lib.read_status(refusing);
    const struct Event *timeout = wait_for(ERROR_REPORT, before, 6000);
    const DWORD took = GetTickCount() - sent;
    CHECK(timeout && timeout->b == 8 && timeout->a == 1 && strcmp(timeout->address, refusing) == 0 &&
              strcmp(timeout->text, texts[8]) == 0,
          "timeout: %s", timeout ? timeout->text : "none");
    CHECK(took >= 1800 && took <= 4500, "timeout after %lu ms, expected about three ticks", (unsigned long)took);
}

static void check_bad_address(void)
{
    const int before = event_count;
    lib.read_display("255.255.255.255");
    const struct Event *refusal = find_event(ERROR_REPORT, before);
    CHECK(refusal && refusal->a == 11 && refusal->b == 7 && strcmp(refusal->address, "255.255.255.255") == 0 &&
              strcmp(refusal->text, texts[7]) == 0,
          "bad address: %s", refusal ? refusal->text : "no report before the call returned");
}

static void stop_service(void) { lib.stop(); }

/* The host stops the service inside a callback: a message box in OnError runs a nested
 * loop, and meanwhile the operator closes the window whose destruction stops the
 * service.  The timeouts of two channels come in one tick; the first one's stop must
 * leave the tick, the channels and the window procedure unharmed, and nothing may
 * arrive afterwards. */
static void check_stop_inside_callback(const char *second_refusing)
{
    lib.read_status(refusing);
    lib.read_status(second_refusing);
    const int before = event_count;
    on_error_hook = stop_service;
    const struct Event *timeout = wait_for(ERROR_REPORT, before, 6000);
    on_error_hook = NULL;
    CHECK(timeout && timeout->b == 8, "no timeout to stop in");
    run_loop_for(1500);
    CHECK(event_count == before + 1, "%d reports after the stop inside the callback", event_count - before - 1);
    CHECK(lib.process(0) == -1, "a service runs after the stop inside the callback");
    check_start(0, 0, 1);
}

/* The language rule of the start and stop functions: the English start sets English
 * before anything else, so also when it fails (code 9 while a service started through
 * the Polish name runs, whose reports are then English too); the Polish start and stop
 * leave the language; the English stop makes it Polish, also with nothing running. */
static void check_language_rule(HMODULE module)
{
    struct Library polish, english;
    if (!bind_library(module, &polish_names, &polish) || !bind_library(module, &english_names, &english)) {
        ++failures;
        return;
    }
    printf("phase: the language rule\n");
    loop = PROCESS_EVENTS_LOOP;
    lib = polish;
    texts = polish_texts;
    check_start(0, 0, 1);
    check_bad_address();
    lib = english;
    texts = english_texts;
    check_start(0, 9, 0);
    check_bad_address(); /* the Polish service's reports are English now */
    check_start(5, 5, 0);
    lib = polish;
    check_start(0, 9, 0);
    lib.stop();
    check_start(6, 6, 0); /* the Polish stop kept English */
    english.stop();
    texts = polish_texts;
    check_start(6, 6, 0);
    lib = english;
    texts = english_texts;
    check_start(1, 1, 0); /* on a stopped library too */
    lib = polish;
    check_start(2, 2, 0);
    english.stop();
}

static void run_phase(HMODULE module, const struct Names *names, enum Loop how, const char *const *language_texts,
                      const char *first_code, const char *second_code, const char *second_refusing)
{
    printf("phase: %s names, %s\n", names->language, how == GET_MESSAGE_LOOP ? "GetMessage loop" : "ProcessEvents");
    fflush(stdout);
    if (!bind_library(module, names, &lib)) {
        ++failures;
        return;
    }
    loop = how;
    texts = language_texts;
    const int first_event = event_count;

    check_start_codes();
    check_port_taken();
    check_start(0, 0, 1);
    check_start(0, 9, 0);
    CHECK(lib.descriptor() == -1, "a descriptor on Windows");
    CHECK(lib.process(0) >= 0, "events while running");

    check_command_road(how == GET_MESSAGE_LOOP ? "POLISH NAMES" : "ENGLISH NAMES");
    check_acknowledgement();
    check_barcode_road(first_code, how == GET_MESSAGE_LOOP ? 1 : 3, 1);
    check_timeout();
    check_barcode_road(second_code, how == GET_MESSAGE_LOOP ? 2 : 4, 0); /* reading goes on after the ICMPs */
    check_bad_address();

    /* Stop, a second stop, and a new service in a new window after the old one. */
    lib.stop();
    CHECK(lib.process(0) == -1, "events after the stop");
    lib.stop();
    check_start(0, 0, 1);
    check_acknowledgement_removed_by_stop();
    check_stop_inside_callback(second_refusing);
    lib.stop();

    for (int i = first_event; i < event_count; ++i)
        CHECK(events[i].thread == main_thread, "callback %c on thread %lu", events[i].kind,
              (unsigned long)events[i].thread);
}

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc != 4) {
        fprintf(stderr, "usage: %s TERMINAL REFUSING REFUSING2\n", argv[0]);
        return 100;
    }
    terminal = argv[1];
    refusing = argv[2];
    main_thread = GetCurrentThreadId();
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        printf("FAIL WSAStartup\n");
        return 100;
    }

    HMODULE module = load_library();
    if (!module) {
        printf("FAIL LoadLibrary(\"VELQUARD.DLL\"): error %lu\n", (unsigned long)GetLastError());
        return 100;
    }
    failures += check_export_names(module);
    typedef const char *(VELQUARD_CALL * VersionFunction)(void);
    const VersionFunction version = (VersionFunction)(void (*)(void))GetProcAddress(module, "DllVersion");
    CHECK(version && strncmp(version(), "VELQUARD.DLL VER.2.00, ", 23) == 0 && version() == version(), "version text");

    run_phase(module, &polish_names, GET_MESSAGE_LOOP, polish_texts, "5901234123457", "5901234123464", argv[3]);
    run_phase(module, &english_names, PROCESS_EVENTS_LOOP, english_texts, "4006381333931", "4006381333948", argv[3]);
    check_language_rule(module);

    /* The English stop made the texts Polish again. */
    bind_library(module, &polish_names, &lib);
    texts = polish_texts;
    check_start(1, 1, 0);

    FreeLibrary(module);
    WSACleanup();
    printf("%s (%d failed checks)\n", failures ? "FAIL" : "PASS", failures);
    return failures > 99 ? 99 : failures;
}
