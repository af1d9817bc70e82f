// UTF-8 and the terminal's display code page 852, for programs that take and print
// UTF-8 (velq, velqserve).  Which characters keep their code page 852 byte is the
// caller's choice (Cp852Letters); any other becomes its nearest ASCII or '?', and the
// replacements are reported so that the caller can say so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DisplayReplacement {
    std::size_t offset = 0; // byte offset in the UTF-8 input
    std::string original;   // the character as given (UTF-8), or the bad byte
    char32_t codePoint = 0; // 0 for a byte that is not valid UTF-8
    char replacement = '?'; // what was sent in its place
};

struct DisplayEncoded {
    std::string bytes; // code page 852
    std::vector<DisplayReplacement> replacements;
};

// The characters that keep their code page 852 byte.
enum class Cp852Letters {
    // Every character of code page 852 (é is in it); any other becomes one ASCII
    // character (ñ n, € E) or '?', each reported.  Control characters pass as they are.
    All,
    // Only the 18 Polish letters (by the project's code-page pairs), for displays that
    // show Polish and ASCII alike: every other character is spelled in ASCII (é e, ß ss,
    // € EUR, … ...), a control character becomes a space, and only what becomes '?'
    // (no ASCII spelling, or not UTF-8) is reported.  Never yields 0x02 or 0x03.
    PolishOnly,
};

DisplayEncoded Utf8ToCp852(std::string_view utf8, Cp852Letters letters = Cp852Letters::All);
// One UTF-8 sequence at the front of `text`: its length, with its code point in `cp`, or
// 0 for a byte that starts no valid sequence (broken, overlong, a surrogate, past U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, char32_t &cp);
// Every byte 0x80..0xFF decoded as code page 852; bytes below pass unchanged.
std::string Cp852ToUtf8(std::string_view cp852);
// A printable description of a replacement: "'ñ' (U+00F1) sent as 'n'".
std::string DescribeReplacement(const DisplayReplacement &replacement);
