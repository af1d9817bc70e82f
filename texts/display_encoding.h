// UTF-8 and the terminal's display code page 852, for programs that take and print
// UTF-8 (velq, velqserve).  Every character that code page 852 holds is sent as its
// byte; any other becomes its nearest ASCII letter (é is in 852, ñ goes as n) or '?',
// and each such replacement is reported so that the caller can say so.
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

DisplayEncoded Utf8ToCp852(std::string_view utf8);
// Every byte 0x80..0xFF decoded as code page 852; bytes below pass unchanged.
std::string Cp852ToUtf8(std::string_view cp852);
// A printable description of a replacement: "'ñ' (U+00F1) sent as 'n'".
std::string DescribeReplacement(const DisplayReplacement &replacement);
