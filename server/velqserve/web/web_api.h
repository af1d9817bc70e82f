// What the HTTP endpoint answers, without sockets (http_server.cpp puts it on civetweb):
//   GET  /                               the web page of the store's terminals (and its
//        /app.js, /style.css)            script and style; no outside downloads)
//   GET  /metrics                        Prometheus text
//   GET  /api/terminals[?limit=N&offset=M] JSON: the terminals heard from, by address
//   GET  /api/summary                    JSON: today's scans per hour, the price list copy
//   GET  /api/products?q=TEXT            JSON: the products of a code or of a part of a name:
//                                        what a terminal shows now and their schedule
//   GET  /api/schedule                   JSON: today's and tomorrow's changes, the promotions
//                                        without a 30-day figure
//   POST /api/terminals/ADDRESS/test     the configured test text to that terminal; needs
//                                        "Authorization: Bearer TOKEN" (403 otherwise)
// Anything else is 404 (405 for a known path with another method).  Nothing of a request
// reaches a terminal: the test text is the configured one, the address one the board knows.
#pragma once

#include "metrics.h"
#include "scan_report.h"
#include "store_view.h"
#include "terminal_board.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velqserve {

struct HttpRequest {
    std::string method, path;   // path without the query
    std::string authorization;  // the Authorization header, or empty
    std::string query;          // after the '?', or empty
    std::string host;           // the Host header, or empty
    std::string peer;           // the client's address (for the log)
    std::string acceptLanguage; // the Accept-Language header, or empty
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The price list copy as the page shows it.
struct CopyView {
    std::string source; // the central database, password hidden
    std::optional<std::chrono::system_clock::time_point> refreshedAt, lastAttempt;
    std::string lastError; // of the latest refresh; empty when it succeeded
    std::chrono::seconds warnAge{};
    std::int64_t rows = 0;
};

class WebApi {
public:
    struct Parts {
        TerminalBoard *board = nullptr;
        Metrics *metrics = nullptr;
        std::function<std::optional<CopyView>()> copy; // empty: the list is a local file
        std::optional<std::string> token;              // none: no write action at all
        // Hands a test text for this known terminal to the library's thread.
        std::function<void(const std::string &address)> sendTest;
        // The address the endpoint listens on: a Host header must name it (or localhost),
        // so that a page of another site cannot reach it through DNS rebinding.
        std::string listenHost = "127.0.0.1";
        std::function<std::chrono::steady_clock::time_point()> clock; // empty: the steady clock
        // The store manager's reports: their file (ReportsFileFor the list; none: no reports),
        // the page's language ("pl", "en"; empty: the browser's) and the wall clock.
        std::optional<std::filesystem::path> reports;
        // Leaves out of the not-found rows (at most N) the codes the list holds by now;
        // false with an error when the list cannot be read.  Empty: every row stays.
        std::function<bool(std::vector<NotFoundRow> &, std::size_t, std::string &)> dropListed;
        std::string language;
        std::function<std::chrono::system_clock::time_point()> wallClock; // empty: the system clock
        std::shared_ptr<const StoreView> store; // the product search and the schedule; none: 404
    };
    explicit WebApi(Parts parts) : parts_(std::move(parts)) {}

    HttpResponse Handle(const HttpRequest &request) const;
    // The token read again (SIGHUP); none: write actions off.
    void SetToken(std::optional<std::string> token);

    // Failed token attempts: past kFailuresPerMinute in a minute every token attempt is
    // answered 429 until the minute is over (a guess costs a minute per ten).
    static constexpr unsigned kFailuresPerMinute = 10;

private:
    HttpResponse Terminals(const std::string &query) const;
    HttpResponse Summary(const std::string &acceptLanguage) const;
    HttpResponse MetricsText() const;
    HttpResponse Report(bool top, const std::string &query) const;
    HttpResponse Products(const std::string &query) const;
    HttpResponse ScheduleView() const;
    HttpResponse SendTest(const std::string &address, const HttpRequest &request) const;
    bool TokenMatches(const std::string &authorization) const;
    bool HostAllowed(const std::string &host) const;
    bool HasToken() const;

    Parts parts_;
    mutable std::mutex tokenMutex_; // the token and the failures, from civetweb's threads
    struct Failures {
        std::optional<std::chrono::steady_clock::time_point> windowStart;
        unsigned count = 0;
        std::uint64_t refused = 0; // answered 429 since the last log line
    };
    mutable Failures failures_;
};

// The web page's language: the configured one, else the first of pl and en in the
// browser's Accept-Language by its weights, else English.
std::string PageLanguage(const std::string &configured, const std::string &acceptLanguage);

// The embedded files of the web page (web/ in the sources).
struct WebAsset {
    const char *path, *contentType, *body;
};
extern const WebAsset kWebAssets[];
extern const std::size_t kWebAssetCount;

} // namespace velqserve
