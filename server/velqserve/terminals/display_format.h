// The two display lines of an answer: name on line 1 (cut at a word), price on line 2
// right-aligned with currency and unit ("12,99 zł/kg"), a promotional price in force
// marked; and the fixed message screens (not found, bad code, ask staff, idle).
#pragma once

#include "barcode.h"
#include "product.h"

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
    std::uint8_t soundFound = 1;
    std::uint8_t soundNotFound = 2;
    std::uint8_t soundError = 2;
};

// 1299 -> "12,99" (with the separator given).
std::string FormatMinorUnits(std::int64_t minor, char separator);
// A promotional price applies on `today` (YYYY-MM-DD) when it exists and today lies
// within its dates (an empty date is open).
bool PromotionInForce(const Product &product, std::string_view today);

// Display bytes of the name cut to one line: at the last blank that keeps at least
// half the line, else at the width; padded to the width.
std::string NameLine(std::string_view nameDisplay);
// Two centred lines from UTF-8: 40 display bytes.
std::string ScreenText(const Screen &screen);

// The 40 display bytes of a found product.
std::string FoundText(const Product &product, const std::optional<Weighed> &weighed, std::string_view today,
                      const DisplaySettings &settings);

} // namespace velqserve
