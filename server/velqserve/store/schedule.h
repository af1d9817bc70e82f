// The rules of a product's schedule, on local moments as text ("YYYY-MM-DD HH:MM:SS",
// see local_time.h; the format sorts as time does): which row is in force, whether its
// promotion is, and the lowest price of the 30 days before a promotion.
#pragma once

#include "product.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqserve {

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" (a real date, 00:00-23:59).
bool ValidMoment(std::string_view text);
// A valid_from as stored: a date alone starts at its 00:00.  nullopt when it does not read.
std::optional<std::string> NormalValidFrom(std::string_view text);
// A moment as --at gives it ("YYYY-MM-DD HH:MM" or a date) in the form scans compare.
std::optional<std::string> MomentOfText(std::string_view text);

// Where a promotion begins and ends (the end no longer in it), as moments; "" is open.
std::string PromotionStart(const Product &product);
std::string PromotionEnd(const Product &product);
// The row's promotion applies at `moment`: it has a promotional price and the moment
// lies within its dates.
bool PromotionInForce(const Product &product, std::string_view moment);

// A moment `days` whole days earlier (calendar days: the same local time of day).
std::string DaysBefore(std::string_view moment, int days);

// What velqserve knows of a product's past, for the 30-day figure.
struct PriceChange {
    std::string since; // moment
    std::int64_t price = 0;
};
struct PromotionSpan {
    std::string from, until; // moments; until "" is open
    std::int64_t price = 0;
};
struct PriceHistory {
    std::vector<PriceChange> regular;      // in time order
    std::vector<PromotionSpan> promotions; // past and listed, any order
    std::string keptSince;                 // when this store began keeping history ("" none)
};

struct LowestFigure {
    enum class Source {
        List,        // the list's lowest_30d
        History,     // worked out over the whole 30 days
        SinceListed, // worked out since the product was first listed (fewer than 30 days)
        Missing,     // not known: no line is shown
    } source = Source::Missing;
    std::optional<std::int64_t> price;
    std::string since;  // the start of the span worked out over (History, SinceListed)
    std::string reason; // for Missing: why
};
const char *SourceName(LowestFigure::Source source); // "list", "history", "since-listed", "missing"

// The lowest price charged in the 30 days before the reduction that the promotion
// `promotion` (of the row in force) belongs to: promotions that follow one another
// without a gap are one reduction, reckoned from the first one's start.  Regular
// prices and earlier promotional prices in those days count.
LowestFigure Lowest30d(const Product &promotion, const PriceHistory &history);

// The unit price in minor units per kg, l or piece (g and kg per kg, ml and l per l,
// szt per piece), rounded to the nearest minor unit, half up; nullopt without content
// or for an unknown unit.  `base` gets "kg", "l" or "szt".
std::optional<std::int64_t> UnitPrice(std::int64_t price, const Product &product, std::string &base);

} // namespace velqserve
