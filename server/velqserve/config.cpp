#include "config.h"

#include "shrink_guard.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velqserve {

namespace {

// Removing '\r' as well lets files with CRLF line ends parse like others.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Text that does not begin with a quote is taken as it stands, so a '#' after a value is part of
// that value and starts no comment. With a quote in front, the closing quote must be the last
// character: "abc" # note is refused.
std::optional<std::string> Unquote(std::string_view v)
{
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') {
        if (!v.empty() && v.front() == '"')
            return std::nullopt;
        return std::string(v);
    }
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // A backslash takes the next character literally, so \" gives a quote and \n gives the
        // letter n. The bound keeps the closing quote from being consumed: a backslash right
        // before it stays a plain backslash.
        if (v[i] == '\\' && i + 2 < v.size()) {
            out += v[++i];
        } else if (v[i] == '"') {
            return std::nullopt;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Both bounds are allowed values. The whole text must be the number: "", "12a", "+5" and " 5" are
// refused, and so is a value too large for long.
std::optional<long> Number(std::string_view v, long low, long high)
{
    long n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < low || n > high)
        return std::nullopt;
    return n;
}

class Parser {
public:
    // A parser serves for one Run, which moves the finished Config out of it.
    Parser(const std::string &name, std::filesystem::path folder) : name_(name), folder_(std::move(folder)) {}

    ConfigResult Run(std::string_view text)
    {
        std::size_t lineNumber = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            // The last line may lack its newline; the end of the text then closes it.
            if (nl == std::string_view::npos)
                nl = text.size();
            std::string_view line = Trim(text.substr(pos, nl - pos));
            pos = nl + 1;
            ++lineNumber;
            // A UTF-8 byte order mark would otherwise become part of the first section header or
            // key. The line is trimmed again because blanks may follow the mark.
            if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF"))
                line = Trim(line.substr(3));
            if (line.empty() || line.front() == '#' || line.front() == ';')
                continue;
            // Parsing stops at the first problem and no Config is returned, so values that a
            // failed line has already stored are not used.
            std::string problem = Line(line);
            if (!problem.empty())
                return {std::nullopt, name_ + ":" + std::to_string(lineNumber) + ": " + problem};
        }
        // Done after the last line, since `database` may come after the central settings. The
        // default copy lies beside the configured database: /srv/a/shop.db gives
        // /srv/a/velqserve-copy.db. This must precede the assignment below, which replaces the
        // database path.
        if (config_.central.copy.empty())
            config_.central.copy = config_.database.parent_path() / "velqserve-copy.db";
        // A central list is read through its copy.
        if (!config_.central.url.empty())
            config_.database = config_.central.copy;
        return {std::move(config_), {}};
    }

private:
    // Expects a trimmed line that is not empty, as Run passes it; front() and back() rely on that.
    std::string Line(std::string_view line)
    {
        if (line.front() == '[') {
            // Also refuses a lone "[", so the line has at least two characters when the brackets
            // are cut off below.
            if (line.back() != ']')
                return "a section header ends in ']'";
            section_ = std::string(Trim(line.substr(1, line.size() - 2)));
            if (section_ != "server" && section_ != "display" && section_ != "weighed" && section_ != "texts" &&
                section_ != "central" && section_ != "http")
                return "unknown section [" + section_ + "] (server, display, weighed, texts, central, http)";
            return {};
        }
        // The first '=' divides key and value, so a value may hold more of them, as the parameters
        // of a URL do.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return "expected \"key = value\"";
        const std::string key(Trim(line.substr(0, eq)));
        const std::optional<std::string> value = Unquote(Trim(line.substr(eq + 1)));
        if (!value)
            return "a quoted value of " + key + " does not end where it should";
        if (section_.empty())
            return "\"" + key + "\" stands before any section";
        return Set(key, *value);
    }

