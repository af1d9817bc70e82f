// One row of the price list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velqserve {

struct Product {
    std::string barcode;
    std::string name;       // UTF-8
    std::int64_t price = 0; // minor units (grosze)
    std::string unit;       // UTF-8, may be empty ("kg", "szt", "l")
    std::optional<std::int64_t> promoPrice;
    std::string promoFrom, promoTo; // YYYY-MM-DD, inclusive; empty: open
};

} // namespace velqserve
