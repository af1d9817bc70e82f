#include "central_url.h"

#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace velqserve {

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for other characters, which PercentDecoded
// takes as "no escape here".
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; a cut-off or malformed escape such as %4 or %zz is
        // copied as it stands. For %77, 7 * 16 + 7 = 119 gives 'w'.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Secret(const std::string &key)
{
    // Decoded before the comparison, so that pass%77ord is recognised too. The length test also
    // keeps size() - 8 from wrapping around on a short key.
    const std::string k = Lower(PercentDecoded(key));
    return k.size() >= 8 && k.compare(k.size() - 8, 8, "password") == 0;
}

// key=value key='quoted value' ... (libpq's other connection string form).
std::string RedactKeyValues(const std::string &text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            out += text.substr(i);
            break;
        }
        // Blanks may stand around the equals sign, so the key is found by walking back over them
        // and then over the key itself. Both walks stop at i, the end of the previous value.
        std::size_t keyStart = eq;
        while (keyStart > i && std::isspace(static_cast<unsigned char>(text[keyStart - 1])))
            --keyStart;
        std::size_t keyBegin = keyStart;
        while (keyBegin > i && !std::isspace(static_cast<unsigned char>(text[keyBegin - 1])))
            --keyBegin;
        const std::string key = text.substr(keyBegin, keyStart - keyBegin);
        std::size_t v = eq + 1;
        while (v < text.size() && std::isspace(static_cast<unsigned char>(text[v])))
            ++v;
        std::size_t end = v;
        // A quoted value may hold spaces and runs to its closing quote; a backslash takes the next
        // character with it, so \' does not end the value. That skip can carry end past the text,
        // hence the min.
        if (end < text.size() && text[end] == '\'') {
            for (++end; end < text.size() && text[end] != '\''; ++end)
                if (text[end] == '\\')
                    ++end;
            end = std::min(end + 1, text.size());
        } else {
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
        }
        // The key, the sign and the spacing are copied as they are and the value is replaced with
        // its quotes: password='a b' becomes password=***.
        out += text.substr(i, v - i);
        out += Secret(key) ? "***" : text.substr(v, end - v);
        i = end;
    }
    return out;
}

} // namespace

std::string RedactUrl(const std::string &url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return RedactKeyValues(url);
    const std::size_t start = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::size_t authorityEnd = end == std::string::npos ? url.size() : end;
    std::string out = url.substr(0, start);
    // The last @ ends the user part, so a raw @ within the password stays on the hidden side:
    // user:p@ss@db becomes user:***@db. A first colon after the @ belongs to a port and hides
    // nothing.
    const std::size_t at = url.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = url.find(':', start);
        out += colon != std::string::npos && colon < at ? url.substr(start, colon + 1 - start) + "***"
                                                        : url.substr(start, at - start);
        out += url.substr(at, authorityEnd - at);
    } else {
        out += url.substr(start, authorityEnd - start);
    }
    if (authorityEnd == url.size())
        return out;
    const std::size_t query = url.find('?', authorityEnd);
    out += url.substr(authorityEnd, (query == std::string::npos ? url.size() : query) - authorityEnd);
    if (query == std::string::npos)
        return out;
    // Every parameter of the query; a value of a password-like key hidden.
    out += '?';
    std::size_t i = query + 1;
    while (i <= url.size()) {
        std::size_t amp = url.find('&', i);
        if (amp == std::string::npos)
            amp = url.size();
        const std::string item = url.substr(i, amp - i);
        const std::size_t eq = item.find('=');
        out += eq != std::string::npos && Secret(item.substr(0, eq)) ? item.substr(0, eq + 1) + "***" : item;
        if (amp < url.size())
            out += '&';
        i = amp + 1;
    }
    return out;
}

namespace {

struct Options {
    std::string host, hostaddr, sslmode;
    bool password = false; // the URL holds one
    bool ok = false;
};

Options Parse(const std::string &url)
{
    Options o;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(url.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return o;
    for (PQconninfoOption *p = options; p->keyword; ++p) {
        const std::string key = p->keyword;
        const std::string value = p->val ? p->val : "";
        if (key == "host")
            o.host = value;
        else if (key == "hostaddr")
            o.hostaddr = value;
        else if (key == "sslmode")
            o.sslmode = value;
        else if (key == "password")
            o.password = !value.empty();
    }
    PQconninfoFree(options);
    o.ok = true;
    return o;
}

} // namespace

bool CentralUsesTcp(const std::string &url)
{
    Options o = Parse(url);
    if (!o.ok)
        return false;
    // What the URL leaves out, libpq takes from the environment.
    if (o.hostaddr.empty() && o.host.empty()) {
        const char *hostaddr = std::getenv("PGHOSTADDR"), *host = std::getenv("PGHOST");
        o.hostaddr = hostaddr ? hostaddr : "";
        o.host = host ? host : "";
    }
    // libpq connects to a hostaddr directly, whatever host says, so one is enough to mean TCP.
    if (!o.hostaddr.empty())
        return true;
    // Empty host: libpq's default, the Unix socket; a host starting with '/' or '@' is
    // a socket folder (or abstract name) too.
    std::size_t i = 0;
    // The host may be a comma-separated list, and one TCP entry decides: /run/pg,db1 gives true.
    // An empty host still makes one pass, with an empty entry that counts as a socket.
    while (i <= o.host.size()) {
        std::size_t comma = o.host.find(',', i);
        if (comma == std::string::npos)
            comma = o.host.size();
        const std::string one = o.host.substr(i, comma - i);
        if (!one.empty() && one[0] != '/' && one[0] != '@')
            return true;
        i = comma + 1;
    }
    return false;
}

std::vector<std::string> CentralUrlWarnings(const std::string &url)
{
    std::vector<std::string> warnings;
    if (Parse(url).password)
        warnings.push_back("the central database URL holds a password, readable by whoever reads the configuration "
                           "or the command line: keep it in a password file instead ([central] passfile, or the "
                           "credential \"pgpass\" of the service; a line host:port:database:user:password)");
    if (!CentralUsesTcp(url))
        return warnings;
    const std::string mode = Parse(url).sslmode;
    if (!mode.empty() && mode != "verify-full")
        warnings.push_back("the central database URL sets sslmode=" + mode +
                           ": the server's certificate and name are not both checked (verify-full is the default)");
    return warnings;
}

} // namespace velqserve
