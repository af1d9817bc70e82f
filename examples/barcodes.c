/* A minimal host: starts the terminal service, pumps its events and prints every
 * barcode that a terminal scans.  Build: cc barcodes.c -I library/include -lvelquard
 * (the Windows kit: gcc barcodes.c -I include -L x64 -lVELQUARD) */
#include <stdio.h>
#include <velquard.h>

static void VELQUARD_CALL on_barcode(const char *address, const char *code, uint8_t source)
{
    printf("%s: %s%s\n", address, code, source == 1 ? " (last barcode)" : "");
    /* Without the flush a piped stdout would hold the lines back until its buffer fills. */
    fflush(stdout);
}
static void VELQUARD_CALL on_status(const char *a, uint8_t s, uint8_t f, const char *fw)
{
    (void)a, (void)s, (void)f, (void)fw;
}
/* The handlers that ignore their arguments still have to exist: the start function refuses a null
   callback with a code from 1 to 6. */
static void VELQUARD_CALL on_memory(const char *a, const char *t) { (void)a, (void)t; }
static void VELQUARD_CALL on_display(const char *a, const char *t, uint8_t c) { (void)a, (void)t, (void)c; }
static void VELQUARD_CALL on_key(const char *a, uint8_t k, uint8_t s) { (void)a, (void)k, (void)s; }
static void VELQUARD_CALL on_error(const char *address, uint8_t kind, uint8_t code, const char *text)
{
    fprintf(stderr, "%s: error %u (%s), request kind %u\n", address, code, text, kind);
}

int main(void)
{
    int32_t code;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {0};
    /* The result is 1 when the service runs; code and text are filled in on failure as well as on
       success. */
    if (!TerminalServiceStarted(&code, text, on_barcode, on_status, on_memory, on_display, on_key, on_error)) {
        fprintf(stderr, "cannot start: %d (%s)\n", code, text);
        return 1;
    }
    printf("%s\nwaiting for barcodes on UDP port 1001...\n", DllVersion());
    fflush(stdout);
    /* Each call sleeps until something arrives and runs the callbacks on this thread. A negative
       result means that no service runs, which ends the loop. */
    for (;;)
        if (ProcessEvents(-1) < 0)
            break;
    TerminalServiceStop();
    return 0;
}
