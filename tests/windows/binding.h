/* VELQUARD.DLL bound by name at run time, as the hosts in stores bind it: LoadLibrary
 * and GetProcAddress, one set of functions under the Polish names and one under the
 * English names. */
#ifndef VELQUARD_TEST_BINDING_H
#define VELQUARD_TEST_BINDING_H

#include <windows.h>

#include <velquard.h>

typedef uint8_t(VELQUARD_CALL *StartFunction)(int32_t *, char *, TOnBarcode, TOnStatus, TOnMemory, TOnDisplay, TOnKey,
                                              TOnError);
typedef void(VELQUARD_CALL *StopFunction)(void);
typedef void(VELQUARD_CALL *AddressFunction)(const char *);
typedef void(VELQUARD_CALL *TextFunction)(const char *, const char *, uint8_t);
typedef void(VELQUARD_CALL *ByteFunction)(const char *, uint8_t);
/* DisplayTextWithoutClearing with its three 8-bit arguments seen as the 32-bit slots
 * that carry them: the library must take the low byte of each and ignore the rest. */
typedef void(VELQUARD_CALL *WideWriteFunction)(const char *, const char *, uint32_t, uint32_t, uint32_t);
typedef int32_t(VELQUARD_CALL *EventsFunction)(int32_t);
typedef int32_t(VELQUARD_CALL *DescriptorFunction)(void);
typedef void(VELQUARD_CALL *AcknowledgeFunction)(TOnAcknowledge);

/* One language's names of the functions the test uses. */
struct Names {
    const char *language;
    const char *start, *stop, *read_status, *display_text, *display_write, *read_display, *sound, *process, *descriptor,
        *set_on_acknowledge;
};

struct Library {
    StartFunction start;
    StopFunction stop;
    AddressFunction read_status;
    TextFunction display_text;
    WideWriteFunction display_write;
    AddressFunction read_display;
    ByteFunction sound;
    EventsFunction process;
    DescriptorFunction descriptor;
    AcknowledgeFunction set_on_acknowledge;
};

extern const struct Names polish_names;
extern const struct Names english_names;

/* Loads VELQUARD.DLL by name (the program's folder comes first in the search). */
HMODULE load_library(void);
/* Checks the export directory of the loaded module: exactly the 41 plain names, each
 * found by GetProcAddress; prints each fault and returns their number. */
int check_export_names(HMODULE module);
/* Binds one language's functions; 0 when one is missing. */
int bind_library(HMODULE module, const struct Names *names, struct Library *library);

#endif
