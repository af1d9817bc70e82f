/* A host outside the project, built against an installed libvelquard: it prints the
 * version text and calls the interface without a service (no port, no network). */
#include <stdio.h>
#include <string.h>
#include <velquard.h>

static void VELQUARD_CALL on_acknowledge(const char *address, uint8_t kind) { (void)address, (void)kind; }

int main(void)
{
    const char *version = DllVersion();
    printf("%s\n", version);
    SetOnAcknowledge(on_acknowledge); /* without a service: does nothing */
    ReadStatus("198.18.0.10");        /* likewise */
    if (ProcessEvents(0) != -1 || EventDescriptor() != -1) {
        fprintf(stderr, "a service runs that nobody started\n");
        return 1;
    }
    /* The installed version header beside velquard.h, and the library it describes. */
    char expected[40];
    snprintf(expected, sizeof expected, "VELQUARD.DLL VER.%d.%02d", VELQUARD_VERSION_MAJOR, VELQUARD_VERSION_MINOR);
    if (strncmp(version, expected, strlen(expected)) != 0) {
        fprintf(stderr, "compiled against %s (%s), loaded \"%s\"\n", VELQUARD_VERSION_STRING, expected, version);
        return 1;
    }
    return strncmp(version, "VELQUARD.DLL VER.2.00", 21) == 0 ? 0 : 1;
}
