// Display text routines of the Qt windows: the shared code-page pairs, centring and
// padding (texts/), the text-operation indicator and the copying of the library's
// callback buffers (the behaviour's), and the conversion of window texts (Unicode) to
// and from code page 1250.
#pragma once

#include "code_page.h"
#include "display_text.h"
#include "teksty_okien.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Window texts are Unicode; the library and the files take code page 1250 bytes.
// A character that code page 1250 lacks becomes '?'.
std::string NaCp1250(const QString &tekst);
QString ZCp1250(std::string_view tekst);
