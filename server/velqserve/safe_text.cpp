/*
 * Walks the input once from left to right and at each position either copies a whole character or
 * escapes exactly one byte as four output characters. After an escape it resumes at the very next
 * byte, so a broken sequence cannot swallow the valid text behind it.
 */
#include "safe_text.h"

namespace velqserve {

namespace {

// The length of a well-formed UTF-8 sequence of a printable character at `s`, or 0.
std::size_t Utf8Length(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    std::size_t n = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the view
    // is never read past it.
    if (s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs so many bytes, which rejects
    // overlong forms. E0 80 AF decodes to 0x2F, below least[3] = 0x800, and gives 0.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069))
        return 0; // C1 controls, line separators, direction overrides
    return n;
}

} // namespace

std::string SafeText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The backslash is left out so that input spelling \x41 comes out as \x5Cx41 and cannot
        // pass for an escape made here.
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const std::size_t n = c >= 0x80 ? Utf8Length(bytes.substr(i)) : 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        ++i;
    }
    return out;
}

} // namespace velqserve
