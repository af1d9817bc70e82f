// Display text routines shared by the windows: the code-page pairs of the Polish
// letters between Windows 1250 and the terminal's 852, the centring and padding of
// display lines, copying of the library's callback buffers, the conversion of window
// texts (Unicode) to and from code page 1250, and the text-operation indicator.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Which text operation runs, read by the error report to choose its message box.
enum : std::uint8_t {
    OperacjaTekstyStale = 0,
    OperacjaTekstyReklamowe = 1,
    OperacjaKasowanieReklam = 2,
    OperacjaBrak = 3,
};
extern std::uint8_t OperacjaNaTekstach;

// One byte: only the 18 Polish letters change, every other byte passes unchanged.
unsigned char ZnakNa852(unsigned char znak);
unsigned char ZnakZ852(unsigned char znak);
// Whole texts, byte by byte; convert every text exactly once on its way.
std::string TekstNa852(std::string_view tekst);
std::string TekstZ852(std::string_view tekst);

// While shorter than the width: one space behind, then (if still shorter) one in front.
// Never cuts a longer text.
void CentrowanieNapisu(std::string &tekst, std::size_t szerokosc);
// Spaces behind until the text is at least the width long.
std::string DopelnienieNapisu(std::string tekst, std::size_t szerokosc);
// The bytes of a NUL-terminated buffer up to its NUL (a null buffer gives an empty text).
std::string TekstZBufora(const char *bufor);

// Window texts are Unicode; the library and the files take code page 1250 bytes.
// A character that code page 1250 lacks becomes '?'.
std::string NaCp1250(const QString &tekst);
QString ZCp1250(std::string_view tekst);
