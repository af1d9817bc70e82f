// What the HTTP endpoint answers, without sockets (http_server.cpp puts it on civetweb):
//   GET  /                               the web page of the store's terminals (and its
//        /app.js, /style.css)            script and style; no outside downloads)
//   GET  /metrics                        Prometheus text
//   GET  /api/terminals[?limit=N&offset=M] JSON: the terminals heard from, by address
//   GET  /api/summary                    JSON: today's scans per hour, the price list copy
//   POST /api/terminals/ADDRESS/test     the configured test text to that terminal; needs
//                                        "Authorization: Bearer TOKEN" (403 otherwise)
// Anything else is 404 (405 for a known path with another method).  Nothing of a request
// reaches a terminal: the test text is the configured one, the address one the board knows.
#pragma once

#include "metrics.h"
#include "terminal_board.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqserve {

struct HttpRequest {
    std::string method, path;  // path without the query
    std::string authorization; // the Authorization header, or empty
    std::string query;         // after the '?', or empty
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
    };
    explicit WebApi(Parts parts) : parts_(std::move(parts)) {}

    HttpResponse Handle(const HttpRequest &request) const;

private:
    HttpResponse Terminals(const std::string &query) const;
    HttpResponse Summary() const;
    HttpResponse MetricsText() const;
    HttpResponse SendTest(const std::string &address, const HttpRequest &request) const;
    bool TokenMatches(const std::string &authorization) const;

    Parts parts_;
};

// The embedded files of the web page (web/ in the sources).
struct WebAsset {
    const char *path, *contentType, *body;
};
extern const WebAsset kWebAssets[];
extern const std::size_t kWebAssetCount;

} // namespace velqserve
