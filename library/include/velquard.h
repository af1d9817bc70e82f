/* VELQUARD NET terminal library: the host interface.
 *
 * One terminal service per process listens on UDP port 1001, keeps one channel per
 * terminal address and reports everything through the six callbacks handed to the
 * start function.  Every function except DllVersion exists under a Polish and an
 * English name; the English start function makes the error texts English.
 *
 * Texts are NUL-terminated 8-bit strings passed byte for byte (the library converts
 * no code page; its own Polish texts are Windows code page 1250).  Texts handed to a
 * callback live only for that call: copy what you keep.
 *
 * Everything runs on the thread that starts the service.  On Linux the host drives
 * the service with ObsluzZdarzenia/ProcessEvents, or watches DeskryptorZdarzen/
 * EventDescriptor in its own event loop and calls ObsluzZdarzenia(0) when it is
 * readable.
 *
 * VELQUARD_TRACE=1 in the environment at the start makes the library write one line
 * per frame in and out on stderr (address, direction, kind, sequence byte, fields).
 *
 * The reference of every function is the manual page velquard(3); velquard_version.h
 * (included below) holds the version macros.
 */
#ifndef VELQUARD_H
#define VELQUARD_H

#include <stdint.h>

#include "velquard_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define VELQUARD_CALL __stdcall
#else
#define VELQUARD_CALL
#endif

#if defined(_WIN32)
#if defined(VELQUARD_BUILDING)
#define VELQUARD_API __declspec(dllexport)
#else
#define VELQUARD_API __declspec(dllimport)
#endif
#elif defined(VELQUARD_BUILDING)
#define VELQUARD_API __attribute__((visibility("default")))
#else
#define VELQUARD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes: 0..6 and 9 and 11 come from the start function, 7, 8 and 10 reach
 * OnError.  Code 11's text says why when it knows: "...: in use" (another program holds
 * port 1001) or "...: permission denied" (ports below 1024 need root or
 * CAP_NET_BIND_SERVICE on Linux). */
enum {
    VELQUARD_OK = 0,
    VELQUARD_NO_ON_BARCODE = 1,
    VELQUARD_NO_ON_STATUS = 2,
    VELQUARD_NO_ON_MEMORY = 3,
    VELQUARD_NO_ON_DISPLAY = 4,
    VELQUARD_NO_ON_KEY = 5,
    VELQUARD_NO_ON_ERROR = 6,
    VELQUARD_BAD_ADDRESS = 7,
    VELQUARD_TIMEOUT = 8,
    VELQUARD_ALREADY_RUNNING = 9,
    VELQUARD_BUSY = 10,
    VELQUARD_PORT_UNAVAILABLE = 11
};

/* The start function writes at most this many bytes (text and NUL) into its text buffer. */
#define VELQUARD_ERROR_TEXT_SIZE 69

/* source: 0 scanned at the terminal, 1 reply to OdczytajOstatniBarkod */
typedef void(VELQUARD_CALL *TOnBarcode)(const char *address, const char *barcode, uint8_t source);
/* status: the reply's digit minus '0'; flags: bit 0 advertisements on, 1 scanner handling,
 * 2 scanner power, 3 backlight, 4 display damaged, 5 low backup battery */
typedef void(VELQUARD_CALL *TOnStatus)(const char *address, uint8_t status, uint8_t flags, const char *firmware);
typedef void(VELQUARD_CALL *TOnMemory)(const char *address, const char *text);
typedef void(VELQUARD_CALL *TOnDisplay)(const char *address, const char *text, uint8_t cursor);
/* source: 0 keypad, 1 connection test (key 'X'), 2 reply to OdczytajOstatniKlawisz */
typedef void(VELQUARD_CALL *TOnKey)(const char *address, uint8_t key, uint8_t source);
/* kind: the command's number (code 7) or the request slot's number (codes 8 and 10) */
typedef void(VELQUARD_CALL *TOnError)(const char *address, uint8_t kind, uint8_t code, const char *text);
/* kind: the number of the request slot whose request the terminal acknowledged (2 display
 * and advertisement texts, 3 fixed texts, 5 memory, 7 settings and sound) */
typedef void(VELQUARD_CALL *TOnAcknowledge)(const char *address, uint8_t kind);

