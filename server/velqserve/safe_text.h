// Text from the network, a CSV file or the central list on its way into a log line or
// the admin's terminal: printable ASCII and well-formed UTF-8 stay as they are, every
// other byte (controls, escape sequences, broken UTF-8) and the backslash itself are
// written as \xNN, so no such text can forge a line or move the cursor.
#pragma once

#include <string>
#include <string_view>

namespace velqserve {

std::string SafeText(std::string_view bytes);

} // namespace velqserve