    std::string Set(const std::string &key, const std::string &v)
    {
        const std::string where = "[" + section_ + "] " + key;
        auto number = [&](long low, long high, auto &target) -> std::string {
            auto n = Number(v, low, high);
            if (!n)
                return where + ": expected a whole number " + std::to_string(low) + ".." + std::to_string(high);
            target = static_cast<std::remove_reference_t<decltype(target)>>(*n);
            return {};
        };
        Config &c = config_;
        if (section_ == "server") {
            if (key == "database") {
                if (v.empty())
                    return where + ": empty path";
                if (IsCentralUrl(v))
                    c.central.url = v;
                else
                    c.database = Path(v);
                return {};
            }
            if (key == "status_seconds") {
                long seconds = 0;
                std::string e = number(0, 86400, seconds);
                c.statusEvery = std::chrono::seconds(seconds);
                return e;
            }
            if (key == "terminals") {
                std::string error;
                auto ranges = ParseAddressRanges(v, error);
                if (!ranges)
                    return where + ": " + error;
                c.terminals = std::move(*ranges);
                return {};
            }
            if (key == "time_zone") {
                // Checked and made the process's zone when the program starts.
                c.timeZone = v;
                return {};
            }
            if (key == "max_terminals")
                return number(16, 1 << 24, c.maxTerminals);
            if (key == "lookup_queue")
                return number(1, 1 << 24, c.lookupQueue);
            if (key == "lookup_threads")
                return number(1, 64, c.lookupThreads);
            if (key == "max_removed_share") {
                const auto share = ParseShare(v);
                if (!share)
                    return where + ": expected a share above 0 and at most 1, such as 0.5 or 50%";
                c.maxRemovedShare = *share;
                return {};
            }
            if (key == "idle_seconds") {
                long seconds = 0;
                std::string e = number(0, 3600, seconds);
                c.idleAfter = std::chrono::seconds(seconds);
                return e;
            }
            if (key == "idle_screen") {
                if (v == "lines")
                    c.idleScreen = IdleScreen::Lines;
                else if (v == "advertisements")
                    c.idleScreen = IdleScreen::Advertisements;
                else if (v == "none")
                    c.idleScreen = IdleScreen::None;
                else
                    return where + ": expected lines, advertisements or none";
                return {};
            }
        } else if (section_ == "display") {
            DisplaySettings &d = c.display;
            if (key == "currency")
                return Assign(d.currency, v);
            if (key == "promo_mark")
                return Assign(d.promoMark, v);
            if (key == "decimal_separator") {
                if (v.size() != 1 || static_cast<unsigned char>(v[0]) < 0x20 || static_cast<unsigned char>(v[0]) > 0x7E)
                    return where + ": expected one ASCII character, such as , or .";
                d.decimalSeparator = v[0];
                return {};
            }
            if (key == "screen_seconds") {
                long seconds = 0;
                std::string e = number(1, 60, seconds);
                d.screenEvery = std::chrono::seconds(seconds);
                return e;
            }
            if (key == "unit_line1")
                return Assign(d.unitLine, v);
            if (key == "lowest_line1")
                return Assign(d.lowestLine, v);
            if (key == "lowest_label")
                return Assign(d.lowestLabel, v);
            if (key == "sound_found")
                return number(0, 127, d.soundFound);
            if (key == "sound_not_found")
                return number(0, 127, d.soundNotFound);
            if (key == "sound_error")
                return number(0, 127, d.soundError);
            for (auto &[prefix, screen] : {std::pair<const char *, Screen *>{"not_found", &d.notFound},
                                           {"bad_code", &d.badCode},
                                           {"ask_staff", &d.askStaff},
                                           {"idle", &d.idle}}) {
                if (key == std::string(prefix) + "_line1")
                    return Assign(screen->line1, v);
                if (key == std::string(prefix) + "_line2")
                    return Assign(screen->line2, v);
            }
        } else if (section_ == "weighed") {
            if (key == "prefixes") {
                auto p = ParsePrefixes(v);
                if (!p)
                    return where + ": expected two-digit prefixes such as 20-29 or 20,21,27 (empty: none)";
                c.weighed.prefixes = *p;
                return {};
            }
            if (key == "item_digits")
                return number(1, 9, c.weighed.itemDigits);
            if (key == "embedded") {
                if (v == "weight")
                    c.weighed.embedded = WeighedRules::Embedded::Weight;
                else if (v == "price")
                    c.weighed.embedded = WeighedRules::Embedded::Price;
                else
                    return where + ": expected weight or price";
                return {};
            }
        } else if (section_ == "central") {
            CentralConfig &central = c.central;
            auto seconds = [&](long low, long high, std::chrono::seconds &target) {
                long n = 0;
                std::string e = number(low, high, n);
                target = std::chrono::seconds(n);
                return e;
            };
            if (key == "url") {
                if (!IsCentralUrl(v))
                    return where + ": expected a postgresql:// URL";
                central.url = v;
                return {};
            }
            if (key == "copy") {
                if (v.empty())
                    return where + ": empty path";
                central.copy = Path(v);
                return {};
            }
            if (key == "passfile") {
                if (v.empty())
                    return where + ": empty path";
                central.passfile = Path(v);
                return {};
            }
            if (key == "refresh_seconds")
                return seconds(1, 7 * 86400, central.refreshEvery);
            if (key == "retry_seconds")
                return seconds(1, 86400, central.retryAfter);
            if (key == "warn_after_seconds")
                return seconds(1, 365 * 86400, central.warnAge);
            if (key == "connect_timeout_seconds")
                return seconds(1, 600, central.connectTimeout);
            if (key == "zone") {
                if (v.size() > 64)
                    return where + ": a zone name of at most 64 characters";
                central.zone = v;
                return {};
            }
            if (key == "check_seconds")
                return seconds(0, 3600, central.checkEvery);
            if (key == "full_copy_seconds")
                return seconds(60, 30 * 86400, central.fullCopyEvery);
            if (key == "statement_timeout_seconds")
                return seconds(1, 3600, central.statementTimeout);
            if (key == "max_removed_share") {
                const std::optional<double> share = ParseShare(v);
                if (!share)
                    return where + ": expected a share above 0 and at most 1, such as 0.5 or 50%";
                central.maxRemovedShare = *share;
                return {};
            }
        } else if (section_ == "http") {
            HttpConfig &http = c.http;
            if (key == "listen") {
                if (!ParseListen(v, http))
                    return where + ": expected ADDRESS:PORT (such as 127.0.0.1:9101) or off";
                return {};
            }
            if (key == "token_file")
                return v.empty() ? std::string() : (http.tokenFile = Path(v), std::string());
            if (key == "test_line1")
                return Assign(http.testLine1, v);
            if (key == "test_line2")
                return Assign(http.testLine2, v);
            if (key == "language") {
                if (!v.empty() && v != "pl" && v != "en")
                    return where + ": expected pl or en (or nothing: the browser's language)";
                http.language = v;
                return {};
            }
        } else if (section_ == "texts") {
            TextsConfig &t = c.texts;
            if (key == "fixed_file")
                return v.empty() ? std::string() : (t.fixedFile = Path(v), std::string());
            if (key == "advertisements_file")
                return v.empty() ? std::string() : (t.advertisementsFile = Path(v), std::string());
            for (int n = 0; n < 4; ++n)
                if (key == "fixed" + std::to_string(n)) {
                    t.fixed[static_cast<std::size_t>(n)] = v;
                    return {};
                }
            for (int n = 1; n <= 10; ++n) {
                const std::string ad = "ad" + std::to_string(n) + "_";
                if (!key.starts_with(ad))
                    continue;
                auto &slot = t.advertisements[static_cast<std::size_t>(n - 1)];
                if (!slot)
                    slot.emplace();
                const std::string field = key.substr(ad.size());
                if (field == "line1")
                    return Assign(slot->line1, v);
                if (field == "line2")
                    return Assign(slot->line2, v);
                if (field == "seconds")
                    return number(0, 99, slot->seconds);
            }
        }
        return "unknown key \"" + key + "\" in [" + section_ + "]";
    }

