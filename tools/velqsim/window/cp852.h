// Code page 852 (the terminal's character set) to Unicode, for drawing the display.
#pragma once

#include <QString>

#include <string_view>

namespace velqsim {

// One character per byte; control bytes (0x00..0x1F, 0x7F) show as a middle dot.
QString DecodeCp852(std::string_view bytes);

} // namespace velqsim
