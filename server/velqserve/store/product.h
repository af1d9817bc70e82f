// One row of the price list: a product as from its valid_from (empty: in force now).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velqserve {

struct Product {
    std::string barcode;
    std::string validFrom;  // "YYYY-MM-DD HH:MM" local; empty: no start (in force now)
    std::string name;       // UTF-8
    std::int64_t price = 0; // minor units (grosze)
    std::string unit;       // UTF-8, may be empty ("kg", "szt", "l")
    std::optional<std::int64_t> promoPrice;
    // "YYYY-MM-DD" (from the day's start / to its end, inclusive) or "YYYY-MM-DD HH:MM"
    // (from that minute / until that minute, which is no longer in it); empty: open.
    std::string promoFrom, promoTo;
    std::optional<std::int64_t> lowest30d;    // the list's own lowest price of 30 days before the promotion
    std::optional<std::int64_t> contentMilli; // net quantity in thousandths of content_unit
    std::string contentUnit;                  // g, kg, ml, l, szt; empty with no content
    std::string promoText;                    // a condition shown with the promotion, UTF-8
};

} // namespace velqserve
