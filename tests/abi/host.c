/* A host that touches every kind of export without opening a socket: the version text,
 * the start function's refusals in both languages, a command, the event loop and the
 * acknowledgement setter without a service, and the stop.  It prints the file of the
 * library it runs against and exits 0 when every answer is the documented one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <velquard.h>

static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        printf("FAIL %s\n", what);
        ++failures;
    }
}

static void VELQUARD_CALL on_barcode(const char *a, const char *c, uint8_t s) { (void)a, (void)c, (void)s; }
static void VELQUARD_CALL on_status(const char *a, uint8_t s, uint8_t f, const char *fw)
{
    (void)a, (void)s, (void)f, (void)fw;
}
static void VELQUARD_CALL on_memory(const char *a, const char *t) { (void)a, (void)t; }
static void VELQUARD_CALL on_display(const char *a, const char *t, uint8_t c) { (void)a, (void)t, (void)c; }
static void VELQUARD_CALL on_key(const char *a, uint8_t k, uint8_t s) { (void)a, (void)k, (void)s; }
static void VELQUARD_CALL on_error(const char *a, uint8_t k, uint8_t c, const char *t)
{
    (void)a, (void)k, (void)c, (void)t;
    check(0, "no error callback without a service");
}
static void VELQUARD_CALL on_acknowledge(const char *a, uint8_t k) { (void)a, (void)k; }

int main(void)
{
    Dl_info where;
    if (dladdr((const void *)&DllVersion, &where) && where.dli_fname)
        printf("loaded %s\n", where.dli_fname);
    printf("%s\n", DllVersion());
    check(strncmp(DllVersion(), "VELQUARD.DLL VER.2.", 19) == 0, "version text");

    int32_t code = -1;
    char text[VELQUARD_ERROR_TEXT_SIZE];
    /* OnKey missing: refused before any socket is opened. */
    check(!TerminalServiceStarted(&code, text, on_barcode, on_status, on_memory, on_display, NULL, on_error),
          "English start without OnKey");
    check(code == VELQUARD_NO_ON_KEY && strcmp(text, "chars reading event handler not defined") == 0,
          "English refusal");
    check(!UruchomionoObslugeTerminali(&code, text, on_barcode, on_status, on_memory, on_display, on_key, NULL),
          "Polish start without OnError");
    check(code == VELQUARD_NO_ON_ERROR, "Polish refusal");

    ReadStatus("198.18.0.10");
    WpiszTekstNaWyswietlacz("198.18.0.10", "x", 0);
    SetOnAcknowledge(on_acknowledge);
    check(ProcessEvents(0) == -1 && ObsluzZdarzenia(0) == -1, "no event loop without a service");
    check(EventDescriptor() == -1 && DeskryptorZdarzen() == -1, "no descriptor without a service");
    TerminalServiceStop();
    ZatrzymanieObslugiTerminali();

    if (failures == 0)
        printf("PASS\n");
    return failures == 0 ? 0 : 1;
}
