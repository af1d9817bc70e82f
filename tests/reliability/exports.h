// Every command export of the library as data: its names, its kind number with an
// invalid address, its request slot and its command byte, and a call with fixed
// arguments (an optional text for the commands that carry one).
#pragma once

#include "velquard.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

struct CommandExport {
    std::string name;
    bool english;
    std::uint8_t kindInvalid; // reported with code 7
    std::uint8_t slot;        // reported with codes 8 and 10
    std::uint8_t commandByte; // third byte of its request
    bool hasText;
    // Calls the export with this address and (where it has one) this text.
    std::function<void(const char *address, const char *text)> call;
};

// The 15 Polish exports followed by their 15 English twins.
const std::vector<CommandExport> &AllCommands();

} // namespace reliability
