// The code rules: which scanned codes carry a check digit (EAN-13, EAN-8, UPC-A), how
// a code is looked up (a UPC-A code also as the EAN-13 with a leading 0), and in-store
// codes of weighed goods (EAN-13 with a prefix 20..29: item digits and an embedded
// price or weight).
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqserve {

// True when the last digit is the GS1 check digit of the others (8, 12 and 13 digits).
bool CheckDigitValid(std::string_view digits);
// The check digit that the digits before it call for ('0'..'9').
char CheckDigitFor(std::string_view digitsWithoutCheck);
bool AllDigits(std::string_view text);
// 8, 12 or 13 digits: a code with a check digit.
bool HasCheckDigit(std::string_view code);

struct WeighedRules {
    std::bitset<100> prefixes; // two-digit prefixes of in-store codes (20..29 by default)
    unsigned itemDigits = 5;   // digits after the prefix that name the item
    enum class Embedded { Weight, Price } embedded = Embedded::Weight;

    static WeighedRules Default();
};

struct Weighed {
    WeighedRules::Embedded embedded;
    std::int64_t value; // grams or minor units
};

struct LookupPlan {
    enum class Kind { Lookup, BadCheckDigit, Unreadable } kind = Kind::Lookup;
    std::vector<std::string> keys; // barcodes to look for, the first match wins
    std::optional<Weighed> weighed;
};

// What to look up for a scanned code.
LookupPlan PlanLookup(std::string_view code, const WeighedRules &rules);

// The longest barcode a list holds.
inline constexpr std::size_t kMaxBarcodeLength = 48;

// Why a barcode cannot stand in a price list, or empty when it can.
std::string BarcodeProblem(std::string_view barcode);

} // namespace velqserve
