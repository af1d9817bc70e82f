// The configuration of a chain's store: the central list and its copy, the HTTP
// endpoint, status requests; --db with a URL.
#include "config.h"

#include <gtest/gtest.h>

namespace velqserve {
namespace {

using namespace std::chrono_literals;

TEST(ConfigChain, CentralListHttpAndStatus)
{
    const ConfigResult r = ParseConfig("[server]\n"
                                       "database = postgresql://reader@db.chain/prices\n"
                                       "status_seconds = 30\n"
                                       "[central]\n"
                                       "copy = state/copy.db\n"
                                       "refresh_seconds = 120\n"
                                       "retry_seconds = 15\n"
                                       "warn_after_seconds = 7200\n"
                                       "[http]\n"
                                       "listen = 0.0.0.0:8080\n"
                                       "token_file = token\n"
                                       "test_line1 = Hello\n"
                                       "language = pl\n",
                                       "c.conf", "/etc/velqserve");
    ASSERT_TRUE(r.config) << r.error;
    const Config &c = *r.config;
    EXPECT_EQ(c.central.url, "postgresql://reader@db.chain/prices");
    // The copy comes from a later section than the URL, so the two can be combined only once both
    // are known; the relative path is resolved against the configuration directory.
    EXPECT_EQ(c.database, "/etc/velqserve/state/copy.db") << "lookups read the copy";
    EXPECT_EQ(c.central.refreshEvery, 120s);
    EXPECT_EQ(c.central.retryAfter, 15s);
    EXPECT_EQ(c.central.warnAge, 7200s);
    EXPECT_EQ(c.statusEvery, 30s);
    EXPECT_EQ(c.http.host, "0.0.0.0");
    EXPECT_EQ(c.http.port, 8080);
    EXPECT_EQ(c.http.tokenFile, "/etc/velqserve/token");
    EXPECT_EQ(c.http.testLine1, "Hello");
    EXPECT_EQ(c.http.language, "pl");

    // A second, empty configuration shows what applies when a key is absent. Empty strings stand
    // for "not set" here.
    const ConfigResult defaults = ParseConfig("", "c.conf", "/etc");
    ASSERT_TRUE(defaults.config);
    EXPECT_EQ(defaults.config->http.host, "127.0.0.1") << "loopback unless configured";
    EXPECT_EQ(defaults.config->http.port, 9101);
    EXPECT_TRUE(defaults.config->http.tokenFile.empty()) << "no write action without a token";
    EXPECT_TRUE(defaults.config->central.url.empty());
    EXPECT_TRUE(defaults.config->http.language.empty()) << "the browser's language";
}

// The listen value needs a numeric address and a nonzero port: a bare port, a host name and port 0
// get the same message. The token itself is no key, only the file that holds it is.
TEST(ConfigChain, Errors)
{
    struct Case {
        const char *text, *error;
    } cases[] = {
        {"[http]\nlisten = 9101\n", "c.conf:2: [http] listen: expected ADDRESS:PORT (such as 127.0.0.1:9101) or off"},
        {"[http]\nlisten = localhost:9101\n",
         "c.conf:2: [http] listen: expected ADDRESS:PORT (such as 127.0.0.1:9101) or off"},
        {"[http]\nlisten = 127.0.0.1:0\n",
         "c.conf:2: [http] listen: expected ADDRESS:PORT (such as 127.0.0.1:9101) or off"},
        {"[central]\nurl = mysql://db\n", "c.conf:2: [central] url: expected a postgresql:// URL"},
        {"[central]\nrefresh_seconds = 0\n", "c.conf:2: [central] refresh_seconds: expected a whole number 1..604800"},
        {"[http]\ntoken = abc\n", "c.conf:2: unknown key \"token\" in [http]"},
        {"[http]\nlanguage = de\n",
         "c.conf:2: [http] language: expected pl or en (or nothing: the browser's language)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseConfig(c.text, "c.conf", "/etc").error, c.error) << c.text;
    // The word off is accepted where an address is expected and is stored as an empty host, which
    // is how the rest of the program can tell that no endpoint is wanted.
    const ConfigResult off = ParseConfig("[http]\nlisten = off\n", "c.conf", "/etc");
    ASSERT_TRUE(off.config);
    EXPECT_TRUE(off.config->http.host.empty());
}

// The calls build on each other: the second one relies on the central URL that the first left in
// c, so their order matters.
TEST(ConfigChain, DbOptionTakesAFileOrAUrl)
{
    Config c;
    c.central.copy = "/var/lib/velqserve/copy.db";
    // A URL changes where the list comes from but not where it is read: database takes the path
    // already set as the copy.
    UseDatabase(c, "postgres://db/prices");
    EXPECT_EQ(c.central.url, "postgres://db/prices");
    EXPECT_EQ(c.database, "/var/lib/velqserve/copy.db");
    // A file given while a central URL is set moves the copy, so database and copy must change
    // together. The URL stays.
    UseDatabase(c, "/var/lib/velqserve/velqserve.db"); // the systemd unit's --db
    EXPECT_EQ(c.central.url, "postgres://db/prices") << "a file names the copy of the configured central list";
    EXPECT_EQ(c.database, "/var/lib/velqserve/velqserve.db");
    EXPECT_EQ(c.central.copy, "/var/lib/velqserve/velqserve.db");
    // With no central URL the same call just names the database.
    Config local;
    UseDatabase(local, "local.db");
    EXPECT_TRUE(local.central.url.empty());
    EXPECT_EQ(local.database, "local.db");
}

TEST(ConfigChain, OneDatabasePathTheCopyBesideIt)
{
    // The configuration names the database; a central list's copy lies beside it unless
    // named, so that sync, push and the server given one --config use the same files.
    const ConfigResult r = ParseConfig("[server]\ndatabase = /var/lib/velqserve/velqserve.db\n"
                                       "[central]\nurl = postgresql://db/prices\n",
                                       "c.conf", "/etc/velqserve");
    ASSERT_TRUE(r.config) << r.error;
    // The copy's name is derived from the database file: velqserve.db becomes velqserve-copy.db in
    // the same folder. Without a central URL, as below, the name is left alone.
    EXPECT_EQ(r.config->database, "/var/lib/velqserve/velqserve-copy.db");
    const ConfigResult local = ParseConfig("[server]\ndatabase = /var/lib/velqserve/velqserve.db\n", "c.conf", "/etc");
    ASSERT_TRUE(local.config) << local.error;
    EXPECT_EQ(local.config->database, "/var/lib/velqserve/velqserve.db");
    // Under the unit, the built-in default is absolute in the state directory.
    ::setenv("STATE_DIRECTORY", "/var/lib/velqserve:/var/lib/other", 1);
    // STATE_DIRECTORY may list several folders separated by colons; the first one is used. The
    // assertions that can end the test stand before the variable is set, so it cannot stay set for
    // later tests.
    EXPECT_EQ(DefaultDatabase(), "/var/lib/velqserve/velqserve.db");
    // The default is worked out when a Config is made, so the environment must be set before that.
    EXPECT_EQ(Config{}.database, "/var/lib/velqserve/velqserve.db");
    ::unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(DefaultDatabase(), "velqserve.db");
}

TEST(ConfigChain, TerminalsAndBounds)
{
    const ConfigResult r =
        ParseConfig("[server]\nterminals = 198.18.0.0/16, 10.1.2.10-40\nmax_terminals = 1000\nlookup_queue = 50\n",
                    "c.conf", "/etc");
    ASSERT_TRUE(r.config) << r.error;
    // Entries are counted, not addresses: the network is one and the range of 31 addresses is
    // another.
    EXPECT_EQ(r.config->terminals.size(), 2u);
    EXPECT_EQ(r.config->maxTerminals, 1000u);
    EXPECT_EQ(r.config->lookupQueue, 50u);
    // A range that runs backwards is refused, not swapped, and the message quotes the entry as
    // written so that it can be found in a longer list.
    EXPECT_EQ(ParseConfig("[server]\nterminals = 10.1.2.40-10\n", "c.conf", "/etc").error,
              "c.conf:2: [server] terminals: \"10.1.2.40-10\" is not an IPv4 address, network (198.18.0.0/16) or "
              "range (10.1.2.10-40)");
    // Zero is refused rather than read as "no limit".
    EXPECT_FALSE(ParseConfig("[server]\nmax_terminals = 0\n", "c.conf", "/etc").config);
    EXPECT_TRUE(Config{}.terminals.empty()) << "unset: every address";
    EXPECT_EQ(Config{}.maxTerminals, 65536u);
    EXPECT_EQ(Config{}.lookupQueue, 10000u);
}

} // namespace
} // namespace velqserve
