// The HTTP endpoint's answers without sockets: unknown paths, methods, the token of the
// test text, what reaches the terminals, the /metrics text and the /api JSON.
#include "log.h"
#include "price_store.h"
#include "scan_report.h"
#include "temp_dir.h"
#include "web_api.h"
#include "csv_import.h"
#include "temp_dir.h"

#include <sstream>

#include <velquard.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <sstream>

namespace velqserve {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kToken = "s3cret-token-0123456789";

class Web : public ::testing::Test {
protected:
    Web() : metrics_(true), board_(&metrics_, 130s) {}
    WebApi Api(std::optional<std::string> token = kToken, bool withCopy = false)
    {
        WebApi::Parts parts;
        parts.board = &board_;
        parts.metrics = &metrics_;
        parts.token = std::move(token);
        parts.sendTest = [this](const std::string &address) { handed_.push_back(address); };
        if (withCopy)
            parts.copy = [this] { return copy_; };
        parts.listenHost = listen_;
        parts.clock = [this] { return clock_; };
        parts.reports = reports_;
        parts.language = language_;
        parts.wallClock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kWallNow)); };
        parts.store = store_;
        return WebApi(std::move(parts));
    }
    static HttpRequest From(std::string host, HttpRequest r)
    {
        r.host = std::move(host);
        return r;
    }
    static HttpRequest Get(std::string path)
    {
        HttpRequest r;
        r.method = "GET";
        const auto q = path.find('?');
        if (q != std::string::npos) {
            r.query = path.substr(q + 1);
            path.resize(q);
        }
        r.path = std::move(path);
        return r;
    }
    static HttpRequest Post(std::string path, std::string authorization)
    {
        HttpRequest r;
        r.method = "POST";
        r.path = std::move(path);
        r.authorization = std::move(authorization);
        return r;
    }

    Metrics metrics_;
    TerminalBoard board_;
    std::vector<std::string> handed_;
    CopyView copy_;
    std::string listen_ = "127.0.0.1";
    std::chrono::steady_clock::time_point clock_{};
    std::optional<std::filesystem::path> reports_;
    std::string language_;
    std::shared_ptr<const StoreView> store_;
    static constexpr std::int64_t kWallNow = 1'800'000'000;
};

TEST_F(Web, UnknownPathsAndMethods)
{
    const WebApi api = Api();
    for (const char *path : {"/nope", "/index.html", "/metrics/", "/api", "/api/terminals/", "/api/terminals/x",
                             "/api/terminals//test", "/../etc/passwd", ""})
        EXPECT_EQ(api.Handle(Get(path)).status, 404) << path;
    EXPECT_EQ(api.Handle({"DELETE", "/metrics", {}, {}, {}, {}, {}}).status, 405);
    EXPECT_EQ(api.Handle(Post("/api/terminals", "Bearer " + kToken)).status, 405);
    EXPECT_EQ(api.Handle(Get("/api/terminals/198.18.0.10/test")).status, 405) << "a write action needs POST";
    EXPECT_EQ(api.Handle({"HEAD", "/", {}, {}, {}, {}, {}}).status, 200);
    const HttpResponse page = api.Handle(Get("/"));
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_THAT(page.body, HasSubstr("<script src=\"/app.js\""));
    EXPECT_EQ(api.Handle(Get("/app.js")).status, 200);
    EXPECT_EQ(api.Handle(Get("/style.css")).status, 200);
}

