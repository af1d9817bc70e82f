/*
 * Starts a civetweb server and turns each request it parses into an HttpRequest for
 * WebApi::Handle, then writes the HttpResponse back. Start passes the new HttpServer as civetweb's
 * user data, and BeginRequest takes it from there to reach the api. Handle runs on civetweb's four
 * worker threads, so several calls can overlap. The server keeps only a reference to the WebApi,
 * which must therefore outlive it.
 */
#include "http_server.h"

#include "log.h"

#include <civetweb.h>

#include <exception>
#include <mutex>

namespace velqserve {

namespace {

void Send(struct mg_connection *conn, const HttpResponse &r, bool head)
{
    mg_response_header_start(conn, r.status);
    mg_response_header_add(conn, "Content-Type", r.contentType.c_str(), -1);
    // The length is that of the full body even for HEAD, so the client learns what a GET would
    // carry.
    mg_response_header_add(conn, "Content-Length", std::to_string(r.body.size()).c_str(), -1);
    mg_response_header_add(conn, "Cache-Control", "no-store", -1);
    mg_response_header_add(conn, "X-Content-Type-Options", "nosniff", -1);
    // The page loads its own script and style and talks to this endpoint only.
    mg_response_header_add(conn, "Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                           "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
                           -1);
    for (const auto &[name, value] : r.headers)
        mg_response_header_add(conn, name.c_str(), value.c_str(), -1);
    mg_response_header_send(conn);
    if (!head && !r.body.empty())
        mg_write(conn, r.body.data(), r.body.size());
}

} // namespace

int HttpServer::BeginRequest(struct mg_connection *conn)
{
    const mg_request_info *info = mg_get_request_info(conn);
    auto *self = static_cast<HttpServer *>(info->user_data);
    HttpResponse response;
    // civetweb is C code, so no exception may leave this callback. The client gets a plain 500,
    // while the exception's text goes to the log only.
    try {
        HttpRequest request;
        // civetweb may leave these pointers null, and a std::string must not be built from null.
        request.method = info->request_method ? info->request_method : "";
        request.path = info->local_uri ? info->local_uri : "";
        request.query = info->query_string ? info->query_string : "";
        if (const char *auth = mg_get_header(conn, "Authorization"))
            request.authorization = auth;
        if (const char *host = mg_get_header(conn, "Host"))
            request.host = host;
        if (const char *language = mg_get_header(conn, "Accept-Language"))
            request.acceptLanguage = language;
        request.peer = info->remote_addr;
        response = self->api_.Handle(request);
    } catch (const std::exception &e) {
        Log(LogLevel::Error, std::string("HTTP request: ") + e.what());
        response = {500, "text/plain; charset=utf-8", "internal error\n", {}};
    }
    Send(conn, response, info->request_method && std::string_view(info->request_method) == "HEAD");
    // A non-zero return tells civetweb that the request has been answered, so it adds no reply of
    // its own.
    return response.status;
}

std::unique_ptr<HttpServer> HttpServer::Start(const std::string &host, int port, const WebApi &api, std::string &error)
{
    static std::once_flag init;
    // The library's setup is global to the process, so a second Start must not repeat it.
    std::call_once(init, [] { mg_init_library(0); });
    std::unique_ptr<HttpServer> server(new HttpServer(api));
    const std::string ports = host + ":" + std::to_string(port);
    const char *options[] = {"listening_ports", ports.c_str(),       "num_threads", "4",    "request_timeout_ms",
                             "10000",           "enable_keep_alive", "no",          nullptr};
    mg_callbacks callbacks{};
    callbacks.begin_request = &HttpServer::BeginRequest;
    // civetweb's own error pages (a request it cannot parse, 413) carry our headers too.
    callbacks.http_error = [](struct mg_connection *conn, int status, const char *message) {
        const std::string text = std::string(message ? message : "error") + "\n";
        Send(conn, {status, "text/plain; charset=utf-8", text, {}}, false);
        return 0;
    };
    callbacks.log_message = [](const struct mg_connection *, const char *message) {
        Log(LogLevel::Debug, std::string("HTTP: ") + message);
        // Non-zero marks the message as handled, which keeps civetweb from writing it to a log of
        // its own.
        return 1;
    };
    mg_init_data initData{&callbacks, server.get(), options};
    unsigned code = 0;
    char text[256] = {};
    mg_error_data errorData{&code, text, sizeof text};
    // Requests may arrive before context_ is assigned here; BeginRequest reads only api_, which
    // the constructor has set.
    server->context_ = mg_start2(&initData, &errorData);
    if (!server->context_) {
        error = "the HTTP endpoint cannot listen on " + ports + ": " + (text[0] ? text : "unknown error");
        return nullptr;
    }
    return server;
}

HttpServer::~HttpServer()
{
    // context_ is null when Start failed. Otherwise mg_stop waits for the worker threads, so none
    // of them uses this object after it is gone.
    if (context_)
        mg_stop(context_);
}

} // namespace velqserve
