/*
 * Adapts the C interface of the terminal library to C++ in both directions. Commands go straight
 * through to the global function of the same name. Events come back through plain C callbacks,
 * which find their target in one file-wide pointer, turn the C strings into std::string and call
 * the matching handler. Start sets that pointer and Stop clears it, so the events object has to
 * stay alive between the two, and only one object per process can be receiving.
 */
#include "velquard_library.h"

#include <velquard.h>

#include <exception>

namespace velq {

namespace {

// The C callbacks carry no context: one service per process, so one receiver.
LibraryEvents *receiver = nullptr;

// A null pointer becomes an empty string, since constructing std::string from null is undefined.
std::string Text(const char *text) { return text ? std::string(text) : std::string(); }

// No exception may cross back into the library.
template <typename F> void Deliver(F &&deliver) noexcept
{
    // Without a receiver, that is before Start or after Stop, the event is dropped.
    if (!receiver)
        return;
    // A handler's std::exception ends here and the event counts as delivered; noexcept turns an
    // exception of another type into std::terminate.
    try {
        deliver(*receiver);
    } catch (const std::exception &) {
    }
}

void VELQUARD_CALL Barcode(const char *address, const char *barcode, uint8_t source)
{
    // The strings are built inside the lambda, and so inside the try block of Deliver: a failed
    // allocation is caught as well. The other callbacks follow the same pattern.
    Deliver([&](LibraryEvents &e) { e.OnBarcode(Text(address), Text(barcode), source); });
}
void VELQUARD_CALL Status(const char *address, uint8_t status, uint8_t flags, const char *firmware)
{
    Deliver([&](LibraryEvents &e) { e.OnStatus(Text(address), status, flags, Text(firmware)); });
}
void VELQUARD_CALL Memory(const char *address, const char *text)
{
    Deliver([&](LibraryEvents &e) { e.OnMemory(Text(address), Text(text)); });
}
void VELQUARD_CALL Display(const char *address, const char *text, uint8_t cursor)
{
    Deliver([&](LibraryEvents &e) { e.OnDisplay(Text(address), Text(text), cursor); });
}
void VELQUARD_CALL Key(const char *address, uint8_t key, uint8_t source)
{
    Deliver([&](LibraryEvents &e) { e.OnKey(Text(address), key, source); });
}
void VELQUARD_CALL Error(const char *address, uint8_t kind, uint8_t code, const char *text)
{
    Deliver([&](LibraryEvents &e) { e.OnError(Text(address), kind, code, Text(text)); });
}
void VELQUARD_CALL Acknowledge(const char *address, uint8_t kind)
{
    Deliver([&](LibraryEvents &e) { e.OnAcknowledge(Text(address), kind); });
}

} // namespace

// Does nothing for an object that was never started, so it leaves another object's receiver alone.
VelquardLibrary::~VelquardLibrary() { Stop(); }

int VelquardLibrary::Start(LibraryEvents &events, std::string &errorText)
{
    // Set before the service starts, so that a callback made during the start already finds it.
    receiver = &events;
    int32_t code = 0;
    // Zero-filled, so that it reads as an empty string if the call writes no text.
    char text[256] = {};
    if (!TerminalServiceStarted(&code, text, Barcode, Status, Memory, Display, Key, Error)) {
        receiver = nullptr;
        errorText = text;
        return code;
    }
    // The start call has no parameter for this callback, so it is registered separately once the
    // service runs.
    SetOnAcknowledge(Acknowledge);
    running_ = true;
    errorText.clear();
    return 0;
}

void VelquardLibrary::Stop()
{
    if (!running_)
        return;
    // The receiver is cleared only after this call, so events raised while the service stops are
    // still delivered.
    TerminalServiceStop();
    running_ = false;
    receiver = nullptr;
}

// The leading :: is needed here and below: without it the name would find the member itself and
// recurse.
int VelquardLibrary::EventDescriptor() const { return ::EventDescriptor(); }
int VelquardLibrary::ProcessEvents(int timeoutMs) { return ::ProcessEvents(timeoutMs); }

// The commands do not look at running_; keeping them between Start and Stop is up to the caller.
void VelquardLibrary::ReadStatus(const char *a) { ::ReadStatus(a); }
void VelquardLibrary::SetFixedText(const char *a, std::uint8_t n, const char *t) { ::SetFixedText(a, n, t); }
void VelquardLibrary::SetAdvertisementText(const char *a, std::uint8_t n, const char *t, std::uint8_t s,
                                           std::uint8_t attr)
{
    ::SetAdvertisementText(a, n, t, s, attr);
}
void VelquardLibrary::DisplayText(const char *a, const char *t, std::uint8_t s) { ::DisplayText(a, t, s); }
void VelquardLibrary::DisplayTextWithoutClearing(const char *a, const char *t, std::uint8_t start, std::uint8_t cursor,
                                                 std::uint8_t s)
{
    ::DisplayTextWithoutClearing(a, t, start, cursor, s);
}
void VelquardLibrary::WriteToMemory(const char *a, std::uint8_t b, const char *t) { ::WriteToMemory(a, b, t); }
void VelquardLibrary::HandleScanner(const char *a, std::uint8_t s) { ::HandleScanner(a, s); }
void VelquardLibrary::ScannerPowerSupply(const char *a, std::uint8_t s) { ::ScannerPowerSupply(a, s); }
void VelquardLibrary::AdvertisementsOn(const char *a) { ::AdvertisementsOn(a); }
void VelquardLibrary::BackLight(const char *a, std::uint8_t s) { ::BackLight(a, s); }
void VelquardLibrary::Sound(const char *a, std::uint8_t s) { ::Sound(a, s); }
void VelquardLibrary::ReadTextFromMemory(const char *a, std::uint8_t b) { ::ReadTextFromMemory(a, b); }
void VelquardLibrary::ReadDisplay(const char *a) { ::ReadDisplay(a); }
void VelquardLibrary::ReadLastChar(const char *a) { ::ReadLastChar(a); }
void VelquardLibrary::ReadLastBarcode(const char *a) { ::ReadLastBarcode(a); }

} // namespace velq
