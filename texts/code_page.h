// The terminal's display works in code page 852; the texts files and the windows keep
// code page 1250.  The pairs of the 18 Polish letters between the two, and conversion
// between UTF-8 and code page 1250 (iconv) for programs that read and write UTF-8.
#pragma once

#include <string>
#include <string_view>

// One byte: only the 18 Polish letters change, every other byte passes unchanged.
unsigned char ZnakNa852(unsigned char znak);
unsigned char ZnakZ852(unsigned char znak);
// Whole texts, byte by byte; convert every text exactly once on its way.
std::string TekstNa852(std::string_view tekst);
std::string TekstZ852(std::string_view tekst);

// UTF-8 to code page 1250 and back; a character that the target lacks becomes '?'.
std::string Utf8NaCp1250(std::string_view utf8);
std::string Cp1250NaUtf8(std::string_view cp1250);
