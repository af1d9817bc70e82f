/*
 * Converts UTF-8 to the display's single-byte text and back, and tells whether a text is
 * well-formed UTF-8 without control characters. Both forward loops decode through NextCodePoint,
 * which consumes at least one byte per call, so they end on broken input too. What the display
 * text cannot carry is spelled in plainer characters or, failing that, shown as a question mark.
 */
#include "display_encoding.h"

#include "code_page.h"

#include <optional>
#include <utility>

namespace velqserve {

namespace {

#include "ascii_table.inc"

// The 18 Polish letters and their code page 1250 bytes; the project's pairs take them
// on to code page 852.
constexpr std::pair<char32_t, unsigned char> kPolishLetters[] = {
    {0x104, 0xA5}, {0x105, 0xB9}, {0x106, 0xC6}, {0x107, 0xE6}, {0x118, 0xCA}, {0x119, 0xEA},
    {0x141, 0xA3}, {0x142, 0xB3}, {0x143, 0xD1}, {0x144, 0xF1}, {0xD3, 0xD3},  {0xF3, 0xF3},
    {0x15A, 0x8C}, {0x15B, 0x9C}, {0x179, 0x8F}, {0x17A, 0x9F}, {0x17B, 0xAF}, {0x17C, 0xBF}};

// The letter's code page 1250 byte, or 0 when it is no Polish letter.
unsigned char PolishLetter1250(char32_t c)
{
    for (auto [letter, cp1250] : kPolishLetters)
        if (letter == c)
            return cp1250;
    // 0 can stand for "none" because no letter in the table maps to it.
    return 0;
}

// One code point from the front of `text`, advancing it; nullopt for a broken sequence
// (then one byte is consumed).
std::optional<char32_t> NextCodePoint(std::string_view &text)
{
    // Needs a non-empty text, which both callers check; the lead byte's high bits then give the
    // length, so 0xC5 (binary 110...) starts two bytes.
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) {
        text.remove_prefix(1);
        return std::nullopt;
    }
    // Strips the length bits, then each following byte adds six: C5 82 gives 5, then 5 * 64 + 2 =
    // 0x142.
    char32_t c = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is dropped, so a good character after a cut-off one survives: C5
            // 41 gives one error, then "A".
            text.remove_prefix(1);
            return std::nullopt;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // The least value each length may encode, indexed by length. It rejects overlong forms such as
    // C0 80, which decodes to 0; surrogates and values past 0x10FFFF fail beside it.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        text.remove_prefix(1);
        return std::nullopt;
    }
    text.remove_prefix(length);
    return c;
}

// Punctuation that shop data carries often, spelled in ASCII.
const char *FoldPunctuation(char32_t c)
{
    switch (c) {
    case 0xA0:
    case 0x2007:
    case 0x202F:
        return " ";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
        return "-";
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0xB4:
        return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0xAB:
    case 0xBB:
        return "\"";
    case 0x2026:
        return "...";
    case 0xB0:
        return "o";
    case 0xB2:
        return "2";
    case 0xB3:
        return "3";
    case 0xBD:
        return "1/2";
    case 0xBC:
        return "1/4";
    case 0x20AC:
        return "EUR";
    default:
        return nullptr;
    }
}

} // namespace

std::string Utf8ToDisplay(std::string_view utf8)
{
    std::string out;
    // A first guess only: a two-byte fraction sign becomes the three characters "1/2".
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::optional<char32_t> c = NextCodePoint(utf8);
        if (!c) {
            out += '?';
        } else if (*c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c < 0xA0)) {
            // Tabs, line breaks and other controls become a space each, which keeps the words
            // around them apart.
            out += ' ';
        } else if (*c < 0x80) {
            out += static_cast<char>(*c);
        } else if (const unsigned char cp1250 = PolishLetter1250(*c)) {
            // Tried before the folding table, so Polish letters keep their own display byte.
            out += static_cast<char>(ZnakNa852(cp1250));
        } else if (*c >= kFoldFirst && *c - kFoldFirst < std::size(kFold) && kFold[*c - kFoldFirst]) {
            // An empty table entry fails the condition and leaves the character to
            // FoldPunctuation.
            out += kFold[*c - kFoldFirst];
        } else if (const char *p = FoldPunctuation(*c)) {
            out += p;
        } else {
            out += '?';
        }
    }
    return out;
}

std::string DisplayToUtf8(std::string_view display) { return Cp1250NaUtf8(TekstZ852(display)); }

bool IsCleanUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::optional<char32_t> c = NextCodePoint(text);
        // Tabs and line breaks are refused as well; an empty text passes.
        if (!c || *c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c < 0xA0))
            return false;
    }
    return true;
}

} // namespace velqserve
