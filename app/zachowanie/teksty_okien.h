// What the windows share of their texts: the text-operation indicator that the error
// report reads, copies of the library's callback buffers, and the program's own texts
// (UTF-8 in the sources) in code page 1250.
#pragma once

#include "biblioteka.h"

#include <cstdint>
#include <string>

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

namespace zachowanie {

// A text of the program (UTF-8 source) in code page 1250.
std::string Cp(const char *utf8);
// The text of this edition, in code page 1250.
std::string Wg(const char *polski, const char *angielski);

} // namespace zachowanie