TEST_F(Web, ProductSearchByCodeOrNameDecodedAndBounded)
{
    EXPECT_EQ(Api().Handle(Get("/api/products?q=kawa")).status, 404) << "no price list";
    test::TempDir dir;
    {
        auto opened = PriceStore::OpenFile(dir / "prices.db", PriceStore::Open::Create, false);
        ASSERT_TRUE(opened.store) << opened.error;
        std::istringstream in("barcode,name,price\n4006381333931,Kawa ziarnista,20\n96385074,Chleb 100%,4\n"
                              "5901234123457,Żurek,5\n");
        ASSERT_TRUE(ImportCsv(in, *opened.store, {}).changed);
    }
    store_ = std::make_shared<StoreView>(dir / "prices.db", DisplaySettings{}, WeighedRules::Default());
    const WebApi api = Api();
    auto barcodes = [&](const std::string &query) {
        const HttpResponse r = api.Handle(Get("/api/products?q=" + query));
        std::vector<std::string> found;
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        const Json answer = r.status == 200 ? Json::parse(r.body) : Json::object();
        for (const Json &p : answer.value("results", Json::array()))
            found.push_back(p["barcode"]);
        return found;
    };
    EXPECT_EQ(barcodes("4006381333931"), std::vector<std::string>{"4006381333931"}) << "a code";
    EXPECT_EQ(barcodes("ziar"), std::vector<std::string>{"4006381333931"}) << "part of a name";
    EXPECT_EQ(barcodes("%C5%BBurek"), std::vector<std::string>{"5901234123457"}) << "percent-encoded UTF-8";
    EXPECT_EQ(barcodes("100%25"), std::vector<std::string>{"96385074"}) << "% matched as itself";
    EXPECT_TRUE(barcodes("%25").size() == 1u) << "not every name";
    EXPECT_TRUE(barcodes("_").empty()) << "_ is no wildcard";
    const HttpResponse shown = api.Handle(Get("/api/products?q=4006381333931"));
    const Json first = Json::parse(shown.body)["results"][0];
    EXPECT_EQ(first["screens"][0]["line1"], "Kawa ziarnista");
    EXPECT_EQ(first["schedule"].size(), 1u);
    for (const char *bad : {"", "+", "%", "%zz", "%C5", "%00"})
        EXPECT_EQ(api.Handle(Get(std::string("/api/products?q=") + bad)).status, 400) << bad;
    EXPECT_EQ(api.Handle(Get("/api/products?q=" + std::string(101, 'a'))).status, 400);
    EXPECT_EQ(api.Handle(Get("/api/schedule")).status, 200);
}

