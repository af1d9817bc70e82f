// velqserve's configuration file: INI-like lines "key = value" in sections "[name]",
// UTF-8; "#" or ";" starts a comment line; a value in double quotes keeps its blanks.
// An unknown section or key is an error (a typo never passes silently).  Relative
// paths are taken from the configuration file's folder.
#pragma once

#include "barcode.h"
#include "display_format.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velqserve {

enum class IdleScreen { Lines, Advertisements, None };

struct AdvertisementLines {
    std::string line1, line2;
    int seconds = 5;
};

// Where the fixed and advertisement texts come from: files of the test application
// (.sta, .rek; code page 1250) or lines of the configuration (UTF-8).  A file wins.
struct TextsConfig {
    std::filesystem::path fixed_file, advertisements_file;
    std::array<std::optional<std::string>, 4> fixed;
    std::array<std::optional<AdvertisementLines>, 10> advertisements;
};

struct Config {
    std::filesystem::path database = "velqserve.db";
    unsigned lookup_threads = 4;
    std::chrono::milliseconds idle_after{5000};  // 0: never
    IdleScreen idle_screen = IdleScreen::Lines;
    DisplaySettings display;
    WeighedRules weighed = WeighedRules::Default();
    TextsConfig texts;
};

struct ConfigResult {
    std::optional<Config> config;
    std::string error;  // "FILE:LINE: what is wrong"
};

// Parses configuration text; `name` names it in errors, `folder` anchors relative paths.
ConfigResult ParseConfig(std::string_view text, const std::string &name, const std::filesystem::path &folder);
ConfigResult LoadConfig(const std::filesystem::path &file);

// "20-29", "20-24,28": two-digit prefixes; nullopt when it does not read.
std::optional<std::bitset<100>> ParsePrefixes(std::string_view text);

}  // namespace velqserve
