// What the display shows: code page 852 from UTF-8, the name cut at a word, the price
// line, promotions and weighed goods.
#include "display_encoding.h"
#include "display_format.h"

#include <gtest/gtest.h>

namespace velqserve {
namespace {

// The expected strings are raw code page bytes, one for each Polish letter, while the replacement
// of other letters may be longer than its source: ß gives two characters. In the broken inputs a ?
// stands for one bad byte, so the lone \xC5 gives one and the blank after it survives, and
// \xC0\xAF gives two.
TEST(Utf8ToDisplay, PolishLettersByThePairsOthersByNearestAscii)
{
    struct Case {
        const char *utf8;
        std::string display;
    } cases[] = {
        {"ABC xyz 123", "ABC xyz 123"},
        {"ąćęłńóśźż", "\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE"},
        {"ĄĆĘŁŃÓŚŹŻ", "\xA4\x8F\xA8\x9D\xE3\xE0\x97\x8D\xBD"},
        {"Crème brûlée", "Creme brulee"},
        {"Müller Straße", "Muller Strasse"},
        {"Škoda čaj Øl Æble", "Skoda caj Ol AEble"},
        {"tab\there\x03", "tab here "}, // control bytes never reach the frame
        {"\xE2\x80\x9EPiwo\xE2\x80\x9D \xE2\x80\x93 0,5 l", "\"Piwo\" - 0,5 l"},
        {"\xD0\x96", "?"},             // Cyrillic: no nearest ASCII letter
        {"bad \xC5 end", "bad ? end"}, // broken UTF-8
        {"\xC0\xAF", "??"},            // overlong encoding
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utf8ToDisplay(c.utf8), c.display) << c.utf8;
    // The way back from display bytes to UTF-8, checked with one small and one capital letter.
    EXPECT_EQ(DisplayToUtf8("\xA5\x9D"), "ąŁ");
}

// The result is 20 characters wide whatever the name's length, padded with blanks. In "Karma dla
// kota z lososiem" the 20th character falls inside "lososiem", so the cut moves back to the blank
// after "z" and 16 characters remain. "Ab Super..." has its one blank at the third place, too
// early to cut there.
TEST(NameLine, CutAtAWord)
{
    struct Case {
        std::string name, line;
    } cases[] = {
        {"Mleko", "Mleko               "},
        {"Exactly twenty chars", "Exactly twenty chars"},
        {"Karma dla kota z lososiem 85 g", "Karma dla kota z    "},
        {"Ser zolty gouda plastry 150 g", "Ser zolty gouda     "},
        // No blank in the second half of the line: cut at the width.
        {"Superkalifragilistyczny", "Superkalifragilistyc"},
        {"Ab Superkalifragilistyczny", "Ab Superkalifragilis"},
        {"   leading blanks", "leading blanks      "},
        {"", std::string(20, ' ')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameLine(c.name), c.line) << c.name;
}

// Amounts are whole minor units: two decimals and at least one digit before the separator, so 5
// gives 0,05. Thousands are not grouped.
TEST(FormatMinorUnits, Separators)
{
    EXPECT_EQ(FormatMinorUnits(1299, ','), "12,99");
    EXPECT_EQ(FormatMinorUnits(5, ','), "0,05");
    EXPECT_EQ(FormatMinorUnits(0, '.'), "0.00");
    EXPECT_EQ(FormatMinorUnits(123456789, ','), "1234567,89");
}

// A product without a promotion; tests that need one add the promo fields to their own copy.
Product Milk()
{
    Product p;
    p.barcode = "5901234123457";
    p.name = "Mleko łaciate 3,2%";
    p.price = 399;
    p.unit = "szt";
    return p;
}

// FoundText returns both display lines as one text of 40 bytes. A letter takes one byte in the
// code page, so byte 20 is where the second line begins.
std::string Line2(const std::string &text) { return text.substr(20); }

TEST(FoundText, NameAndPriceRightAligned)
{
    const DisplaySettings settings;
    const std::string text = FoundText(Milk(), std::nullopt, "2026-05-01", settings);
    ASSERT_EQ(text.size(), 40u);
    // The literal is split after \x88 because a hex escape takes in all hex digits that follow,
    // and the "ac" of "aciate" would join it.
    EXPECT_EQ(text.substr(0, 20), "Mleko \x88"
                                  "aciate 3,2%  ");
    EXPECT_EQ(Line2(text), "         3,99 z\x88/szt");

    Product noUnit = Milk();
    noUnit.unit.clear();
    EXPECT_EQ(Line2(FoundText(noUnit, std::nullopt, "2026-05-01", settings)), "             3,99 z\x88");

    DisplaySettings euro;
    euro.currency = "EUR";
    euro.decimalSeparator = '.';
    EXPECT_EQ(Line2(FoundText(Milk(), std::nullopt, "2026-05-01", euro)), "        3.99 EUR/szt");
}

// The date is passed in as text, so the test does not depend on the clock. Both the first and the
// last day count as in force. "PROMOCJA", a blank and "3,49 zł/szt" are 8 + 1 + 11 = 20
// characters, which just fills the line.
TEST(FoundText, PromotionInForceIsShownMarked)
{
    const DisplaySettings settings;
    Product p = Milk();
    p.promoPrice = 349;
    p.promoFrom = "2026-05-01";
    p.promoTo = "2026-05-07";
    struct Case {
        const char *today;
        std::string line2;
    } cases[] = {
        {"2026-04-30", "         3,99 z\x88/szt"},
        {"2026-05-01", "PROMOCJA 3,49 z\x88/szt"},
        {"2026-05-07", "PROMOCJA 3,49 z\x88/szt"},
        {"2026-05-08", "         3,99 z\x88/szt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Line2(FoundText(p, std::nullopt, c.today, settings)), c.line2) << c.today;

    // Open dates: always in force.  Too long for the mark: the unit goes first, then the mark becomes "*".
    p.promoFrom.clear();
    p.promoTo.clear();
    p.promoPrice = 1999;
    // With the unit it would be 8 + 1 + 12 = 21 characters, one too many.
    EXPECT_EQ(Line2(FoundText(p, std::nullopt, "2000-01-01", settings)), "PROMOCJA    19,99 z\x88");
    p.promoPrice = 99999999;
    // Even without the unit, "PROMOCJA 999999,99 zł" has 21 characters. Once the mark is one
    // character there is room for the unit again: 1 + 3 blanks + 16 = 20.
    EXPECT_EQ(Line2(FoundText(p, std::nullopt, "2000-01-01", settings)), "*   999999,99 z\x88/szt");
}

TEST(FoundText, WeighedGoods)
{
    const DisplaySettings settings;
    Product apples;
    apples.barcode = "00101";
    apples.name = "Jabłka Ligol";
    apples.price = 499;
    apples.unit = "kg";
    // 456 g at 4,99 zł/kg = 2,2754 -> 2,28 zł.
    EXPECT_EQ(Line2(FoundText(apples, Weighed{WeighedRules::Embedded::Weight, 456}, "2026-01-01", settings)),
              "0,456kg      2,28 z\x88");
    // 12,050 kg at 4,99 is 60,1295, rounded to 60,13.
    EXPECT_EQ(Line2(FoundText(apples, Weighed{WeighedRules::Embedded::Weight, 12050}, "2026-01-01", settings)),
              "12,050kg    60,13 z\x88");
    // The scale printed the price: that price, not the list's.
    EXPECT_EQ(Line2(FoundText(apples, Weighed{WeighedRules::Embedded::Price, 1234}, "2026-01-01", settings)),
              "            12,34 z\x88");
    // The promotion has no dates and so applies. The weight takes the left side of the line, which
    // leaves room for the short mark only, and the amount is reckoned from the promotion price.
    apples.promoPrice = 399;
    EXPECT_EQ(Line2(FoundText(apples, Weighed{WeighedRules::Embedded::Weight, 1000}, "2026-01-01", settings)),
              "*1,000kg     3,99 z\x88");
}

// Blanks are shared out on both sides, and an odd one goes to the right: "Zapytaj obsługę" has 15
// characters, so 2 blanks stand before it and 3 after. Text that is too long is cut at the width,
// even inside a word, unlike a product name.
TEST(ScreenText, CentredAndCut)
{
    EXPECT_EQ(ScreenText({"Nie znaleziono", "produktu"}), "   Nie znaleziono   "
                                                          "      produktu      ");
    EXPECT_EQ(ScreenText({"Zapytaj obsługę", ""}).substr(0, 20), "  Zapytaj obs\x88ug\xA9   ");
    EXPECT_EQ(ScreenText({"A line much longer than twenty", "x"}).substr(0, 20), "A line much longer t");
}

} // namespace
} // namespace velqserve
