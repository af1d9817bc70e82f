/*
 * Connects the terminal library's C callbacks to Sessions and sends requests back through the same
 * library. Start stores the targets in pointers shared by the whole process, and Stop clears them.
 * Each event passes one guard, which checks the address and catches exceptions, before the
 * optional watcher and Sessions hear of it. The event loop drives the library by calling Process
 * when Descriptor is readable.
 */
#include "library_terminals.h"

#include "log.h"

#include <velquard.h>

#include <chrono>
#include <exception>

namespace velqserve {

namespace {

// The callbacks receive no context pointer, so they find their targets here. These are borrowed:
// the objects must live until Stop has returned.
Sessions *gSessions = nullptr;
TerminalEvents *gEvents = nullptr;
TerminalAddresses *gAddresses = nullptr;

// A steady clock, so that setting the system time does not disturb the times given to Sessions.
Sessions::Time Now() { return std::chrono::steady_clock::now(); }

// No exception leaves a callback: it is logged and the event dropped.  An address that
// is not a terminal is dropped here, counted.
template <typename F> void Guarded(const char *what, const char *address, F &&f)
{
    if (!gSessions || !address)
        return;
    try {
        // Runs inside the try, so a failure in the check is logged too. A refused address reaches
        // the watcher as Ignored only, and Sessions never hears of it.
        if (gAddresses && gAddresses->Limited() && !gAddresses->Admit(address, Now())) {
            if (gEvents)
                gEvents->Ignored(address);
            return;
        }
        f(*gSessions);
    } catch (const std::exception &e) {
        Log(LogLevel::Error, std::string(what) + ": " + e.what());
    } catch (...) {
        Log(LogLevel::Error, std::string(what) + ": unknown failure");
    }
}

// The watcher first: a request that Sessions sends from inside the event comes after it.
template <typename F> void Tell(F &&f)
{
    if (gEvents)
        f(*gEvents);
}

void VELQUARD_CALL OnBarcode(const char *address, const char *barcode, uint8_t source)
{
    Guarded("barcode", address, [&](Sessions &s) {
        Tell([&](TerminalEvents &e) {
            e.Datagram(address);
            // Only source 0 counts as a scan; a barcode from another source is passed on as mere
            // contact, and its text is dropped.
            if (source == 0)
                e.Scanned(address, barcode);
        });
        if (source == 0)
            s.Barcode(address, barcode, Now());
        else
            s.Contact(address, Now());
    });
}
void VELQUARD_CALL OnStatus(const char *address, uint8_t status, uint8_t flags, const char *firmware)
{
    Guarded("status", address, [&](Sessions &s) {
        // Only a reply to our own request changes the board: anyone can send one.
        Tell([&](TerminalEvents &e) { e.Datagram(address); });
        // Called outside Tell, so that Sessions gets the reply even when there is no watcher.
        if (s.StatusReply(address, Now()))
            Tell([&](TerminalEvents &e) { e.Status(address, status, flags, firmware ? firmware : ""); });
    });
}
// The content is ignored here, as in the display and key callbacks below: the event only shows
// that the terminal was heard.
void VELQUARD_CALL OnMemory(const char *address, const char *)
{
    Guarded("memory", address, [&](Sessions &s) {
        Tell([&](TerminalEvents &e) { e.Datagram(address); });
        s.Contact(address, Now());
    });
}
void VELQUARD_CALL OnDisplay(const char *address, const char *, uint8_t)
{
    Guarded("display", address, [&](Sessions &s) {
        Tell([&](TerminalEvents &e) { e.Datagram(address); });
        s.Contact(address, Now());
    });
}
void VELQUARD_CALL OnKey(const char *address, uint8_t, uint8_t)
{
    Guarded("key", address, [&](Sessions &s) {
        Tell([&](TerminalEvents &e) { e.Datagram(address); });
        s.Contact(address, Now());
    });
}
// Sessions gets Failed rather than Contact, and the watcher no Datagram, so an error is not passed
// on as a sign that the terminal was heard.
void VELQUARD_CALL OnError(const char *address, uint8_t, uint8_t code, const char *text)
{
    Guarded("error", address, [&](Sessions &s) {
        Tell([&](TerminalEvents &e) { e.Error(address, code, text ? text : ""); });
        s.Failed(address, code, Now());
    });
}
void VELQUARD_CALL OnAcknowledge(const char *address, uint8_t)
{
    Guarded("acknowledgement", address, [&](Sessions &s) {
        Tell([&](TerminalEvents &e) {
            e.Datagram(address);
            e.Acknowledged(address);
        });
        s.Acknowledged(address, Now());
    });
}

} // namespace

bool LibraryTerminals::Start(Sessions &sessions, std::string &error, TerminalEvents *events,
                             TerminalAddresses *addresses)
{
    int32_t code = 0;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {};
    // Set before the service starts, since Guarded drops an event that finds no Sessions. A failed
    // start clears them again, leaving no pointer to objects the caller may then destroy.
    gSessions = &sessions;
    gEvents = events;
    gAddresses = addresses;
    if (!TerminalServiceStarted(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError)) {
        gSessions = nullptr;
        gEvents = nullptr;
        gAddresses = nullptr;
        error = "the terminal service did not start: " + std::string(text) + " (code " + std::to_string(code) + ")";
        if (code == VELQUARD_PORT_UNAVAILABLE)
            error += ": UDP port 1001 is taken by another program or needs root or CAP_NET_BIND_SERVICE";
        return false;
    }
    SetOnAcknowledge(OnAcknowledge);
    running_ = true;
    return true;
}

void LibraryTerminals::Stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit Stop, and keeps an
    // object that never started from clearing the pointers of a running one.
    if (!running_)
        return;
    // Stopped before the pointers are cleared, so that an event delivered during the stop still
    // finds its targets.
    TerminalServiceStop();
    gSessions = nullptr;
    gEvents = nullptr;
    gAddresses = nullptr;
    running_ = false;
}

void LibraryTerminals::Send(const std::string &address, const TerminalRequest &r)
{
    // Texts go out as C strings without a length, so a zero byte inside r.text would end the text
    // early.
    const char *a = address.c_str();
    switch (r.kind) {
    case TerminalRequest::Kind::Display:
        DisplayText(a, r.text.c_str(), r.sound);
        break;
    case TerminalRequest::Kind::FixedText:
        SetFixedText(a, r.number, r.text.c_str());
        break;
    case TerminalRequest::Kind::AdvertisementText:
        SetAdvertisementText(a, r.number, r.text.c_str(), r.seconds, r.attribute);
        break;
    case TerminalRequest::Kind::AdvertisementsOn:
        AdvertisementsOn(a);
        break;
    case TerminalRequest::Kind::Status:
        ReadStatus(a);
        break;
    }
}

int LibraryTerminals::Descriptor() const { return EventDescriptor(); }

void LibraryTerminals::Process() { ProcessEvents(0); }

} // namespace velqserve
