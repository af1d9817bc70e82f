// One request that velqserve sends to a terminal through the library.
#pragma once

#include <cstdint>
#include <string>

namespace velqserve {

struct TerminalRequest {
    enum class Kind { Display, FixedText, AdvertisementText, AdvertisementsOn, Status } kind = Kind::Display;
    std::string text; // display bytes (code page 852)
    std::uint8_t number = 0;
    std::uint8_t seconds = 0;
    std::uint8_t attribute = 0;
    std::uint8_t sound = 0;

    static TerminalRequest Display(std::string text, std::uint8_t sound)
    {
        TerminalRequest r;
        r.text = std::move(text);
        r.sound = sound;
        return r;
    }
    friend bool operator==(const TerminalRequest &, const TerminalRequest &) = default;
};

} // namespace velqserve
