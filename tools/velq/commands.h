// The plans of velq's commands: the requests and the result lines of each.
#pragma once

#include "plan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velq {

// Reads.
Plan StatusPlan(bool withRoundTrip = false);
Plan ReadDisplayPlan();
Plan ReadMemoryPlan(std::uint8_t bank);
Plan LastKeyPlan();
Plan LastBarcodePlan();

// Writes.  Texts come in UTF-8 and go out in code page 852 (display, fixed and
// advertisement texts; a character that 852 lacks becomes its nearest ASCII letter,
// with a warning) or code page 1250 (memory, as the test application keeps it).
struct DisplayArguments {
    std::string text;
    std::optional<std::string> line2;
    std::optional<std::uint8_t> at; // write without clearing from this position
    std::uint8_t cursor = 0;
    std::uint8_t sound = 0;
};
Plan DisplayPlan(const DisplayArguments &arguments);
Plan WriteMemoryPlan(std::uint8_t bank, const std::string &text);
Plan FixedTextPlan(std::uint8_t number, const std::string &text);
// number 1..10 as the texts window counts them (sent as number-1).
Plan AdvertisementTextPlan(std::uint8_t number, const std::string &line1, const std::string &line2,
                           std::uint8_t seconds, std::uint8_t attribute);
Plan AdvertisementsOnPlan();
Plan AdvertisementsClearPlan();
enum class Switch { Backlight, Scanner, ScannerPower };
Plan SwitchPlan(Switch which, bool on);
Plan SoundPlan(std::uint8_t sound);

} // namespace velq
