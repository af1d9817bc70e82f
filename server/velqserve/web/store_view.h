// The price list as the web page shows it: a search by code or part of a name (what a
// terminal shows now, and the product's schedule) and today's and tomorrow's changes.
// Each request reads the list through connections of its own (civetweb's threads).
#pragma once

#include "config.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velqserve {

class StoreView {
public:
    StoreView(std::filesystem::path database, DisplaySettings display, WeighedRules weighed);
    // At most kMaxResults products: the code's when `text` is one the list holds, else
    // those whose name holds `text`.  nullopt with error when the list cannot be read.
    std::optional<nlohmann::json> Search(const std::string &text, std::string &error) const;
    // The changes of today and tomorrow and the promotions without a 30-day figure.
    std::optional<nlohmann::json> Schedule(std::string &error) const;

    static constexpr std::size_t kMaxResults = 20;

private:
    std::filesystem::path database_;
    DisplaySettings display_;
    WeighedRules weighed_;
};

} // namespace velqserve
