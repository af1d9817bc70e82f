/*
 * Looks up the library's functions by name at run time and checks that the loaded module exports
 * exactly the expected set. The handle from load_library() has to be tested for NULL before the
 * other two functions get it. check_export_names() compares the module's export directory with a
 * fixed list in both directions, while bind_library() fills a struct Library from one language's
 * table of names. The filled pointers are valid only while the module stays loaded.
 */
#include "binding.h"

#include <stdio.h>
#include <string.h>

/* The entries are positional and must follow the field order of struct Names. All of them are
   strings, so the compiler accepts two swapped ones, and a function would then be called through
   the wrong type. */
const struct Names polish_names = {
    "Polish",
    "UruchomionoObslugeTerminali",
    "ZatrzymanieObslugiTerminali",
    "OdczytajStatus",
    "WpiszTekstNaWyswietlacz",
    "WpiszTekstNaWyswietlaczBezKasowania",
    "OdczytajWyswietlacz",
    "Dzwiek",
    "ObsluzZdarzenia",
    "DeskryptorZdarzen",
    "UstawZdarzeniePotwierdzenia",
};

const struct Names english_names = {
    "English",
    "TerminalServiceStarted",
    "TerminalServiceStop",
    "ReadStatus",
    "DisplayText",
    "DisplayTextWithoutClearing",
    "ReadDisplay",
    "Sound",
    "ProcessEvents",
    "EventDescriptor",
    "SetOnAcknowledge",
};

/* Twenty pairs, the Polish name first, and DllVersion, which has a single name: 2 * 20 + 1 = 41.
   The order does not matter, but a name added to or dropped from the library has to change here
   too. */
static const char *const all_exports[] = {
    "UruchomionoObslugeTerminali",
    "TerminalServiceStarted",
    "ZatrzymanieObslugiTerminali",
    "TerminalServiceStop",
    "DllVersion",
    "OdczytajStatus",
    "ReadStatus",
    "WpiszTekstStaly",
    "SetFixedText",
    "WpiszTekstReklamowy",
    "SetAdvertisementText",
    "WpiszTekstNaWyswietlacz",
    "DisplayText",
    "WpiszTekstNaWyswietlaczBezKasowania",
    "DisplayTextWithoutClearing",
    "WpiszTekstDoPamieci",
    "WriteToMemory",
    "ObslugaCzytnikaKodow",
    "HandleScanner",
    "ZasilanieCzytnikaKodow",
    "ScannerPowerSupply",
    "WlaczTekstyReklamowe",
    "AdvertisementsOn",
    "PodswietlenieWyswietlenia",
    "BackLight",
    "Dzwiek",
    "Sound",
    "OdczytajTekstZPamieci",
    "ReadTextFromMemory",
    "OdczytajWyswietlacz",
    "ReadDisplay",
    "OdczytajOstatniKlawisz",
    "ReadLastChar",
    "OdczytajOstatniBarkod",
    "ReadLastBarcode",
    "ObsluzZdarzenia",
    "ProcessEvents",
    "DeskryptorZdarzen",
    "EventDescriptor",
    "UstawZdarzeniePotwierdzenia",
    "SetOnAcknowledge",
};
enum { export_count = sizeof all_exports / sizeof all_exports[0] };

HMODULE load_library(void) { return LoadLibraryA("VELQUARD.DLL"); }

static int is_known_export(const char *name)
{
    /* The comparison is exact, so a name with other letter case or with calling convention
       decoration counts as unknown. */
    for (int i = 0; i < export_count; ++i)
        if (strcmp(all_exports[i], name) == 0)
            return 1;
    return 0;
}

int check_export_names(HMODULE module)
{
    int faults = 0;
    /* The export directory as the loader sees it in the mapped image. */
    const BYTE *base = (const BYTE *)module;
    /* The handle of a loaded module is the address of its mapped image, so the offsets found in
       the headers only need base added to become pointers. */
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY *entry = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY *exports = (const IMAGE_EXPORT_DIRECTORY *)(base + entry->VirtualAddress);
    const DWORD *names = (const DWORD *)(base + exports->AddressOfNames);
    /* NumberOfFunctions also counts exports that have only an ordinal, which the loops over names
       below cannot notice. */
    if (exports->NumberOfNames != export_count || exports->NumberOfFunctions != export_count) {
        printf("FAIL exports: %lu names and %lu functions, expected %d\n", (unsigned long)exports->NumberOfNames,
               (unsigned long)exports->NumberOfFunctions, export_count);
        ++faults;
    }
    /* One renamed export leaves both counts at 41 and gives two faults: the new name is unexpected
       here, and the old one is not found in the loop below. */
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char *name = (const char *)(base + names[i]);
        if (!is_known_export(name)) {
            printf("FAIL exports: unexpected name \"%s\"\n", name);
            ++faults;
        }
    }
    for (int i = 0; i < export_count; ++i)
        if (!GetProcAddress(module, all_exports[i])) {
            printf("FAIL exports: GetProcAddress(\"%s\") found nothing\n", all_exports[i]);
            ++faults;
        }
    return faults;
}

/* GetProcAddress gives a FARPROC; the cast through void (*)(void) keeps -Wcast-function-type quiet. */
#define BIND(field, type, name)                                                                                        \
    do {                                                                                                               \
        FARPROC found = GetProcAddress(module, name);                                                                  \
        if (!found) {                                                                                                  \
            printf("FAIL bind: %s missing\n", name);                                                                   \
            return 0;                                                                                                  \
        }                                                                                                              \
        library->field = (type)(void (*)(void))found;                                                                  \
    } while (0)

int bind_library(HMODULE module, const struct Names *names, struct Library *library)
{
    /* BIND returns 0 from this function at the first missing name. Fields bound before it stay
       set, so after a 0 the struct is only partly filled and must not be used. */
    BIND(start, StartFunction, names->start);
    BIND(stop, StopFunction, names->stop);
    BIND(read_status, AddressFunction, names->read_status);
    BIND(display_text, TextFunction, names->display_text);
    BIND(display_write, WideWriteFunction, names->display_write);
    BIND(read_display, AddressFunction, names->read_display);
    BIND(sound, ByteFunction, names->sound);
    BIND(process, EventsFunction, names->process);
    BIND(descriptor, DescriptorFunction, names->descriptor);
    BIND(set_on_acknowledge, AcknowledgeFunction, names->set_on_acknowledge);
    return 1;
}
