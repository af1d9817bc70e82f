// Byte strings in the simulator's text output and input: every byte outside printable
// ASCII (and the quote and backslash) is written as \xHH, so one line always holds one
// record and tests can read any byte back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velqsim {

// "..." with \xHH for bytes outside 0x20..0x7E and for '"' and '\'.
std::string Quote(std::string_view bytes);

// A line of Quote's texts with each \xHH of 0x80..0xFF as the UTF-8 of its code page 852
// character (the display's code page); the other escapes as they were.
std::string DisplayTextsInUtf8(std::string_view line);

// Two upper-case hex digits.
std::string Hex2(std::uint8_t value);

// Reads a text argument of a headless command: either a quoted string ("...", with the
// escapes \xHH \n \r \t \\ \") or, unquoted, the bytes as they stand (escapes allowed).
// Empty optional when an escape or the quoting is broken.
std::optional<std::string> Unquote(std::string_view text);

// Blanks at the end removed.
std::string_view TrimRight(std::string_view text);

} // namespace velqsim
