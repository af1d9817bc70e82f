// The central database's URL: what of it may be shown, and the connection settings
// that velqserve adds to it.
#pragma once

#include <string>
#include <vector>

namespace velqserve {

// The URL (or key=value connection string) with every password-like value hidden:
// the password of user:password@, and password, sslpassword (any key that ends in
// "password", percent-encoded or not) in the query or as key=value.  For logs and pages.
std::string RedactUrl(const std::string &url);

// Warnings about a URL's security, logged once at start: a TCP host whose sslmode is
// lowered below verify-full.
std::vector<std::string> CentralUrlWarnings(const std::string &url);

// Whether the URL reaches its server over TCP (a host name or address, not a socket
// folder): then sslmode=verify-full is the default.
bool CentralUsesTcp(const std::string &url);

} // namespace velqserve
