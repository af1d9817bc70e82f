// What velq prints: one line per terminal (ADDRESS  RESULT  DETAIL) or one JSON object
// a line, and the pieces that go into them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velq {

enum class Format { Text, Json };

struct Line {
    std::string address;
    std::string result;                               // ok, timeout, busy, invalid, failed; or an event's name (listen)
    std::string detail;                               // the text form's last column
    nlohmann::json fields = nlohmann::json::object(); // the JSON form's other members
};

// The line without its line end.  Text: the address and the result in columns, then
// the detail.  JSON: {"address":..., "result":..., fields...} (listen: "event").
std::string RenderLine(const Line &line, Format format, const char *resultKey = "result");

// A text in double quotes, every byte below 0x20, 0x7F, " and \ escaped (\n, \t, \xHH),
// so that what a terminal sends can neither break the line nor drive the terminal
// emulator.  The text is UTF-8; a byte that is not valid UTF-8 is shown as \xHH.
std::string Quote(std::string_view utf8);

// The status flags: the four switches on or off, then the two alarms when they are set.
std::vector<std::string> FlagWords(std::uint8_t flags);
nlohmann::json FlagsJson(std::uint8_t flags);

// Texts a terminal sends, as UTF-8: the display in code page 852, everything else
// (firmware, memory, barcodes) in code page 1250 as the test application reads them.
std::string DisplayToUtf8(std::string_view cp852);
std::string TerminalTextToUtf8(std::string_view cp1250);
// A barcode as the bytes it is (barcodes have no code page): printable ASCII as it
// stands, every other byte, and " and \, as \xHH.  The same text stands in double
// quotes on a text line and as the JSON string.
std::string BarcodeText(std::string_view bytes);
// A key byte as text: the character, or \xHH for a byte that is not printable ASCII.
std::string KeyText(std::uint8_t key);

} // namespace velq
