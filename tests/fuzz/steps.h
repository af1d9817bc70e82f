// The fuzz input as a program of steps: datagrams from a few or arbitrary sources,
// well-formed frames and answers to the library's last request, ticks, event loops,
// host commands with arbitrary arguments, starts and stops, and steps that run inside
// the next callback (nested loops, stops and restarts, commands from a callback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

// A text that may also be a null pointer.
struct Text {
    bool null = false;
    std::string bytes;
};

struct Step {
    enum Kind : std::uint8_t {
        Datagram, // bytes from a source, handled at once or queued for a later loop
        Frame,    // 02 seq kind payload 03 from a source
        Answer,   // the right acknowledgement or reply to the last request sent to a source
        Tick,
        Loop,    // ObsluzZdarzenia(0) / ProcessEvents(0)
        Command, // one of the 30 command exports
        Inside, // `inner` runs inside the next callback of `filter` % 7 (0: any); bit 0x80: right after the step before
                // it
        Start,
        Stop,
        Misc, // DllVersion, DeskryptorZdarzen, EventDescriptor, an empty loop
        KindCount
    };
    Kind kind = Loop;
    bool flag = false;  // Datagram: queue only; Loop/Start/Stop: English name
    std::string source; // Datagram, Frame, Answer
    std::string bytes;  // Datagram: the bytes; Frame: the payload
    std::uint8_t a = 0; // Frame: kind byte; Answer: variant; Command: export; Inside: filter
    std::uint8_t b = 0; // Frame: sequence byte; Command, Start: arguments
    std::uint8_t c = 0;
    std::uint8_t d = 0;
    Text address;                // Command
    Text text;                   // Command
    std::shared_ptr<Step> inner; // Inside
};

// Decodes the whole input; never fails (a cut step is completed with zeros).
std::vector<Step> Decode(std::span<const std::uint8_t> data);

// The fixed source and command addresses that the selector bytes pick.
inline constexpr std::size_t kFixedAddresses = 8;
extern const char *const kAddresses[kFixedAddresses];

} // namespace fuzz
