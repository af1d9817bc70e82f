/*
 * Decides which keys a scanned code is looked up under and whether a barcode may stand in a price
 * list. PlanLookup and BarcodeProblem share the same two gates: CharactersProblem first, then the
 * check digit for codes that HasCheckDigit picks out by length. A code of another length, or with
 * a letter in it, passes as an internal code. The functions keep no state.
 */
#include "barcode.h"

namespace velqserve {

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Expects digits only, since each character has '0' subtracted unchecked. For 1234567 the sum from
// the right is 21+6+15+4+9+2+3 = 60; the outer % 10 turns the resulting 10 into 0, giving
// 12345670.
char CheckDigitFor(std::string_view digits)
{
    // Weights 3 and 1 alternate from the rightmost digit before the check digit.
    int sum = 0;
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = 4 - weight;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool CheckDigitValid(std::string_view digits)
{
    if (digits.size() < 2 || !AllDigits(digits))
        return false;
    return CheckDigitFor(digits.substr(0, digits.size() - 1)) == digits.back();
}

bool HasCheckDigit(std::string_view code)
{
    return AllDigits(code) && (code.size() == 8 || code.size() == 12 || code.size() == 13);
}

WeighedRules WeighedRules::Default()
{
    WeighedRules r;
    for (int p = 20; p <= 29; ++p)
        r.prefixes.set(static_cast<std::size_t>(p));
    return r;
}

namespace {

std::string CharactersProblem(std::string_view barcode)
{
    if (barcode.empty())
        return "empty barcode";
    if (barcode.size() > kMaxBarcodeLength)
        return "barcode longer than " + std::to_string(kMaxBarcodeLength) + " characters";
    for (char c : barcode) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return "barcode holds a blank, a control character or a non-ASCII character";
    }
    return {};
}

} // namespace

LookupPlan PlanLookup(std::string_view code, const WeighedRules &rules)
{
    LookupPlan plan;
    if (!CharactersProblem(code).empty()) {
        plan.kind = LookupPlan::Kind::Unreadable;
        return plan;
    }
    if (!HasCheckDigit(code)) {
        plan.keys.emplace_back(code); // an internal code: looked up as it stands
        return plan;
    }
    if (!CheckDigitValid(code)) {
        plan.kind = LookupPlan::Kind::BadCheckDigit;
        return plan;
    }
    if (code.size() == 13) {
        // Both characters are known to be digits here, so the prefix is 0..99 and fits the bitset,
        // whose test() throws beyond its size.
        const auto prefix = static_cast<std::size_t>((code[0] - '0') * 10 + (code[1] - '0'));
        // Item and value share the ten digits between prefix and check digit, so at most 9 item
        // digits leave one for the value. With 5 item digits, 2012345006782 gives the key 12345
        // and the value 678.
        if (rules.prefixes.test(prefix) && rules.itemDigits >= 1 && rules.itemDigits <= 9) {
            const std::string_view item = code.substr(2, rules.itemDigits);
            const std::string_view value = code.substr(2 + rules.itemDigits, 10 - rules.itemDigits);
            std::int64_t v = 0;
            for (char c : value)
                v = v * 10 + (c - '0');
            plan.keys.emplace_back(item);
            plan.weighed = Weighed{rules.embedded, v};
            return plan;
        }
        plan.keys.emplace_back(code);
        if (code[0] == '0')
            plan.keys.emplace_back(code.substr(1)); // listed as UPC-A
        return plan;
    }
    plan.keys.emplace_back(code);
    if (code.size() == 12) {
        std::string ean13(1, '0'); // listed as EAN-13
        ean13 += code;
        plan.keys.push_back(std::move(ean13));
    }
    return plan;
}

std::string BarcodeProblem(std::string_view barcode)
{
    if (std::string problem = CharactersProblem(barcode); !problem.empty())
        return problem;
    // Codes that pass here never end as BadCheckDigit in PlanLookup, so a listed barcode stays
    // reachable by scanning.
    if (HasCheckDigit(barcode) && !CheckDigitValid(barcode))
        return "check digit of " + std::string(barcode) + " should be " +
               std::string(1, CheckDigitFor(barcode.substr(0, barcode.size() - 1)));
    return {};
}

} // namespace velqserve
