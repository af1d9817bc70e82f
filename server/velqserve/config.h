// velqserve's configuration file: INI-like lines "key = value" in sections "[name]",
// UTF-8; "#" or ";" starts a comment line; a value in double quotes keeps its blanks.
// An unknown section or key is an error (a typo never passes silently).  Relative
// paths are taken from the configuration file's folder.
#pragma once

#include "barcode.h"
#include "display_format.h"
#include "terminal_addresses.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velqserve {

enum class IdleScreen { Lines, Advertisements, None };

struct AdvertisementLines {
    std::string line1, line2;
    int seconds = 5;
};

// Where the fixed and advertisement texts come from: files of the test application
// (.sta, .rek; code page 1250) or lines of the configuration (UTF-8).  A file wins.
struct TextsConfig {
    std::filesystem::path fixedFile, advertisementsFile;
    std::array<std::optional<std::string>, 4> fixed;
    std::array<std::optional<AdvertisementLines>, 10> advertisements;
};

// A chain's central price list in PostgreSQL, copied into a local SQLite file that
// every lookup reads (see central_copy.h).
struct CentralConfig {
    std::string url;            // postgresql://... ; empty: the database is a local file of its own
    std::filesystem::path copy; // empty: velqserve-copy.db beside [server] database
    std::chrono::seconds refreshEvery{300};
    std::chrono::seconds retryAfter{30}; // after a failed refresh
    std::chrono::seconds warnAge{3600};  // a warning once the copy is older
    std::chrono::seconds connectTimeout{10};
    // Changes instead of copies (central_changes.sql on the central database).
    std::string zone;                          // zone_prices.zone of this store; empty: base prices
    std::chrono::seconds checkEvery{5};        // the change number looked at; 0: full copies only
    std::chrono::seconds fullCopyEvery{86400}; // a whole copy still, as a safety net
    std::chrono::seconds statementTimeout{120};
    // A refresh that would remove more than this share of the copy is refused (the
    // last good copy kept) unless asked for: velqserve sync --allow-shrink.
    double maxRemovedShare = 0.5;
    std::filesystem::path passfile; // libpq's password file; none: PGPASSFILE, the credential, ~/.pgpass
};

// The metrics, terminals and web page endpoint (see http_server.h).
struct HttpConfig {
    std::string host = "127.0.0.1"; // empty: no endpoint
    int port = 9101;
    std::filesystem::path tokenFile; // the token of write actions; none: no write action
    std::string testLine1 = "Test terminala", testLine2 = "velqserve";
    std::string language; // of the web page: "pl", "en"; empty: the browser's Accept-Language
};

// velqserve.db in $STATE_DIRECTORY (set by systemd's StateDirectory=: /var/lib/velqserve),
// else in the working directory.
std::filesystem::path DefaultDatabase();

struct Config {
    std::filesystem::path database = DefaultDatabase(); // with a central list: its copy
    CentralConfig central;
    HttpConfig http;
    std::string timeZone;                 // the store's zone ("Europe/Warsaw"); empty: the host's
    std::chrono::seconds statusEvery{60}; // status requests to each terminal (0: first contact only)
    std::vector<AddressRange> terminals;  // which addresses are terminals; empty: any
    std::size_t maxTerminals = 65536;     // addresses kept in the sessions and on the board
    std::size_t lookupQueue = 10000;      // lookups waiting at most (one per terminal)
    unsigned lookupThreads = 4;
    double maxRemovedShare = 0.5;              // an import may remove at most this share of the list
    std::chrono::milliseconds idleAfter{5000}; // 0: never
    IdleScreen idleScreen = IdleScreen::Lines;
    DisplaySettings display;
    WeighedRules weighed = WeighedRules::Default();
    TextsConfig texts;
};

struct ConfigResult {
    std::optional<Config> config;
    std::string error; // "FILE:LINE: what is wrong"
};

// Parses configuration text; `name` names it in errors, `folder` anchors relative paths.
ConfigResult ParseConfig(std::string_view text, const std::string &name, const std::filesystem::path &folder);
ConfigResult LoadConfig(const std::filesystem::path &file);

// True for a postgresql:// (or postgres://) URL.
bool IsCentralUrl(std::string_view text);
// --db: a central list's URL, or the file that lookups read (with a central list in the
// configuration: its copy).
void UseDatabase(Config &config, const std::string &value);
// "127.0.0.1:9101", "0.0.0.0:80", "off"; false when it does not read.
bool ParseListen(std::string_view text, HttpConfig &http);

// "20-29", "20-24,28": two-digit prefixes; nullopt when it does not read.
std::optional<std::bitset<100>> ParsePrefixes(std::string_view text);

} // namespace velqserve
