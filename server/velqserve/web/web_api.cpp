#include "web_api.h"

#include "display_encoding.h"
#include "log.h"
#include "safe_text.h"
#include "scan_report.h"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <ctime>

namespace velqserve {

namespace {

using nlohmann::json;
using SysTime = std::chrono::system_clock::time_point;

// Gives UTC in whole seconds, so time 0 reads 1970-01-01T00:00:00Z. gmtime_r fills the caller's
// tm, whereas gmtime shares one buffer between threads.
std::string Iso(SysTime t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

json Time(const std::optional<SysTime> &t) { return t ? json(Iso(*t)) : json(nullptr); }

// Keeps the fraction of a second, and is negative when `then` lies after `now`, as can happen when
// the system clock is set back.
double SecondsAgo(SysTime now, SysTime then) { return std::chrono::duration<double>(now - then).count(); }

const char *OutcomeName(ScanAnswer::Outcome o)
{
    switch (o) {
    case ScanAnswer::Outcome::Found:
        return "found";
    case ScanAnswer::Outcome::NotFound:
        return "not_found";
    case ScanAnswer::Outcome::BadCheckDigit:
        return "invalid_code";
    case ScanAnswer::Outcome::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// With the library's default handler dump would throw on a byte that is not UTF-8, and one odd
// barcode would turn a whole list into an error.
HttpResponse Json(int status, const json &j)
{
    // Texts from the network (barcodes, firmware) may hold bytes that are not UTF-8.
    return {status, "application/json", j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", {}};
}

HttpResponse Problem(int status, const std::string &why) { return Json(status, json{{"error", why}}); }

// Compares without stopping at the first difference, so that timing tells nothing.
bool SameSecret(const std::string &a, const std::string &b)
{
    // An empty configured token matches nothing, so a header with no token after the scheme cannot
    // pass.
    if (a.size() != b.size() || b.empty())
        return false; // the length is no secret
    // Each differing byte leaves bits set in diff and later bytes cannot clear them: 'a' against
    // 'b' leaves 3, and the loop still runs to the end.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A whole number parameter of a query ("limit=50&offset=100"); `fallback` when absent,
// nullopt when it does not read.
std::optional<std::size_t> QueryNumber(const std::string &query, std::string_view name, std::size_t fallback)
{
    std::size_t pos = 0;
    // `<=` lets an empty query or a trailing '&' give one empty item, which matches no name. The
    // last item sets pos to size + 1 and ends the loop. For "limit=50&offset=100", pos goes 0, 9,
    // 20.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        const std::string_view item(query.data() + pos, end - pos);
        // The size test comes first so that the index is valid. The '=' right after the name keeps
        // "limits=5" from being taken for "limit". The first match decides and later duplicates
        // are not read.
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
            const std::string_view digits = item.substr(name.size() + 1);
            // Nine digits at most means 999999999 at most, so stoul cannot overflow and throw.
            // Signs and spaces are refused too, as only digits pass.
            if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            return static_cast<std::size_t>(std::stoul(std::string(digits)));
        }
        pos = end + 1;
    }
    return fallback;
}

// A text parameter of a query ("since=7d"); `fallback` when absent.  Values are
// compared, never decoded: the ones that count are plain letters and digits.
std::string QueryText(const std::string &query, std::string_view name, std::string fallback)
{
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        const std::string_view item(query.data() + pos, end - pos);
        // A parameter that is present but empty ("since=") gives an empty string, not the
        // fallback.
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        pos = end + 1;
    }
    return fallback;
}

bool IsIpv4(const std::string &text)
{
    in_addr a{};
    return text.size() <= 15 && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

} // namespace

// Reads parts_.token without locking: the caller must hold tokenMutex_, as SendTest does. Locking
// here would block that caller for good, since the mutex is not recursive.
bool WebApi::TokenMatches(const std::string &authorization) const
{
    // The scheme's name is case-insensitive (RFC 9110).
    constexpr std::string_view kBearer = "bearer ";
    if (!parts_.token || authorization.size() < kBearer.size())
        return false;
    for (std::size_t i = 0; i < kBearer.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(authorization[i])) != kBearer[i])
            return false;
    std::size_t from = kBearer.size();
    // Extra spaces before the token are skipped: in "BEARER   abc" from moves from 7 to 9 and
    // "abc" is compared.
    while (from < authorization.size() && authorization[from] == ' ')
        ++from;
    return SameSecret(authorization.substr(from), *parts_.token);
}

void WebApi::SetToken(std::optional<std::string> token)
{
    // SendTest and HasToken may be reading the token on other threads.
    std::lock_guard lock(tokenMutex_);
    parts_.token = std::move(token);
}

bool WebApi::HostAllowed(const std::string &hostHeader) const
{
    if (hostHeader.empty())
        return true; // HTTP/1.0 without Host: no browser sends that
    std::string host = hostHeader;
    // An IPv6 literal has colons of its own, so it is cut after its bracket: "[::1]:9101" gives
    // "[::1]". Without a closing bracket, find gives npos, npos + 1 is 0 and the host becomes
    // empty. Other hosts are cut at the last colon, and the port itself is not compared.
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    for (char &c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host == parts_.listenHost)
        return true;
    // Listening on every address: any address of this machine, but never a name.
    return parts_.listenHost == "0.0.0.0" && IsIpv4(host);
}

// Takes the lock itself, so it must not be called where tokenMutex_ is already held; SendTest
// tests the token directly for that reason.
bool WebApi::HasToken() const
{
    std::lock_guard lock(tokenMutex_);
    return parts_.token.has_value();
}

HttpResponse WebApi::Handle(const HttpRequest &request) const
{
    if (!HostAllowed(request.host))
        return Problem(421, "this endpoint answers to its own address only (Host: " + parts_.listenHost + ")");
    const std::string &path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    auto only = [&](const char *allowed, auto &&answer) -> HttpResponse {
        if (request.method == allowed || (std::string_view(allowed) == "GET" && get))
            return answer();
        HttpResponse r = Problem(405, "use " + std::string(allowed) + " here");
        r.headers.emplace_back("Allow", allowed);
        return r;
    };
    for (std::size_t i = 0; i < kWebAssetCount; ++i)
        if (path == kWebAssets[i].path)
            return only("GET", [&] { return HttpResponse{200, kWebAssets[i].contentType, kWebAssets[i].body, {}}; });
    if (path == "/metrics")
        return only("GET", [&] { return MetricsText(); });
    if (path == "/api/terminals")
        return only("GET", [&] { return Terminals(request.query); });
    if (path == "/api/summary")
        return only("GET", [&] { return Summary(request.acceptLanguage); });
    if (path == "/api/products")
        return only("GET", [&] { return Products(request.query); });
    if (path == "/api/schedule")
        return only("GET", [&] { return ScheduleView(); });
    if (path == "/api/reports/not-found" || path == "/api/reports/top")
        return only("GET", [&] { return Report(path.ends_with("/top"), request.query); });
    constexpr std::string_view kPrefix = "/api/terminals/", kTest = "/test";
    if (path.starts_with(kPrefix) && path.ends_with(kTest) && path.size() > kPrefix.size() + kTest.size()) {
        const std::string address = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kTest.size());
        return only("POST", [&] { return SendTest(address, request); });
    }
    return Problem(404, "no such page");
}

HttpResponse WebApi::SendTest(const std::string &address, const HttpRequest &request) const
{
    {
        // Held from the limit check through the count, so parallel guesses cannot all pass before
        // one of them is counted. The block ends before the board and sendTest are called.
        std::lock_guard lock(tokenMutex_);
        if (!parts_.token)
            return Problem(403, "write actions are off: the configuration names no token_file");
        const auto now = parts_.clock ? parts_.clock() : std::chrono::steady_clock::now();
        // The minute runs from the first wrong token, not from a clock minute, and its end is
        // noticed by the next attempt. The refusals are then logged as one line, so a flood of
        // them does not fill the log.
        if (failures_.windowStart && now - *failures_.windowStart >= std::chrono::minutes(1)) {
            if (failures_.refused > 0)
                Log(LogLevel::Warning,
                    "HTTP: " + std::to_string(failures_.refused) + " token attempts refused after too many wrong ones");
            failures_ = {};
        }
        // Ten wrong tokens are checked and counted; from the eleventh attempt on, even the right
        // token gets 429 until the window ends. The count is one for all clients, and a correct
        // token does not reset it.
        if (failures_.count >= kFailuresPerMinute) {
            ++failures_.refused;
            HttpResponse r = Problem(429, "too many wrong tokens: try again in a minute");
            r.headers.emplace_back("Retry-After", "60");
            return r;
        }
        if (!TokenMatches(request.authorization)) {
            if (!failures_.windowStart)
                failures_.windowStart = now;
            ++failures_.count;
            Log(LogLevel::Warning, "HTTP: wrong or missing token for a test text from " + SafeText(request.peer) +
                                       " (" + std::to_string(failures_.count) + " this minute)");
            return Problem(403, "wrong or missing token");
        }
    }
    // The form is tested first, so the board is asked only about text that is an IPv4 address.
    if (!IsIpv4(address) || !parts_.board->Knows(address))
        return Problem(404, "no such terminal");
    parts_.sendTest(address);
    // 202 and "queued" say only that the text was handed over; whether the terminal showed it is
    // not known here.
    return Json(202, json{{"address", address}, {"queued", true}});
}

HttpResponse WebApi::Terminals(const std::string &query) const
{
    constexpr std::size_t kMaxLimit = 10000;
    const auto limit = QueryNumber(query, "limit", kMaxLimit);
    const auto offset = QueryNumber(query, "offset", 0);
    // A limit above the maximum is refused, not cut down, so a client never takes a shortened list
    // for the one it asked for. A limit of 0 is accepted.
    if (!limit || !offset || *limit > kMaxLimit)
        return Problem(400, "limit (at most 10000) and offset take whole numbers");
    // Every age and "answering" value below is measured against the snapshot's own time, so the
    // rows agree with each other.
    const TerminalBoard::Snapshot s = parts_.board->Take(*offset, *limit);
    json list = json::array();
    for (const TerminalInfo &t : s.terminals) {
        // Fields without a value yet are sent as null, not left out, so every row has the same
        // keys. A terminal never heard from has null times instead of the dates stored for it.
        json j{{"address", t.address},
               {"answering", t.Answering(s.now, s.silentAfter)},
               {"never_heard", t.NeverHeard()},
               {"heard_since_start", t.heardSinceStart},
               {"first_seen", t.NeverHeard() ? json(nullptr) : json(Iso(t.firstSeen))},
               {"last_datagram", t.NeverHeard() ? json(nullptr) : json(Iso(t.lastDatagram))},
               {"last_datagram_seconds_ago", t.NeverHeard() ? json(nullptr) : json(SecondsAgo(s.now, t.lastDatagram))},
               {"last_scan", Time(t.lastScan)},
               {"last_code", t.lastScan ? json(t.lastCode) : json(nullptr)},
               {"last_outcome", t.lastOutcome ? json(OutcomeName(*t.lastOutcome)) : json(nullptr)},
               {"scans", t.scans},
               {"proven", t.proven},
               {"last_answer_delivered", t.lastAnswerDelivered ? json(*t.lastAnswerDelivered) : json(nullptr)}};
        // "flags" carries the raw number and the booleans are its bits: flags of 5 gives true for
        // advertisements (1) and scanner_power (4), false for scanner_handling (2) and backlight
        // (8).
        if (t.statusAt) {
            j["status"] = {{"at", Iso(*t.statusAt)},
                           {"digit", t.status},
                           {"firmware", t.firmware},
                           {"flags", t.flags},
                           {"advertisements", (t.flags & 0x01) != 0},
                           {"scanner_handling", (t.flags & 0x02) != 0},
                           {"scanner_power", (t.flags & 0x04) != 0},
                           {"backlight", (t.flags & 0x08) != 0},
                           {"display_damaged", (t.flags & TerminalInfo::kDisplayDamaged) != 0},
                           {"low_battery", (t.flags & TerminalInfo::kLowBattery) != 0}};
        } else {
            j["status"] = nullptr;
        }
        j["last_error"] = t.lastErrorAt
                              ? json{{"at", Iso(*t.lastErrorAt)}, {"code", t.lastErrorCode}, {"text", t.lastError}}
                              : json(nullptr);
        list.push_back(std::move(j));
    }
    HttpResponse r = Json(200, list);
    // The body holds one page only; the header gives the snapshot's total so that a client can
    // page on.
    r.headers.emplace_back("X-Total-Count", std::to_string(s.total));
    return r;
}

HttpResponse WebApi::Report(bool top, const std::string &query) const
{
    constexpr std::size_t kMaxLimit = ScanReport::kMaxNotFound;
    const auto limit = QueryNumber(query, "limit", top ? 20 : 100);
    const std::string sinceText = QueryText(query, "since", top ? "1d" : "7d");
    const auto since = ParseSince(sinceText);
    if (!limit || *limit > kMaxLimit || !since)
        return Problem(400, "since takes Nd or Nh (such as 7d), limit a whole number up to 10000");
    if (!parts_.reports)
        return Problem(404, "no reports here");
    const auto now = parts_.wallClock ? parts_.wallClock() : std::chrono::system_clock::now();
    const std::int64_t from = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - *since;
    std::string error;
    std::unique_ptr<ScanReport> report = ScanReport::Open(*parts_.reports, false, error);
    if (!report)
        return Problem(503, "the reports cannot be read: " + error);
    auto at = [](std::int64_t seconds) { return Iso(SysTime(std::chrono::seconds(seconds))); };
    json rows = json::array();
    if (top) {
        auto found = report->Top(from, *limit, error);
        if (!found)
            return Problem(503, "the reports cannot be read: " + error);
        for (const TopRow &r : *found)
            rows.push_back({{"barcode", SafeText(r.barcode)}, {"name", r.name}, {"count", r.count}});
    } else {
        auto missing = report->NotFound(from, parts_.dropListed ? kMaxLimit : *limit, error);
        if (!missing)
            return Problem(503, "the reports cannot be read: " + error);
        if (parts_.dropListed && !parts_.dropListed(*missing, *limit, error))
            return Problem(503, "the price list cannot be read: " + error);
        for (const NotFoundRow &r : *missing)
            rows.push_back({{"code", SafeText(r.code)},
                            {"count", r.count},
                            {"first_seen", at(r.firstSeen)},
                            {"last_seen", at(r.lastSeen)},
                            {"terminal", SafeText(r.terminal)}});
    }
    return Json(200, json{{"since", sinceText}, {"from", at(from)}, {"rows", std::move(rows)}});
}

namespace {

// A query value as the browser encoded it ("%C5%BC" and "+"); nullopt when malformed.
std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const auto hex = [](char c) {
                return c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
            };
            const int high = hex(text[i + 1]), low = hex(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

HttpResponse WebApi::Products(const std::string &query) const
{
    if (!parts_.store)
        return Problem(404, "no price list here");
    const auto text = PercentDecoded(QueryText(query, "q", ""));
    std::string q = text.value_or("");
    while (!q.empty() && q.front() == ' ')
        q.erase(0, 1);
    while (!q.empty() && q.back() == ' ')
        q.pop_back();
    if (!text || q.empty() || q.size() > 100 || !IsCleanUtf8(q))
        return Problem(400, "q takes a code or a part of a name (UTF-8, up to 100 bytes)");
    std::string error;
    auto found = parts_.store->Search(q, error);
    if (!found)
        return Problem(503, "the price list cannot be read: " + error);
    return Json(200, *found);
}

HttpResponse WebApi::ScheduleView() const
{
    if (!parts_.store)
        return Problem(404, "no price list here");
    std::string error;
    auto schedule = parts_.store->Schedule(error);
    if (!schedule)
        return Problem(503, "the price list cannot be read: " + error);
    return Json(200, *schedule);
}

std::string PageLanguage(const std::string &configured, const std::string &acceptLanguage)
{
    if (!configured.empty())
        return configured;
    // "pl-PL,pl;q=0.9,en;q=0.8": each tag with its weight (1 when none).
    std::string best = "en";
    // Starting at 0 with a strict comparison means that a language with q=0 is never chosen and
    // that the earlier of two equal weights stays. "de,en;q=0.5,pl;q=0.7" skips de, takes en at
    // 0.5, then pl at 0.7.
    double bestWeight = 0;
    std::size_t pos = 0;
    while (pos < acceptLanguage.size()) {
        std::size_t end = acceptLanguage.find(',', pos);
        if (end == std::string::npos)
            end = acceptLanguage.size();
        std::string item = acceptLanguage.substr(pos, end - pos);
        pos = end + 1;
        double weight = 1;
        if (const auto semi = item.find(';'); semi != std::string::npos) {
            const auto q = item.find("q=", semi);
            if (q != std::string::npos) {
                char *stop = nullptr;
                // strtod gives 0 when no number follows "q=", so such a tag is passed over.
                weight = std::strtod(item.c_str() + q + 2, &stop);
            }
            item.resize(semi);
        }
        std::string tag;
        for (char c : item)
            if (c != ' ')
                tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the primary language counts: "en-gb" becomes "en". Without a hyphen find gives npos
        // and the whole tag stays.
        tag = tag.substr(0, tag.find('-'));
        if ((tag == "pl" || tag == "en") && weight > bestWeight) {
            best = tag;
            bestWeight = weight;
        }
    }
    return best;
}

HttpResponse WebApi::Summary(const std::string &acceptLanguage) const
{
    const TerminalBoard::Counts s = parts_.board->Count();
    json j{{"now", Iso(s.now)},
           {"day", s.day},
           {"scans_by_hour", s.scansByHour},
           {"terminals_seen", s.seen},
           {"terminals_answering", s.answering},
           {"terminals_proven", s.proven},
           {"terminals_never_heard", s.neverHeard},
           {"test_text", HasToken()},
           {"language", PageLanguage(parts_.language, acceptLanguage)}};
    // Calling an empty std::function would throw, so it is tested first. No callback and a
    // callback without a view both lead to a null "price_list_copy".
    std::optional<CopyView> copy = parts_.copy ? parts_.copy() : std::nullopt;
    if (copy) {
        json c{{"source", copy->source},
               {"refreshed_at", Time(copy->refreshedAt)},
               {"last_attempt", Time(copy->lastAttempt)},
               {"last_error", copy->lastError.empty() ? json(nullptr) : json(copy->lastError)},
               {"warn_after_seconds", copy->warnAge.count()},
               {"rows", copy->rows}};
        if (copy->refreshedAt) {
            // Both times come from the server, so the page need not trust the browser's clock.
            // With a warnAge of 3600 s, an age of 3600.5 is stale and exactly 3600 is not.
            const double age = SecondsAgo(s.now, *copy->refreshedAt);
            c["age_seconds"] = age;
            c["stale"] = age > static_cast<double>(copy->warnAge.count());
        } else {
            c["age_seconds"] = nullptr;
            // A copy that was never refreshed has no age to compare, yet it must still raise the
            // warning.
            c["stale"] = true;
        }
        j["price_list_copy"] = std::move(c);
    } else {
        j["price_list_copy"] = nullptr;
    }
    return Json(200, j);
}

HttpResponse WebApi::MetricsText() const
{
    const TerminalBoard::Counts s = parts_.board->Count();
    Metrics::Gauges g;
    g.terminalsSeen = s.seen;
    g.terminalsAnswering = s.answering;
    if (parts_.copy)
        if (std::optional<CopyView> copy = parts_.copy()) {
            // Left unset when there was no refresh yet, which Render turns into NaN.
            if (copy->refreshedAt)
                g.copyAgeSeconds = SecondsAgo(s.now, *copy->refreshedAt);
            g.copyLastRefreshOk = copy->lastError.empty();
        }
    return {200, "text/plain; version=0.0.4; charset=utf-8", parts_.metrics->Render(g), {}};
}

} // namespace velqserve
