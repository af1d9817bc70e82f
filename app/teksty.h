// Display text routines of the windows: the shared code-page pairs, centring and padding
// (texts/), copying of the library's callback buffers, the conversion of window texts
// (Unicode) to and from code page 1250, and the text-operation indicator.
#pragma once

#include "code_page.h"
#include "display_text.h"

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

// The bytes of a NUL-terminated buffer up to its NUL (a null buffer gives an empty text).
std::string TekstZBufora(const char *bufor);

// Window texts are Unicode; the library and the files take code page 1250 bytes.
// A character that code page 1250 lacks becomes '?'.
std::string NaCp1250(const QString &tekst);
QString ZCp1250(std::string_view tekst);