TEST_F(Web, TestTextNeedsTheTokenAndAKnownTerminal)
{
    board_.Datagram("198.18.0.10");
    const std::string path = "/api/terminals/198.18.0.10/test";
    struct Case {
        const char *what;
        std::optional<std::string> configured;
        std::string authorization;
        int status;
    } cases[] = {
        {"no token configured", std::nullopt, "Bearer " + kToken, 403},
        {"no header", kToken, "", 403},
        {"wrong token", kToken, "Bearer s3cret-token-0123456788", 403},
        {"a prefix of the token", kToken, "Bearer s3cret-token", 403},
        {"the token and more", kToken, "Bearer " + kToken + "x", 403},
        {"empty bearer", kToken, "Bearer ", 403},
        {"not a bearer", kToken, "Basic " + kToken, 403},
        {"right token", kToken, "Bearer " + kToken, 202},
        {"scheme in lower case", kToken, "bearer " + kToken, 202},
        {"scheme in capitals", kToken, "BEARER " + kToken, 202},
    };
    for (const Case &c : cases) {
        handed_.clear();
        const HttpResponse r = Api(c.configured).Handle(Post(path, c.authorization));
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(handed_.size(), c.status == 202 ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(handed_, std::vector<std::string>{"198.18.0.10"});

    // Only an address the board knows reaches the terminal side, and only as that address.
    handed_.clear();
    const WebApi api = Api();
    for (const char *other :
         {"198.18.0.11", "198.18.0.10x", "198.018.0.10", "198.18.0.10;reboot", "localhost", "198.18.0.10/..", "%2e%2e"})
        EXPECT_EQ(api.Handle(Post("/api/terminals/" + std::string(other) + "/test", "Bearer " + kToken)).status, 404)
            << other;
    EXPECT_TRUE(handed_.empty());
}

TEST_F(Web, AHostHeaderMustNameTheEndpoint)
{
    struct Case {
        const char *listen, *host;
        int status;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1:9101", 200},     {"127.0.0.1", "localhost:9101", 200},
        {"127.0.0.1", "LOCALHOST", 200},          {"127.0.0.1", "", 200}, // HTTP/1.0: no browser
        {"127.0.0.1", "evil.example:9101", 421},  {"127.0.0.1", "127.0.0.1.evil.example", 421},
        {"127.0.0.1", "192.168.1.5:9101", 421},   {"127.0.0.1", "[::1]:9101", 421},
        {"192.168.1.5", "192.168.1.5:9101", 200}, {"192.168.1.5", "shop.example:9101", 421},
        {"0.0.0.0", "192.168.1.5:9101", 200},     {"0.0.0.0", "shop.example", 421},
    };
    for (const Case &c : cases) {
        listen_ = c.listen;
        EXPECT_EQ(Api().Handle(From(c.host, Get("/api/summary"))).status, c.status) << c.listen << " " << c.host;
    }
}

TEST_F(Web, WrongTokensAreLoggedAndSlowedDown)
{
    std::vector<std::string> log;
    SetLogSink([&](LogLevel, std::string_view line) { log.emplace_back(line); });
    board_.Datagram("198.18.0.10");
    const std::string path = "/api/terminals/198.18.0.10/test";
    const WebApi api = Api();
    HttpRequest wrong = Post(path, "Bearer not-the-token-at-all");
    wrong.peer = "192.0.2.66";
    for (unsigned i = 0; i < WebApi::kFailuresPerMinute; ++i)
        EXPECT_EQ(api.Handle(wrong).status, 403);
    EXPECT_EQ(api.Handle(wrong).status, 429);
    const HttpResponse refused = api.Handle(Post(path, "Bearer " + kToken));
    EXPECT_EQ(refused.status, 429) << "past the limit even the right token waits";
    EXPECT_THAT(refused.headers, ::testing::Contains(std::pair<std::string, std::string>{"Retry-After", "60"}));
    clock_ += 60s;
    EXPECT_EQ(api.Handle(Post(path, "Bearer " + kToken)).status, 202);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) {
                                return l.find("wrong or missing token for a test text from 192.0.2.66") !=
                                       std::string::npos;
                            }),
              static_cast<long>(WebApi::kFailuresPerMinute));
    EXPECT_THAT(log, ::testing::Contains(::testing::HasSubstr("2 token attempts refused")));
    SetLogSink({});
}

TEST_F(Web, TerminalsAPageAtATime)
{
    for (const char *a : {"198.18.0.10", "198.18.0.9", "198.18.1.1", "198.18.0.100", "10.0.0.1"})
        board_.Datagram(a);
    const WebApi api = Api();
    const HttpResponse page = api.Handle(Get("/api/terminals?limit=2&offset=1"));
    ASSERT_EQ(page.status, 200) << page.body;
    const auto list = nlohmann::json::parse(page.body);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["address"], "198.18.0.9");
    EXPECT_EQ(list[1]["address"], "198.18.0.10");
    EXPECT_THAT(page.headers, ::testing::Contains(std::pair<std::string, std::string>{"X-Total-Count", "5"}));
    EXPECT_EQ(nlohmann::json::parse(api.Handle(Get("/api/terminals?offset=4")).body).size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(api.Handle(Get("/api/terminals?offset=99")).body).size(), 0u);
    for (const char *bad : {"limit=x", "limit=", "offset=-1", "limit=10001", "limit=99999999999"})
        EXPECT_EQ(api.Handle(Get(std::string("/api/terminals?") + bad)).status, 400) << bad;
    // The counts without a copy of the board.
    const TerminalBoard::Counts counts = board_.Count();
    EXPECT_EQ(counts.seen, 5u);
    EXPECT_EQ(counts.answering, 5u);
    EXPECT_EQ(counts.proven, 0u);
    board_.Proven("10.0.0.1");
    board_.Dropped("198.18.1.1", SessionObserver::Drop::Bound);
    EXPECT_EQ(board_.Count().seen, 4u);
    EXPECT_EQ(board_.Count().proven, 1u);
}

