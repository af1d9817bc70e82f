// The HTTP endpoint's answers without sockets: unknown paths, methods, the token of the
// test text, what reaches the terminals, the /metrics text and the /api JSON.
#include "web_api.h"

#include <velquard.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
        return WebApi(std::move(parts));
    }
    static HttpRequest Get(std::string path) { return {"GET", std::move(path), {}, {}}; }
    static HttpRequest Post(std::string path, std::string authorization)
    {
        return {"POST", std::move(path), std::move(authorization), {}};
    }

    Metrics metrics_;
    TerminalBoard board_;
    std::vector<std::string> handed_;
    CopyView copy_;
};

TEST_F(Web, UnknownPathsAndMethods)
{
    const WebApi api = Api();
    for (const char *path : {"/nope", "/index.html", "/metrics/", "/api", "/api/terminals/", "/api/terminals/x",
                             "/api/terminals//test", "/../etc/passwd", ""})
        EXPECT_EQ(api.Handle(Get(path)).status, 404) << path;
    EXPECT_EQ(api.Handle({"DELETE", "/metrics", {}, {}}).status, 405);
    EXPECT_EQ(api.Handle(Post("/api/terminals", "Bearer " + kToken)).status, 405);
    EXPECT_EQ(api.Handle(Get("/api/terminals/198.18.0.10/test")).status, 405) << "a write action needs POST";
    EXPECT_EQ(api.Handle({"HEAD", "/", {}, {}}).status, 200);
    const HttpResponse page = api.Handle(Get("/"));
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_THAT(page.body, HasSubstr("<script src=\"/app.js\""));
    EXPECT_EQ(api.Handle(Get("/app.js")).status, 200);
    EXPECT_EQ(api.Handle(Get("/style.css")).status, 200);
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

} // namespace
} // namespace velqserve
