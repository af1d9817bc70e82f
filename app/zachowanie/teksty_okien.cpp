#include "teksty_okien.h"

#include "code_page.h"

std::uint8_t OperacjaNaTekstach = OperacjaBrak;

std::string TekstZBufora(const char *bufor) { return bufor ? std::string(bufor) : std::string(); }

namespace zachowanie {

std::string Cp(const char *utf8) { return Utf8NaCp1250(utf8); }

std::string Wg(const char *polski, const char *angielski) { return Cp(biblioteka::Angielska ? angielski : polski); }

} // namespace zachowanie