TEST_F(Web, MetricsInPrometheusTextFormat)
{
    board_.Datagram("198.18.0.10");
    board_.Scanned("198.18.0.10", "5901234100007");
    metrics_.lookupSeconds->Observe(0.0003);
    copy_.refreshedAt = std::chrono::system_clock::now() - 90s;
    const HttpResponse r = Api(kToken, true).Handle(Get("/metrics"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/plain; version=0.0.4; charset=utf-8");
    // Every line a comment (# HELP / # TYPE) or "name{labels} value".
    const std::regex sample(R"(^[a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? ([-+0-9.eE]+|[-+]?Inf|NaN)$)");
    std::istringstream lines(r.body);
    std::map<std::string, std::string> samples;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# HELP ") || line.starts_with("# TYPE "))
            continue;
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
        samples[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    }
    EXPECT_EQ(samples["velqserve_scans_total"], "1");
    EXPECT_EQ(samples["velqserve_terminals_seen"], "1");
    EXPECT_EQ(samples["velqserve_terminals_answering"], "1");
    EXPECT_EQ(samples["velqserve_lookup_duration_seconds_bucket{le=\"0.0005\"}"], "1");
    EXPECT_EQ(samples["velqserve_lookup_duration_seconds_bucket{le=\"0.00025\"}"], "0");
    EXPECT_EQ(samples["velqserve_lookup_duration_seconds_count"], "1");
    for (const char *name :
         {"velqserve_lookups_total{outcome=\"found\"}", "velqserve_lookups_total{outcome=\"not_found\"}",
          "velqserve_lookups_total{outcome=\"invalid_code\"}", "velqserve_requests_acknowledged_total",
          "velqserve_request_timeouts_total", "velqserve_busy_retries_total"})
        EXPECT_EQ(samples.count(name), 1u) << name;
    EXPECT_NEAR(std::stod(samples["velqserve_price_list_copy_age_seconds"]), 90, 5);
    EXPECT_THAT(r.body, HasSubstr("# TYPE velqserve_lookup_duration_seconds histogram"));
    // A server with its own list shows no copy age.
    Metrics local(false);
    TerminalBoard localBoard(&local, 130s);
    WebApi::Parts parts;
    parts.board = &localBoard;
    parts.metrics = &local;
    EXPECT_THAT(WebApi(parts).Handle(Get("/metrics")).body,
                ::testing::Not(HasSubstr("velqserve_price_list_copy_age_seconds")));
}

TEST_F(Web, TerminalsAndSummaryJson)
{
    board_.Datagram("198.18.0.11");
    board_.Status("198.18.0.11", 0, 0x30, "VQ 3.10");
    board_.Scanned("198.18.0.10", std::string("59\xff\xfe", 4)); // not UTF-8 from the network
    const WebApi api = Api(std::nullopt, true);
    const HttpResponse r = api.Handle(Get("/api/terminals"));
    EXPECT_EQ(r.contentType, "application/json");
    const Json list = Json::parse(r.body);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["address"], "198.18.0.10");
    EXPECT_TRUE(list[0]["status"].is_null());
    EXPECT_TRUE(list[0]["last_code"].is_string());
    EXPECT_EQ(list[1]["status"]["firmware"], "VQ 3.10");
    EXPECT_EQ(list[1]["status"]["display_damaged"], true);
    EXPECT_EQ(list[1]["status"]["low_battery"], true);
    EXPECT_EQ(list[1]["status"]["backlight"], false);
    EXPECT_EQ(list[1]["answering"], true);
    EXPECT_TRUE(list[1]["last_scan"].is_null());
    for (const char *key : {"last_datagram", "first_seen", "last_error", "scans", "last_outcome"})
        EXPECT_TRUE(list[1].contains(key)) << key;

    const Json summary = Json::parse(api.Handle(Get("/api/summary")).body);
    EXPECT_EQ(summary["scans_by_hour"].size(), 24u);
    EXPECT_EQ(summary["terminals_seen"], 2);
    EXPECT_EQ(summary["test_text"], false);
    EXPECT_TRUE(summary["price_list_copy"]["age_seconds"].is_null()) << "never refreshed";
    EXPECT_EQ(summary["price_list_copy"]["stale"], true);
}

TEST(PageLanguage, ConfiguredElseTheBrowsersFirstOfPolishAndEnglish)
{
    const struct {
        const char *configured, *accept, *language;
    } cases[] = {
        {"pl", "en-US,en;q=0.9", "pl"},
        {"en", "pl-PL,pl;q=0.9", "en"},
        {"", "pl-PL,pl;q=0.9,en-US;q=0.8,en;q=0.7", "pl"},
        {"", "en-GB,en;q=0.9,pl;q=0.8", "en"},
        {"", "de-DE,de;q=0.9,pl;q=0.5,en;q=0.4", "pl"},
        {"", "en;q=0.3, PL;q=0.6", "pl"},
        {"", "de-DE", "en"},
        {"", "", "en"},
        {"", "pl;q=0", "en"}, // q=0: not wanted
    };
    for (const auto &c : cases)
        EXPECT_EQ(PageLanguage(c.configured, c.accept), c.language) << c.configured << " / " << c.accept;
}

TEST_F(Web, SummaryNamesThePagesLanguage)
{
    HttpRequest r = Get("/api/summary");
    r.acceptLanguage = "pl-PL,pl;q=0.9";
    EXPECT_EQ(Json::parse(Api().Handle(r).body)["language"], "pl");
    language_ = "en";
    EXPECT_EQ(Json::parse(Api().Handle(r).body)["language"], "en");
}

TEST_F(Web, ReportsAsJson)
{
    test::TempDir dir;
    const auto db = dir / "velqserve.db";
    ASSERT_TRUE(PriceStore::OpenFile(db, PriceStore::Open::Create, false).store);
    std::string error;
    auto report = ScanReport::Open(db, true, error);
    ASSERT_TRUE(report) << error;
    ASSERT_TRUE(report->Record({{std::string("59\x1b[0m", 6), "198.18.0.7", "", false, kWallNow - 3600},
                                {"590", "198.18.0.7", "", false, kWallNow - 8 * 86400},
                                {"111", "198.18.0.7", "Mleko", true, kWallNow - 60},
                                {"111", "198.18.0.7", "Mleko", true, kWallNow - 60}},
                               kWallNow, error))
        << error;
    reports_ = db;
    const WebApi api = Api();
    const HttpResponse missing = api.Handle(Get("/api/reports/not-found"));
    ASSERT_EQ(missing.status, 200) << missing.body;
    const Json m = Json::parse(missing.body);
    EXPECT_EQ(m["since"], "7d");
    ASSERT_EQ(m["rows"].size(), 1u); // the code of 8 days ago is outside the week
    EXPECT_EQ(m["rows"][0]["code"], "59\\x1B[0m");
    EXPECT_EQ(m["rows"][0]["count"], 1);
    EXPECT_EQ(m["rows"][0]["terminal"], "198.18.0.7");
    EXPECT_EQ(m["rows"][0]["last_seen"], "2027-01-15T07:00:00Z");
    EXPECT_EQ(Json::parse(api.Handle(Get("/api/reports/not-found?since=30d")).body)["rows"].size(), 2u);
    const Json top = Json::parse(api.Handle(Get("/api/reports/top?since=1d")).body);
    ASSERT_EQ(top["rows"].size(), 1u);
    EXPECT_EQ(top["rows"][0], (Json{{"barcode", "111"}, {"name", "Mleko"}, {"count", 2}}));
    for (const char *bad : {"/api/reports/top?since=7", "/api/reports/top?since=1w", "/api/reports/not-found?limit=x",
                            "/api/reports/not-found?limit=10001"})
        EXPECT_EQ(api.Handle(Get(bad)).status, 400) << bad;
    EXPECT_EQ(api.Handle(Post("/api/reports/top", "")).status, 405);
    reports_.reset();
    EXPECT_EQ(Api().Handle(Get("/api/reports/top")).status, 404);
}

} // namespace
} // namespace velqserve
