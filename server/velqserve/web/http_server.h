// The HTTP endpoint on civetweb: its own threads parse the requests, WebApi answers
// them.  Listens on the configured address only (127.0.0.1:9101 unless configured).
#pragma once

#include "web_api.h"

#include <memory>
#include <string>

struct mg_context;
struct mg_connection;

namespace velqserve {

class HttpServer {
public:
    // Nullptr with `error` when it cannot listen (the address is taken, say).
    static std::unique_ptr<HttpServer> Start(const std::string &host, int port, const WebApi &api, std::string &error);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

private:
    explicit HttpServer(const WebApi &api) : api_(api) {}
    static int BeginRequest(::mg_connection *conn);

    const WebApi &api_;
    mg_context *context_ = nullptr;
};

} // namespace velqserve