    // Returns the empty string of success, so that a key without checks fits in one return.
    static std::string Assign(std::string &target, const std::string &v)
    {
        target = v;
        return {};
    }

    // Relative paths start at the folder given to the parser, for LoadConfig that of the
    // configuration file, and not at the working directory of the process.
    std::filesystem::path Path(const std::string &v) const
    {
        std::filesystem::path p(v);
        return p.is_relative() ? folder_ / p : p;
    }

    std::string name_;
    std::filesystem::path folder_;
    std::string section_;
    Config config_;
};

} // namespace

// Reads items separated by commas, each a number or a range with both ends included: "20-22,27"
// sets 20, 21, 22 and 27. An empty item before a comma, a number above 99 or a reversed range such
// as "29-20" refuses the whole text; blank text gives an empty set.
std::optional<std::bitset<100>> ParsePrefixes(std::string_view text)
{
    std::bitset<100> set;
    text = Trim(text);
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view item = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::size_t dash = item.find('-');
        const auto first = Number(Trim(item.substr(0, dash)), 0, 99);
        // Without a dash the item is a range of one, so both ends are the same number.
        const auto last = dash == std::string_view::npos ? first : Number(Trim(item.substr(dash + 1)), 0, 99);
        if (!first || !last || *first > *last)
            return std::nullopt;
        for (long p = *first; p <= *last; ++p)
            set.set(static_cast<std::size_t>(p));
    }
    return set;
}

