// The configuration file: every key that a store sets, and errors with their line.
#include "config.h"

#include <gtest/gtest.h>

namespace velqserve {
namespace {

// An empty text is a valid configuration and yields the built-in values. The default database name
// comes back as it stands, not joined to the directory in the third argument as a relative path
// from the file would be. It also depends on STATE_DIRECTORY, which must be unset for this
// expectation to hold.
TEST(Config, DefaultsWithoutAFile)
{
    const ConfigResult r = ParseConfig("", "empty.conf", "/etc/velqserve");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->database, "velqserve.db");
    EXPECT_EQ(r.config->idleAfter, std::chrono::seconds(5));
    EXPECT_EQ(r.config->idleScreen, IdleScreen::Lines);
    EXPECT_EQ(r.config->display.currency, "zł");
    // The set is indexed by the two-digit prefix itself: 20 and 29 are the ends of the default
    // range, 30 is the first value past it.
    EXPECT_TRUE(r.config->weighed.prefixes.test(20));
    EXPECT_TRUE(r.config->weighed.prefixes.test(29));
    EXPECT_FALSE(r.config->weighed.prefixes.test(30));
}

TEST(Config, AStoresSettings)
{
    const ConfigResult r = ParseConfig("\xEF\xBB\xBF# store 12\n"
                                       "[server]\n"
                                       "database = prices/store.db\n"
                                       "idle_seconds = 8\n"
                                       "idle_screen = advertisements\n"
                                       "lookup_threads = 2\n"
                                       "max_removed_share = 80%\n"
                                       "\n"
                                       "[display]\r\n"
                                       "currency = EUR\n"
                                       "decimal_separator = .\n"
                                       "not_found_line1 = \"  Unknown  \"\n"
                                       "sound_found = 5\n"
                                       "[weighed]\n"
                                       "prefixes = 21-23, 27\n"
                                       "item_digits = 4\n"
                                       "embedded = price\n"
                                       "[texts]\n"
                                       "fixed_file = texts/store.sta\n"
                                       "fixed2 = BRAK KOMUNIKACJI\n"
                                       "ad3_line1 = Świeże pieczywo\n"
                                       "ad3_seconds = 7\n",
                                       "store.conf", "/etc/velqserve");
    ASSERT_TRUE(r.config) << r.error;
    const Config &c = *r.config;
    EXPECT_EQ(c.database, "/etc/velqserve/prices/store.db");
    EXPECT_EQ(c.idleAfter, std::chrono::seconds(8));
    EXPECT_EQ(c.idleScreen, IdleScreen::Advertisements);
    EXPECT_EQ(c.lookupThreads, 2u);
    EXPECT_DOUBLE_EQ(c.maxRemovedShare, 0.8);
    EXPECT_DOUBLE_EQ(Config{}.maxRemovedShare, 0.5);
    EXPECT_EQ(c.display.currency, "EUR");
    EXPECT_EQ(c.display.decimalSeparator, '.');
    EXPECT_EQ(c.display.notFound.line1, "  Unknown  ");
    EXPECT_EQ(c.display.soundFound, 5);
    EXPECT_EQ(c.weighed.prefixes.count(), 4u);
    EXPECT_TRUE(c.weighed.prefixes.test(27));
    EXPECT_EQ(c.weighed.itemDigits, 4u);
    EXPECT_EQ(c.weighed.embedded, WeighedRules::Embedded::Price);
    EXPECT_EQ(c.texts.fixedFile, "/etc/velqserve/texts/store.sta");
    EXPECT_EQ(c.texts.fixed[2], "BRAK KOMUNIKACJI");
    ASSERT_TRUE(c.texts.advertisements[2]);
    EXPECT_EQ(c.texts.advertisements[2]->line1, "Świeże pieczywo");
    EXPECT_EQ(c.texts.advertisements[2]->seconds, 7);
}

TEST(Config, ErrorsNameTheLine)
{
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"[server]\nidle_seconds = soon\n", "c.conf:2: [server] idle_seconds: expected a whole number 0..3600"},
        {"[server]\nlookup_threads = 0\n", "c.conf:2: [server] lookup_threads: expected a whole number 1..64"},
        {"[server]\nmax_removed_share = 0\n",
         "c.conf:2: [server] max_removed_share: expected a share above 0 and at most 1, such as 0.5 or 50%"},
        {"[server]\nmax_removed_share = 1.5\n",
         "c.conf:2: [server] max_removed_share: expected a share above 0 and at most 1, such as 0.5 or 50%"},
        {"[sever]\n", "c.conf:1: unknown section [sever] (server, display, weighed, texts, central, http)"},
        {"[display]\ncurrancy = zł\n", "c.conf:2: unknown key \"currancy\" in [display]"},
        {"database = x.db\n", "c.conf:1: \"database\" stands before any section"},
        {"[weighed]\n\n# c\nprefixes = 20-2x\n",
         "c.conf:4: [weighed] prefixes: expected two-digit prefixes such as 20-29 or 20,21,27 (empty: none)"},
        {"[weighed]\nembedded = volume\n", "c.conf:2: [weighed] embedded: expected weight or price"},
        {"[display]\nidle_line1 = \"open\n", "c.conf:2: a quoted value of idle_line1 does not end where it should"},
        {"[server]\njust words\n", "c.conf:2: expected \"key = value\""},
        {"[texts]\nad11_line1 = x\n", "c.conf:2: unknown key \"ad11_line1\" in [texts]"},
    };
    for (const Case &c : cases) {
        const ConfigResult r = ParseConfig(c.text, "c.conf", "/x");
        EXPECT_FALSE(r.config) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

TEST(Config, EmptyPrefixesSwitchWeighedGoodsOff)
{
    // A key with nothing after the equals sign is still a setting. It replaces the default range
    // with an empty set, so no prefix marks weighed goods.
    const ConfigResult r = ParseConfig("[weighed]\nprefixes =\n", "c.conf", "/x");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_TRUE(r.config->weighed.prefixes.none());
}

} // namespace
} // namespace velqserve