/* Start and stop. The result is 1 when the service runs (code 0), else 0.  The English
 * start words its result in English and, once the service runs, makes every later
 * error text English (until TerminalServiceStop); a start that fails, in either
 * language, changes nothing of a running service, its language included. */
VELQUARD_API uint8_t VELQUARD_CALL UruchomionoObslugeTerminali(int32_t *error_code, char *error_text,
                                                               TOnBarcode on_barcode, TOnStatus on_status,
                                                               TOnMemory on_memory, TOnDisplay on_display,
                                                               TOnKey on_key, TOnError on_error);
VELQUARD_API uint8_t VELQUARD_CALL TerminalServiceStarted(int32_t *error_code, char *error_text, TOnBarcode on_barcode,
                                                          TOnStatus on_status, TOnMemory on_memory,
                                                          TOnDisplay on_display, TOnKey on_key, TOnError on_error);
VELQUARD_API void VELQUARD_CALL ZatrzymanieObslugiTerminali(void);
VELQUARD_API void VELQUARD_CALL TerminalServiceStop(void);

/* A static text of the library, "VELQUARD.DLL VER.2.00, ...": the major version and the
 * minor version in two digits of the library loaded (VELQUARD_VERSION_* are those the
 * host was compiled against). */
VELQUARD_API const char *VELQUARD_CALL DllVersion(void);

/* Commands. Each returns once its request is sent; answers come through the callbacks.
 * Every command ends in exactly one of: OnError with code 7 (bad address) or 10 (the
 * terminal's channel is busy with an earlier request) before it returns; its reply
 * callback; the acknowledgement callback (SetOnAcknowledge); or OnError with code 8
 * (no answer after three sends, two to three seconds later).
 *
 * "kind" is the number the error callback (and the acknowledgement callback) carries
 * for the command: with code 7 the command's own number, with codes 8 and 10 (and in
 * OnAcknowledge) the number of its request slot; they differ only for the two display
 * commands (6 with code 7, 2 otherwise).  The ranges are what the terminal takes; the
 * library sends whatever it is given (a two-digit field of 100 or more becomes three
 * digits and shifts what follows).  Texts for the display are code page 852, lines
 * separated by LF, two lines of 20 characters. */

/* Status -> OnStatus.  kind 1. */
VELQUARD_API void VELQUARD_CALL OdczytajStatus(const char *address);
VELQUARD_API void VELQUARD_CALL ReadStatus(const char *address);
/* Store fixed text number 0..3 -> acknowledged.  kind 3. */
VELQUARD_API void VELQUARD_CALL WpiszTekstStaly(const char *address, uint8_t number, const char *text);
VELQUARD_API void VELQUARD_CALL SetFixedText(const char *address, uint8_t number, const char *text);
/* Store advertisement text number 0..9, shown for 0..99 seconds (0: not shown), with an
 * attribute byte -> acknowledged.  kind 2 (shared with the display texts). */
VELQUARD_API void VELQUARD_CALL WpiszTekstReklamowy(const char *address, uint8_t number, const char *text,
                                                    uint8_t seconds, uint8_t attribute);
VELQUARD_API void VELQUARD_CALL SetAdvertisementText(const char *address, uint8_t number, const char *text,
                                                     uint8_t seconds, uint8_t attribute);
/* Clear the display and show up to 40 characters, then sound 0..127 (0: none)
 * -> acknowledged.  kind 6 with code 7, else 2. */
VELQUARD_API void VELQUARD_CALL WpiszTekstNaWyswietlacz(const char *address, const char *text, uint8_t sound);
VELQUARD_API void VELQUARD_CALL DisplayText(const char *address, const char *text, uint8_t sound);
/* Write the text from position start 0..40 without clearing, put the cursor at
 * 0..40 (0: none), sound 0..127 -> acknowledged.  kind 6 with code 7, else 2. */
VELQUARD_API void VELQUARD_CALL WpiszTekstNaWyswietlaczBezKasowania(const char *address, const char *text,
                                                                    uint8_t start, uint8_t cursor, uint8_t sound);
VELQUARD_API void VELQUARD_CALL DisplayTextWithoutClearing(const char *address, const char *text, uint8_t start,
                                                           uint8_t cursor, uint8_t sound);
