// What the simulator's pure core hands to its front ends: datagrams to send and
// notes (one output line each) about what happened.
#pragma once

#include "address.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velqsim {

// Milliseconds on a monotonic clock; the front ends count from their start.
using Millis = std::int64_t;
inline constexpr Millis kNever = std::numeric_limits<Millis>::max();

struct Outgoing {
    Ipv4 from = 0; // the terminal's address: the datagram's source
    Ipv4 to = 0;
    std::string bytes;
};

enum class NoteType {
    Received, // "rx": a frame from the PC, decoded
    Sent,     // "tx": a frame the terminal produced
    Display,  // "display": the display was written
    Other,    // everything else
};

struct Note {
    Ipv4 terminal = 0;
    NoteType type = NoteType::Other;
    std::string kind; // for Received: the request kind name ("display-text", "ack", ...)
    std::string line; // the complete output line, without the line end
};

struct Output {
    std::vector<Outgoing> datagrams;
    std::vector<Note> notes;
};

} // namespace velqsim
