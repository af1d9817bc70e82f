// Decoding of the frames a terminal receives (the PC's requests and acknowledgements)
// and the one-line description of any frame for the simulator's output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velqsim {

enum class RequestKind {
    Ack,
    StatusRead,
    FixedText,
    AdText,
    DisplayText,
    DisplayWrite,
    MemoryWrite,
    MemoryRead,
    ScannerHandling,
    ScannerPower,
    AdsOn,
    Backlight,
    Sound,
    DisplayRead,
    LastKeyRead,
    LastBarcodeRead,
    Unknown, // a command byte that no request uses
    Bad,     // too short, or a field that does not read (see `problem`)
};

// The name used in the output lines ("display-text", "status-read", ...).
std::string_view KindName(RequestKind kind);

// Whether a terminal answers the request with an acknowledgement (rather than a reply).
bool IsWrite(RequestKind kind);

struct Request {
    RequestKind kind = RequestKind::Bad;
    std::uint8_t seq = 0;
    std::uint8_t command = 0;
    int number = 0;      // fixed text 0..3, advertisement 0..9, memory bank 0..99
    int time = 0;        // advertisement display time, seconds
    int attribute = 0;   // advertisement attribute (ADD form undone)
    int start = 0;       // display write start position
    int cursor = 0;      // display write cursor position
    int sound = 0;       // sound code (display texts: OR form undone, sound: ADD form undone)
    int value = 0;       // setting digit minus '0' (scanner, backlight, advertisements on)
    std::string text;    // the text bytes exactly as received, line feeds included
    std::string problem; // why a Bad frame does not read
};

// `frame` runs from 0x02 to 0x03, both included.
Request DecodeRequest(std::string_view frame);

// "seq=HH cmd=HH kind=NAME fields..." of a received request.
std::string DescribeRequest(const Request &request);

// "seq=HH cmd=HH kind=NAME fields..." of a frame the terminal sends (replies, events, acks).
std::string DescribeTerminalFrame(std::string_view frame);

} // namespace velqsim
