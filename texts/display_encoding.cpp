/*
 * Converts UTF-8 text to code page 852 bytes and back, and records the characters it had to
 * replace. Encoding decodes one character at a time, then takes its output either from the full
 * table or, in the Polish-only mode, from the letter pairs and the ASCII spellings. Both
 * directions share one table, filled through iconv on first use and constant afterwards. Each
 * recorded replacement can be turned into a readable message.
 */
#include "display_encoding.h"

#include "code_page.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace {

// The code points of code page 852's bytes 0x80..0xFF, read from iconv once.
struct Cp852Table {
    // Indexed by byte minus 0x80; 0 marks a byte that iconv gave no character for.
    std::array<char32_t, 128> upper{};
    std::unordered_map<char32_t, unsigned char> byCodePoint;

    Cp852Table()
    {
        // The explicit LE form writes no byte order mark, so four output bytes hold exactly one
        // character. If the open fails, every entry stays 0 and byCodePoint stays empty.
        iconv_t cd = iconv_open("UTF-32LE", "CP852");
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in = static_cast<char>(b);
            unsigned char out[4] = {};
            char *inp = &in;
            char *outp = reinterpret_cast<char *>(out);
            std::size_t inLeft = 1, outLeft = sizeof out;
            char32_t cp = 0;
            // The first test keeps iconv away from an invalid descriptor. The top byte is widened
            // before its shift because a signed int could overflow there.
            if (cd != reinterpret_cast<iconv_t>(-1) &&
                iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1))
                cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
            upper[b - 0x80] = cp;
            if (cp != 0)
                byCodePoint.emplace(cp, static_cast<unsigned char>(b));
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
};

const Cp852Table &Table()
{
    // Built on the first call; the language guarantees a single construction even when several
    // threads arrive together.
    static const Cp852Table table;
    return table;
}

// U+00A0..U+017F: Latin-1 Supplement and Latin Extended-A by their base letters.
constexpr std::string_view kLatin = " !cL?Y|S\"ca\"--R-o+23'uP.,1o\"????" // A0..BF
                                    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"    // C0..DF
                                    "aaaaaaaceeeeiiiidnooooo/ouuuuyty"    // E0..FF
                                    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"    // 100..11F
                                    "GgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlL"    // 120..13F
                                    "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSs"    // 140..15F
                                    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";   // 160..17F

// Seven rows of 32 make 224 entries. A character added or lost in a row would shift every letter
// after it.
static_assert(kLatin.size() == 0x180 - 0xA0);

// Gives exactly one character, unlike the spellings of FoldPunctuation. U+0113 has index 0x113 -
// 0xA0 = 115, which is the 'e' in the row for 100..11F.
char NearestAscii(char32_t cp)
{
    if (cp >= 0xA0 && cp <= 0x17F)
        return kLatin[cp - 0xA0];
    switch (cp) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
        return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
        return '"';
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
        return '-';
    case 0x2026:
    case 0x2022:
    case 0x00B7:
        return '.';
    case 0x20AC:
        return 'E';
    default:
        return '?';
    }
}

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
    // No pair holds byte 0, so 0 is free to mean "not found".
    return 0;
}

// Punctuation that shop data carries often, spelled in ASCII.
const char *FoldPunctuation(char32_t c)
{
    // A spelling can be several bytes long, so the encoded text may have more bytes than the input
    // has characters.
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

// A character's ASCII spelling for Cp852Letters::PolishOnly, or nullptr when it has none.
const char *AsciiSpelling(char32_t c)
{
    // The lower bound is tested first because the unsigned subtraction would wrap below
    // kFoldFirst. A null entry falls through to the punctuation; a filled one wins over it.
    if (c >= kFoldFirst && c - kFoldFirst < std::size(kFold) && kFold[c - kFoldFirst])
        return kFold[c - kFoldFirst];
    return FoldPunctuation(c);
}

// 0xA0, the no-break space, is left out so that it can still get its spelling.
bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

} // namespace

// Returns the number of bytes used, or 0 for a malformed or cut-off sequence; cp may already be
// changed then. The text must not be empty, as the first byte is read at once. C5 BC gives (5 <<
// 6) | 0x3C = U+017C, length 2.
std::size_t DecodeUtf8(std::string_view s, char32_t &cp)
{
    // Plain char may be signed, and a negative value would pass the test for ASCII below.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char first = b(0);
    std::size_t length;
    char32_t min;
    if (first < 0x80) {
        cp = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2, cp = first & 0x1F, min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, cp = first & 0x0F, min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, cp = first & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Refuses overlong forms, such as C0 80 for zero, values past the Unicode range, and
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

namespace {

// Expects a valid code point. U+017C takes the two-byte branch: 0xC0 | 5 and 0x80 | 0x3C give C5
// BC.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

DisplayEncoded Utf8ToCp852(std::string_view utf8, Cp852Letters letters)
{
    const Cp852Table &table = Table();
    const bool polishOnly = letters == Cp852Letters::PolishOnly;
    DisplayEncoded result;
    result.bytes.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(utf8.substr(i), cp);
        if (length == 0) {
            result.bytes += '?';
            result.replacements.push_back({i, std::string(1, utf8[i]), 0, '?'});
            ++i;
            continue;
        }
        // Uses the current i as the offset into the input, so it must run before i moves on.
        auto replaced = [&](char by) {
            result.bytes += by;
            result.replacements.push_back({i, std::string(utf8.substr(i, length)), cp, by});
        };
        // Must come before the ASCII branch, which would pass a line feed or tab through. The
        // space is not recorded as a replacement.
        if (polishOnly && IsControl(cp)) {
            result.bytes += ' ';
        } else if (cp < 0x80) {
            result.bytes += static_cast<char>(cp);
        } else if (polishOnly) {
            // U+017C becomes 0xBF in code page 1250 and then 0xBE in 852. An ASCII spelling is not
            // recorded either; only the final '?' is.
            if (const unsigned char cp1250 = PolishLetter1250(cp))
                result.bytes += static_cast<char>(ZnakNa852(cp1250));
            else if (const char *spelled = AsciiSpelling(cp))
                result.bytes += spelled;
            else
                replaced('?');
        } else if (const auto found = table.byCodePoint.find(cp); found != table.byCodePoint.end()) {
            result.bytes += static_cast<char>(found->second);
        } else {
            replaced(NearestAscii(cp));
        }
        i += length;
    }
    return result;
}

std::string Cp852ToUtf8(std::string_view cp852)
{
    const Cp852Table &table = Table();
    std::string out;
    out.reserve(cp852.size() * 2);
    for (const char c : cp852) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 || table.upper[b - 0x80] == 0)
            out += c; // an unmapped byte cannot occur in code page 852: every byte has its character
        else
            AppendUtf8(out, table.upper[b - 0x80]);
    }
    return out;
}

std::string DescribeReplacement(const DisplayReplacement &r)
{
    char text[96];
    // A real U+0000 is below 0x80 and never recorded, so 0 is unambiguous here. The cast through
    // unsigned char stops a byte such as 0xC5 from printing as FFFFFFC5.
    if (r.codePoint == 0)
        std::snprintf(text, sizeof text, "byte 0x%02X is not UTF-8; sent as '%c'",
                      static_cast<unsigned>(static_cast<unsigned char>(r.original.empty() ? 0 : r.original[0])),
                      r.replacement);
    else
        std::snprintf(text, sizeof text, "'%s' (U+%04X) is not in code page 852; sent as '%c'", r.original.c_str(),
                      static_cast<unsigned>(r.codePoint), r.replacement);
    return text;
}
