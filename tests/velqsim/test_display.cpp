#include "display.h"

#include <gtest/gtest.h>

#include <string>

namespace velqsim {
namespace {

std::string Pad(std::string s)
{
    s.resize(20, ' ');
    return s;
}

// The display texts as the library sends them (with the line feeds it adds) end up on
// the lines the application meant.
TEST(Display, WritingRules)
{
    const std::string x20(20, 'x');
    const std::string y20(20, 'y');
    // With start 15, for example, ABCDEF fills positions 15 to 20 and GH goes on at 21 and 22.
    struct Case {
        const char *what;
        std::string text;
        int start;
        std::string line1;
        std::string line2;
    } cases[] = {
        {"short text and its two LFs", "HELLO\n\n", 1, "HELLO", ""},
        {"empty text: three LFs", "\n\n\n", 1, "", ""},
        {"LF separates the lines", "ABC\nDEF\n\n", 1, "ABC", "DEF"},
        {"20 bytes and one LF leave line 2 empty", x20 + "\n", 1, x20, ""},
        {"40 bytes fill both lines", x20 + y20 + "\n", 1, x20, y20},
        {"25 bytes wrap into line 2", x20 + "yyyyy\n", 1, x20, "yyyyy"},
        {"20 bytes, LF, more: the LF only ends the full line", x20 + "\nZ\n", 1, x20, "Z"},
        {"bytes past 40 are dropped", x20 + y20 + "zzz", 1, x20, y20},
        {"start 21 writes the second line", "KEY:  5         ", 21, "", "KEY:  5"},
        {"start 0 counts as 1", "AB", 0, "AB", ""},
        {"start in the middle of line 1 runs on into line 2", "ABCDEFGH", 15, "              ABCDEF", "GH"},
        {"start 41 writes nothing", "AB", 41, "", ""},
        {"LF in line 2 ends the writing", "A\nB\nC", 1, "A", "B"},
        {"control bytes are stored as they are", std::string("\x01\x0D", 2), 1, std::string("\x01\x0D", 2), ""},
    };
    for (const auto &c : cases) {
        Display d;
        d.Write(c.text, c.start);
        EXPECT_EQ(d.Line(1), Pad(c.line1)) << c.what;
        EXPECT_EQ(d.Line(2), Pad(c.line2)) << c.what;
    }
}

TEST(Display, WritingWithoutClearingKeepsTheRest)
{
    Display d;
    d.Write("        MENU        1 KEY TEST 123456789", 1);
    // The 16 characters cover positions 21 to 36, so the last four of the old line, 6789, remain.
    d.Write("KEY:  5         ", 21);
    EXPECT_EQ(d.Line(1), "        MENU        ");
    EXPECT_EQ(d.Line(2), "KEY:  5         6789");
    d.Clear();
    EXPECT_EQ(d.Content(), std::string(40, ' '));
}

TEST(Display, Cursor)
{
    Display d;
    // Positions 1 to 40 are kept; 41 and -1 read back as 0, the same as setting 0.
    for (auto [set, got] : {std::pair{12, 12}, {40, 40}, {0, 0}, {41, 0}, {-1, 0}, {1, 1}}) {
        d.SetCursor(set);
        EXPECT_EQ(d.Cursor(), got) << set;
    }
    // The last pair left the cursor at 1, so a 0 below can only come from Clear.
    d.Clear();
    EXPECT_EQ(d.Cursor(), 0);
}

} // namespace
} // namespace velqsim
