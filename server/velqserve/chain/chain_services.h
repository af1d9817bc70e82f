// What velqserve adds around its core for a chain's store: the copy of the central
// price list and its refreshes, the board of terminals with the metrics, and the HTTP
// endpoint with the web page.  RunServer owns one; its parts run on their own threads
// and reach the library's thread only through the handoff descriptor.
#pragma once

#include "config.h"
#include "copy_refresher.h"
#include "handoff.h"
#include "http_server.h"
#include "metrics.h"
#include "sessions.h"
#include "terminal_board.h"
#include "web_api.h"

#include <memory>
#include <optional>
#include <string>

namespace velqserve {

class ChainServices {
public:
    explicit ChainServices(const Config &config);
    ~ChainServices();

    // A central list's copy that was never filled gets its first refresh now, before
    // the server opens it (so the first scans find prices); logged either way.
    static void PrepareCopy(const Config &config);

    // Reads the token, starts the refreshes and the endpoint.  False with `error` for a
    // configuration that cannot work (an unreadable or too short token); an endpoint
    // that cannot listen is logged and the terminals are served without it.
    bool Start(std::string &error);

    TerminalBoard &Board() { return board_; }
    // SIGHUP: the token file read again (a token replaced without a restart).
    void ReloadToken();
    velqserve::Metrics &Metrics() { return metrics_; }
    // Readable when the HTTP side handed over work; then HandOver on the library's thread.
    int Descriptor() const { return tests_.Descriptor(); }
    void HandOver(Sessions &sessions, Sessions::Time now);

private:
    std::optional<CopyView> Copy() const;

    Config config_;
    velqserve::Metrics metrics_;
    TerminalBoard board_;
    Handoff<std::string> tests_{256};
    TerminalRequest testText_;
    std::unique_ptr<CopyRefresher> refresher_;
    std::unique_ptr<WebApi> api_;
    std::unique_ptr<HttpServer> http_;
};

// The token's file: [http] token_file, else the credential "token"; nullopt: none.
std::optional<std::filesystem::path> TokenFile(const Config &config);
// Reads a token file: its first line, at least 16 characters; nullopt with `error`.
std::optional<std::string> ReadToken(const std::filesystem::path &file, std::string &error);

} // namespace velqserve
