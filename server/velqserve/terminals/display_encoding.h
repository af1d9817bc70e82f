// What the terminal's display can show: two lines of 20 bytes in code page 852.
// Product names and configured lines are UTF-8; they reach the display with the
// Polish letters through the project's code-page pairs and every other letter as its
// nearest ASCII letter (the shared routine of texts/ with Cp852Letters::PolishOnly).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velqserve {

inline constexpr std::size_t kLineWidth = 20;

// UTF-8 to display bytes: ASCII stays, the 18 Polish letters become their code page
// 852 bytes, other Latin letters their nearest ASCII (é e, ß ss), control characters a
// space, anything else (and broken UTF-8) '?'.  Never yields 0x02 or 0x03.
std::string Utf8ToDisplay(std::string_view utf8);
// Display bytes back to UTF-8, for people reading them (velqserve lookup).
std::string DisplayToUtf8(std::string_view display);

// True when the text is valid UTF-8 without control characters.
bool IsCleanUtf8(std::string_view text);

} // namespace velqserve
