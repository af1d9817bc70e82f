// One library command for one terminal, and what settles it: a reply callback for the
// reads, the acknowledgement for the writes.
#pragma once

#include "library.h"

#include <cstdint>
#include <string>

struct TextRequest;

namespace velq {

enum class Command : std::uint8_t {
    ReadStatus,
    ReadDisplay,
    ReadMemory,
    ReadLastKey,
    ReadLastBarcode,
    Display,
    DisplayWithoutClearing,
    WriteMemory,
    FixedText,
    AdvertisementText,
    AdvertisementsOn,
    Backlight,
    Scanner,
    ScannerPower,
    Sound,
};

struct Request {
    Command command = Command::ReadStatus;
    std::string text;           // bytes as the terminal takes them
    std::uint8_t number = 0;    // bank, text number, setting or sound code
    std::uint8_t seconds = 0;   // advertisement text
    std::uint8_t attribute = 0; // advertisement text
    std::uint8_t start = 0;     // display without clearing
    std::uint8_t cursor = 0;    // display without clearing
    std::uint8_t sound = 0;     // display texts
};

// A texts window's request (texts/) as a velq request.
Request FromTextRequest(const TextRequest &request);

// The reply callback that settles a read, or none for a write (the acknowledgement).
enum class Settles : std::uint8_t { Acknowledge, Status, Display, Memory, LastKey, LastBarcode };
Settles SettledBy(Command command);

void Send(Library &library, const std::string &address, const Request &request);

} // namespace velq
