// The command line of velqsim and its --help text.
#pragma once

#include "simulator.h"

#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

namespace velqsim {

enum class FrontEnd { Headless, Window };

struct Options {
    SimulatorConfig sim;
    bool seedGiven = false;
    std::uint16_t port = 1001;   // local port the terminals listen on
    std::uint16_t pcPort = 1001; // port the terminals send to
    Ipv4 bind = 0;               // 0.0.0.0
    FrontEnd frontEnd = FrontEnd::Headless;
    std::string script; // headless commands from this file instead of stdin
    bool timestamps = false;
    bool quiet = false; // headless: no event lines, only command results
    bool utf8 = false;  // headless: the display's texts in UTF-8 (DisplayTextsInUtf8)
    Millis expectTimeout = 3000;
    bool help = false;
    bool version = false;
};

// "20", "20%", "2.5": a percentage 0..100, returned as a share 0..1.
std::optional<double> ParseShare(std::string_view text);
// "MS" or "MIN-MAX" milliseconds.
std::optional<std::pair<Millis, Millis>> ParseDelay(std::string_view text);

// Parses argv[1..]; on error, empty optional and `error` holds the message.
std::optional<Options> ParseOptions(const std::vector<std::string> &args, std::string &error);

// The complete --help text: options, display rules, headless commands and output lines.
std::string HelpText();

inline constexpr const char *kVersion = "velqsim 1.0";

} // namespace velqsim
