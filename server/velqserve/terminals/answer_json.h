// A found product's row in force and its 30-day figure as JSON: `velqserve lookup
// --json` and the web page's search give the same fields.
#pragma once

#include "scan_answerer.h"

#include <nlohmann/json.hpp>

namespace velqserve {

// Prices in minor units; a figure's "source" is list, history, since-listed or missing.
nlohmann::json ProductJson(const ScanAnswerer::Details &details);
nlohmann::json RowJson(const Product &row);

} // namespace velqserve