// Looks at the scheme alone and in lower case; the rest of the URL is not examined.
bool IsCentralUrl(std::string_view text)
{
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::filesystem::path DefaultDatabase()
{
    // systemd sets this variable for a unit with a state directory. A value that is not an
    // absolute path is ignored, and the database then lies in the working directory.
    if (const char *state = std::getenv("STATE_DIRECTORY"); state && *state == '/') {
        const std::string first(state, std::strcspn(state, ":")); // several are separated by colons
        return std::filesystem::path(first) / "velqserve.db";
    }
    return "velqserve.db";
}

void UseDatabase(Config &config, const std::string &value)
{
    if (IsCentralUrl(value)) {
        config.central.url = value;
        // The default is taken from the old database path, so it must be set before the next
        // assignment replaces that path. A copy that is already configured is kept.
        if (config.central.copy.empty())
            config.central.copy = config.database.parent_path() / "velqserve-copy.db";
        config.database = config.central.copy;
    } else {
        // The file that lookups read: with a central list configured, its copy (so the
        // systemd unit's --db keeps working for a chain's store).
        config.database = value;
        // Both paths must stay equal with a central list: the refreshes write to one and the
        // lookups read the other.
        if (!config.central.url.empty())
            config.central.copy = value;
    }
}

bool ParseListen(std::string_view text, HttpConfig &http)
{
    text = Trim(text);
    // An empty host is the mark of a switched off endpoint; the port keeps its value.
    if (text == "off") {
        http.host.clear();
        return true;
    }
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string host(text.substr(0, colon));
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    const auto port = Number(text.substr(colon + 1), 1, 65535);
    if (!port)
        return false;
    // Stored after both parts have passed, so a refused text leaves `http` unchanged.
    http.host = host;
    http.port = static_cast<int>(*port);
    return true;
}

ConfigResult ParseConfig(std::string_view text, const std::string &name, const std::filesystem::path &folder)
{
    return Parser(name, folder).Run(text);
}

ConfigResult LoadConfig(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {std::nullopt, file.string() + ": cannot read the configuration file"};
    std::ostringstream text;
    text << in.rdbuf();
    // The file's own path serves as the name in error messages, and its folder as the base of
    // relative paths.
    return ParseConfig(text.str(), file.string(), file.parent_path());
}

} // namespace velqserve
