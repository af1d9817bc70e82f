/*
 * Converts text between UTF-8 and the display's bytes through shared routines, and checks UTF-8
 * text one decoded character at a time.
 */
#include "display_encoding.h"

#include "code_page.h"
#include "texts/display_encoding.h" // the shared routine (this file's header has the same name)

namespace velqserve {

std::string Utf8ToDisplay(std::string_view utf8) { return Utf8ToCp852(utf8, Cp852Letters::PolishOnly).bytes; }

std::string DisplayToUtf8(std::string_view display) { return Cp1250NaUtf8(TekstZ852(display)); }

bool IsCleanUtf8(std::string_view text)
{
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, c);
        // Length 0 must stop here, since removing nothing would loop forever; U+0085 fails, U+00A0
        // passes.
        if (length == 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            return false;
        text.remove_prefix(length);
    }
    return true;
}

} // namespace velqserve
