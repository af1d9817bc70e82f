#include "display.h"

#include "protocol.h"

namespace velqsim {

void Display::clear()
{
    cells_.fill(' ');
    cursor_ = 0;
}

void Display::write(std::string_view text, int start)
{
    int pos = (start <= 0 ? 1 : start) - 1; // 0-based
    bool just_wrapped = false;
    for (char c : text) {
        if (pos >= kSize)
            break;
        if (c == kLf) {
            if (!just_wrapped)
                pos = (pos / kWidth + 1) * kWidth;
            just_wrapped = false;
            continue;
        }
        cells_[static_cast<std::size_t>(pos++)] = c;
        just_wrapped = pos % kWidth == 0;
    }
}

void Display::set_cursor(int position) { cursor_ = position >= 0 && position <= kSize ? position : 0; }

} // namespace velqsim
