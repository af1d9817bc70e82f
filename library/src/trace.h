// The frame trace for people writing a host: with VELQUARD_TRACE=1 in the environment
// the library writes one line per frame in and out on stderr, in the words of velqsim's
// frame log, e.g.
//   velquard: out 198.18.0.10 seq=81 cmd=34 kind=display-text text="HELLO\x0A\x0A" sound=3
//   velquard: in 198.18.0.10 seq=81 cmd=06 kind=ack
//   velquard: dropped 0.0.0.0 seq=81 cmd=38 kind=status-read
#pragma once

#include <string>
#include <string_view>

namespace velquard::trace {

// Dropped: a send that the platform drops (see platforma::dropsSendTo).
enum class Direction { In, Out, Dropped };

// Whether the environment asks for the trace (VELQUARD_TRACE=1); read at each start.
bool Requested();

// The trace lines (each ending in a line feed) of one datagram: one per frame in it,
// and one for bytes that are no complete frame.
std::string Describe(Direction direction, std::string_view address, std::string_view datagram);

// Writes the lines of one datagram to stderr; drops them when memory runs out.
void Write(Direction direction, std::string_view address, std::string_view datagram) noexcept;

} // namespace velquard::trace
