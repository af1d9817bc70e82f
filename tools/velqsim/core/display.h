// The terminal's display: two lines of 20 bytes (code page 852, stored as received)
// and a cursor position.
//
// Positions run from 1 to 40: 1..20 the first line, 21..40 the second. Writing puts
// the bytes one after another from a start position; LF (0x0A) moves to the start of
// the next line; a line that has just been filled to its 20th byte wraps to the next
// line, and an LF right after such a wrap only ends the filled line (it does not skip
// a line); bytes that fall beyond position 40 are dropped. Every other byte, control
// bytes included, is stored as it is. Cursor position 0 means no cursor.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velqsim {

class Display {
public:
    static constexpr int kWidth = 20;
    static constexpr int kLines = 2;
    static constexpr int kSize = kWidth * kLines;

    Display() { Clear(); }

    // All blanks, no cursor.
    void Clear();
    // Writes from `start` (1..40; 0 counts as 1; above 40 writes nothing).
    void Write(std::string_view text, int start);
    // 0 (none) or 1..40; anything else is taken as 0.
    void SetCursor(int position);

    std::string_view Content() const { return {cells_.data(), cells_.size()}; }
    // line 1 or 2, always 20 bytes
    std::string_view Line(int number) const { return Content().substr((number - 1) * kWidth, kWidth); }
    int Cursor() const { return cursor_; }

private:
    std::array<char, kSize> cells_{};
    int cursor_ = 0;
};

} // namespace velqsim
