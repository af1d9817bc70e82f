// The two display lines of an answer: name on line 1 (cut at a word), price on line 2
// right-aligned with currency and unit ("12,99 zł/kg"), a promotional price in force
// marked; and the fixed message screens (not found, bad code, ask staff, idle).
#pragma once

#include "barcode.h"
#include "product.h"
#include "schedule.h"

#include <chrono>
#include <vector>

#include <cstdint>
#include <string>
#include <string_view>

namespace velqserve {

// A screen in UTF-8 as configured.
struct Screen {
    std::string line1, line2;
};

struct DisplaySettings {
    std::string currency = "zł";
    char decimalSeparator = ',';
    std::string promoMark = "PROMOCJA";
    Screen notFound{"Nie znaleziono", "produktu"};
    Screen badCode{"Błędny kod", "Zeskanuj ponownie"};
    Screen askStaff{"Chwilowa awaria", "Zapytaj obsługę"};
    Screen idle{"Sprawdź cenę", "Zeskanuj produkt"};
    // The answer's further screens (unit price, promotion), shown in turn.
    std::chrono::milliseconds screenEvery{2000};
    std::string unitLine = "Cena jednostkowa";     // line 1 above a unit price of its own
    std::string lowestLine = "Najniższa z 30 dni"; // line 1 of the 30-day figure
    std::string lowestLabel = "przed obn.:";       // line 2, left of the figure where it fits
    std::uint8_t soundFound = 1;
    std::uint8_t soundNotFound = 2;
    std::uint8_t soundError = 2;
};

// 1299 -> "12,99" (with the separator given).
std::string FormatMinorUnits(std::int64_t minor, char separator);

// Display bytes of the name cut to one line: at the last blank that keeps at least
// half the line, else at the width; padded to the width.
std::string NameLine(std::string_view nameDisplay);
// Two centred lines from UTF-8: 40 display bytes.
std::string ScreenText(const Screen &screen);

// The 40 display bytes of a found product's first screen at `moment` (local, see
// local_time.h; a date alone is its 00:00).
std::string FoundText(const Product &product, const std::optional<Weighed> &weighed, std::string_view moment,
                      const DisplaySettings &settings);
// Every screen of a found product, one to three of 40 display bytes: the first screen
// (with the unit price on line 2 where it fits); the unit price on a screen of its own
// where it does not; with a promotion in force its promo_text, and the 30-day figure
// when `lowest` has one.  Weighed goods: the first screen alone.
std::vector<std::string> FoundScreens(const Product &product, const std::optional<Weighed> &weighed,
                                      std::string_view moment, const LowestFigure *lowest,
                                      const DisplaySettings &settings);

} // namespace velqserve
