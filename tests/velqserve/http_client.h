// A small HTTP client (civetweb's) for velqserve's endpoint, for the chain tests.
#pragma once

#include <civetweb.h>

#include <string>
#include <string_view>
#include <vector>

namespace velqserve::test {

struct HttpReply {
    int status = 0; // 0: no connection
    std::string body, contentType, error;
};

// One request to host:port; `headers` are whole lines without their CRLF.
inline HttpReply Http(const std::string &method, const std::string &host, int port, const std::string &path,
                      const std::vector<std::string> &headers = {})
{
    static const bool initialised = (mg_init_library(0), true);
    (void)initialised;
    HttpReply reply;
    char error[256] = {};
    mg_connection *conn = mg_connect_client(host.c_str(), port, 0, error, sizeof error);
    if (!conn) {
        reply.error = error;
        return reply;
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    for (const std::string &h : headers)
        request += h + "\r\n";
    if (method == "POST")
        request += "Content-Length: 0\r\n";
    request += "\r\n";
    mg_write(conn, request.data(), request.size());
    if (mg_get_response(conn, error, sizeof error, 5000) < 0) {
        reply.error = error;
        mg_close_connection(conn);
        return reply;
    }
    const mg_response_info *info = mg_get_response_info(conn);
    reply.status = info->status_code;
    for (int i = 0; i < info->num_headers; ++i)
        if (std::string_view(info->http_headers[i].name) == "Content-Type")
            reply.contentType = info->http_headers[i].value;
    char buffer[8192];
    for (int n; (n = mg_read(conn, buffer, sizeof buffer)) > 0;)
        reply.body.append(buffer, static_cast<std::size_t>(n));
    mg_close_connection(conn);
    return reply;
}

} // namespace velqserve::test
