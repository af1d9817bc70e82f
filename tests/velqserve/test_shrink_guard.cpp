#include "shrink_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using velqserve::ParseShare;
using velqserve::ShrinkRefusal;
using velqserve::ShrinkRule;

TEST(ShrinkRefusal, Cases)
{
    struct Case {
        std::int64_t held, result, removed;
        double share;
        bool allow, refused;
    };
    const Case cases[] = {
        {0, 0, 0, 0.5, false, false},      // an empty list may stay empty or be filled
        {0, 10, 0, 0.5, false, false},     //
        {2001, 1, 2000, 0.5, false, true}, // a one-row file over a full list
        {2001, 1, 2000, 0.5, true, false}, // --allow-shrink
        {1, 0, 1, 1.0, false, true},       // never empty without asking
        {1, 0, 1, 1.0, true, false},       //
        {10, 5, 5, 0.5, false, false},     // exactly half may go
        {10, 4, 6, 0.5, false, true},      // one more may not
        {10, 10, 6, 0.5, false, true},     // replaced rows count as removed, whatever the total
        {3, 2, 1, 0.5, false, false},      // floor(1.5) = 1
        {3, 1, 2, 0.5, false, true},       //
        {100, 100, 0, 0.01, false, false}, //
        {100, 98, 2, 0.01, false, true},   //
    };
    for (const auto &c : cases) {
        const auto why = ShrinkRefusal(c.held, c.result, c.removed, ShrinkRule{c.share, c.allow});
        EXPECT_EQ(why.has_value(), c.refused) << c.held << " -> " << c.result << " removed " << c.removed;
    }
    EXPECT_EQ(*ShrinkRefusal(2001, 1, 2000, ShrinkRule{}),
              "it would remove 2000 of 2001 products, more than the 50% that max_removed_share allows");
    EXPECT_EQ(*ShrinkRefusal(7, 0, 7, ShrinkRule{}), "it would remove all 7 products and leave none");
}

TEST(ParseShare, Texts)
{
    EXPECT_EQ(ParseShare("0.5"), 0.5);
    EXPECT_EQ(ParseShare("1"), 1.0);
    EXPECT_EQ(ParseShare("25%"), 0.25);
    for (const char *bad : {"", "0", "-0.1", "1.01", "half", "0.5x", "%", "nan", "inf", "150%"})
        EXPECT_EQ(ParseShare(bad), std::nullopt) << bad;
}