/* Write memory bank 0..99 (128 characters are kept) -> acknowledged.  kind 5. */
VELQUARD_API void VELQUARD_CALL WpiszTekstDoPamieci(const char *address, uint8_t bank, const char *text);
VELQUARD_API void VELQUARD_CALL WriteToMemory(const char *address, uint8_t bank, const char *text);
/* Scanner handling and scanner power, setting 0 off or 1 on -> acknowledged.  kind 7
 * (shared by the settings, the advertisements switch and the sound). */
VELQUARD_API void VELQUARD_CALL ObslugaCzytnikaKodow(const char *address, uint8_t setting);
VELQUARD_API void VELQUARD_CALL HandleScanner(const char *address, uint8_t setting);
VELQUARD_API void VELQUARD_CALL ZasilanieCzytnikaKodow(const char *address, uint8_t setting);
VELQUARD_API void VELQUARD_CALL ScannerPowerSupply(const char *address, uint8_t setting);
/* Switch the advertisement texts on -> acknowledged.  kind 7. */
VELQUARD_API void VELQUARD_CALL WlaczTekstyReklamowe(const char *address);
VELQUARD_API void VELQUARD_CALL AdvertisementsOn(const char *address);
/* Display backlight, setting 0 off or 1 on -> acknowledged.  kind 7. */
VELQUARD_API void VELQUARD_CALL PodswietlenieWyswietlenia(const char *address, uint8_t setting);
VELQUARD_API void VELQUARD_CALL BackLight(const char *address, uint8_t setting);
/* Sound 0..127 -> acknowledged.  kind 7. */
VELQUARD_API void VELQUARD_CALL Dzwiek(const char *address, uint8_t sound);
VELQUARD_API void VELQUARD_CALL Sound(const char *address, uint8_t sound);
/* Read memory bank 0..99 -> OnMemory.  kind 5 (shared with the memory write). */
VELQUARD_API void VELQUARD_CALL OdczytajTekstZPamieci(const char *address, uint8_t bank);
VELQUARD_API void VELQUARD_CALL ReadTextFromMemory(const char *address, uint8_t bank);
/* Read the display and the cursor -> OnDisplay.  kind 11. */
VELQUARD_API void VELQUARD_CALL OdczytajWyswietlacz(const char *address);
VELQUARD_API void VELQUARD_CALL ReadDisplay(const char *address);
/* Read the last key pressed -> OnKey with source 2.  kind 10. */
VELQUARD_API void VELQUARD_CALL OdczytajOstatniKlawisz(const char *address);
VELQUARD_API void VELQUARD_CALL ReadLastChar(const char *address);
/* Read the last barcode -> OnBarcode with source 1.  kind 9. */
VELQUARD_API void VELQUARD_CALL OdczytajOstatniBarkod(const char *address);
VELQUARD_API void VELQUARD_CALL ReadLastBarcode(const char *address);

/* Optional seventh callback: told when a terminal's acknowledgement settles a waiting
 * request (the busy flag is already cleared, so a command inside it is accepted).  It
 * belongs to the running service: without one the call does nothing, and a stop removes
 * it; NULL removes it too.  With it every command ends in exactly one of: error 7 or 10
 * at once, its reply callback, this callback, or error 8. */
VELQUARD_API void VELQUARD_CALL UstawZdarzeniePotwierdzenia(TOnAcknowledge on_acknowledge);
VELQUARD_API void VELQUARD_CALL SetOnAcknowledge(TOnAcknowledge on_acknowledge);

/* Event loop.  ObsluzZdarzenia waits at most timeout_ms (0: no wait, negative: until
 * something arrives), handles what is due on the calling thread and returns how many
 * datagrams and ticks it handled, or -1 when no service runs.  DeskryptorZdarzen is a
 * descriptor that is readable whenever ObsluzZdarzenia(0) has work, or -1. */
VELQUARD_API int32_t VELQUARD_CALL ObsluzZdarzenia(int32_t timeout_ms);
VELQUARD_API int32_t VELQUARD_CALL ProcessEvents(int32_t timeout_ms);
VELQUARD_API int32_t VELQUARD_CALL DeskryptorZdarzen(void);
VELQUARD_API int32_t VELQUARD_CALL EventDescriptor(void);

#ifdef __cplusplus
}
#endif

#endif /* VELQUARD_H */
