// The code rules: check digits, the keys a scan is looked up by, weighed goods.
#include "barcode.h"

#include <gtest/gtest.h>

namespace velqserve {
namespace {

TEST(CheckDigit, KnownCodes)
{
    struct Case {
        const char *code;
        bool valid;
    } cases[] = {
        {"5901234123457", true},                                                // EAN-13
        {"5901234123458", false}, {"4006381333931", true},  {"96385074", true}, // EAN-8
        {"96385075", false},      {"036000291452", true},                       // UPC-A
        {"036000291453", false},  {"0036000291452", true},                      // the same UPC-A as EAN-13
        {"0000000000000", true},  {"59012341234a7", false}, {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckDigitValid(c.code), c.valid) << c.code;
    EXPECT_EQ(CheckDigitFor("590123412345"), '7');
}

TEST(PlanLookup, KeysAndKinds)
{
    const WeighedRules rules = WeighedRules::Default();
    using K = LookupPlan::Kind;
    struct Case {
        std::string code;
        K kind;
        std::vector<std::string> keys;
    } cases[] = {
        {"5901234123457", K::Lookup, {"5901234123457"}},
        {"5901234123458", K::BadCheckDigit, {}},
        {"96385074", K::Lookup, {"96385074"}},
        {"96385075", K::BadCheckDigit, {}},
        // A UPC-A code is also found under its EAN-13 form and back.
        {"036000291452", K::Lookup, {"036000291452", "0036000291452"}},
        {"0036000291452", K::Lookup, {"0036000291452", "036000291452"}},
        {"036000291453", K::BadCheckDigit, {}},
        // Codes without a check digit rule are looked up as they stand.
        {"12345", K::Lookup, {"12345"}},
        {"ABC-123", K::Lookup, {"ABC-123"}},
        {"123456789", K::Lookup, {"123456789"}},
        {"", K::Unreadable, {}},
        {"with blank", K::Unreadable, {}},
        {"\x01\x02", K::Unreadable, {}},
        {std::string(kMaxBarcodeLength + 1, '1'), K::Unreadable, {}},
    };
    for (const Case &c : cases) {
        const LookupPlan plan = PlanLookup(c.code, rules);
        EXPECT_EQ(plan.kind, c.kind) << c.code;
        EXPECT_EQ(plan.keys, c.keys) << c.code;
        EXPECT_FALSE(plan.weighed) << c.code;
    }
}

TEST(PlanLookup, WeighedGoods)
{
    WeighedRules rules = WeighedRules::Default();
    // 20 | 00101 | 00456 | 1: item 00101, 456 g.
    LookupPlan plan = PlanLookup("2000101004561", rules);
    ASSERT_EQ(plan.kind, LookupPlan::Kind::Lookup);
    EXPECT_EQ(plan.keys, std::vector<std::string>{"00101"});
    ASSERT_TRUE(plan.weighed);
    EXPECT_EQ(plan.weighed->embedded, WeighedRules::Embedded::Weight);
    EXPECT_EQ(plan.weighed->value, 456);

    // A weighed code with a bad check digit is a bad code, not an item.
    EXPECT_EQ(PlanLookup("2000101004562", rules).kind, LookupPlan::Kind::BadCheckDigit);

    // Prefix 29 is in the default range, 30 is not; a prefix outside is an ordinary EAN-13.
    rules.embedded = WeighedRules::Embedded::Price;
    rules.itemDigits = 4;
    // 29 | 0010 | 101234 | check digit
    const std::string code = "290010101234" + std::string(1, CheckDigitFor("290010101234"));
    plan = PlanLookup(code, rules);
    EXPECT_EQ(plan.keys, std::vector<std::string>{"0010"});
    ASSERT_TRUE(plan.weighed);
    EXPECT_EQ(plan.weighed->value, 101234);
    EXPECT_EQ(plan.weighed->embedded, WeighedRules::Embedded::Price);

    rules.prefixes.reset();
    plan = PlanLookup("2000101004561", rules);
    EXPECT_EQ(plan.keys, std::vector<std::string>{"2000101004561"});
    EXPECT_FALSE(plan.weighed);
}

TEST(BarcodeProblem, ListRules)
{
    EXPECT_EQ(BarcodeProblem("5901234123457"), "");
    EXPECT_EQ(BarcodeProblem("00101"), "");
    EXPECT_EQ(BarcodeProblem("5901234123458"), "check digit of 5901234123458 should be 7");
    EXPECT_NE(BarcodeProblem(""), "");
    EXPECT_NE(BarcodeProblem("59 01"), "");
    EXPECT_NE(BarcodeProblem("kod\xC5\x82"), "");
}

} // namespace
} // namespace velqserve
