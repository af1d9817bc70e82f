/*
 * Keeps both lines in one flat array, so a line change is plain arithmetic on the position.
 */
#include "display.h"

#include "protocol.h"

namespace velqsim {

void Display::Clear()
{
    cells_.fill(' ');
    cursor_ = 0;
}

void Display::Write(std::string_view text, int start)
{
    int pos = (start <= 0 ? 1 : start) - 1; // 0-based
    bool justWrapped = false;
    for (char c : text) {
        if (pos >= kSize)
            break;
        if (c == kLf) {
            // After 20 bytes pos is already 20 and the first LF leaves it there; a second LF moves
            // it to 40.
            if (!justWrapped)
                pos = (pos / kWidth + 1) * kWidth;
            justWrapped = false;
            continue;
        }
        cells_[static_cast<std::size_t>(pos++)] = c;
        justWrapped = pos % kWidth == 0;
    }
}

void Display::SetCursor(int position) { cursor_ = position >= 0 && position <= kSize ? position : 0; }

} // namespace velqsim
