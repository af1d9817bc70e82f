// A scan on its way to the lookup threads and its answer on the way back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velqserve {

struct ScanRequest {
    std::string terminal;
    std::uint64_t scan = 0; // the terminal's scan counter: tells the latest answer
    std::string code;
};

struct ScanAnswer {
    enum class Outcome { Found, NotFound, BadCheckDigit, Failed };
    std::string terminal;
    std::uint64_t scan = 0;
    Outcome outcome = Outcome::NotFound;
    std::string text;              // the 40 display bytes
    std::vector<std::string> more; // further screens of 40 bytes, shown in turn after `text`
    std::uint8_t sound = 0;
    std::string error; // for Failed: what the database said
    // For the reports: the scanned code, or for Found the product's barcode and name.
    std::string code, name;
};

} // namespace velqserve
