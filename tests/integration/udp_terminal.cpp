/*
 * Plays the terminal's end over one UDP socket, opened in the namespace that VQ_NS_TERM names. The
 * constructor opens it, Send and Receive share it, and the destructor closes it. A missing
 * variable throws.
 */
#include "udp_terminal.h"

#include "udp_siec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testy {

namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set: run through tests/siec/siec.sh run");
    return value;
}

} // namespace

UdpTerminal::UdpTerminal(const std::string &address, std::uint16_t port)
    : fd_(siec::OpenUdpIn(Env("VQ_NS_TERM"), {address, port}))
{
}

UdpTerminal::~UdpTerminal() { ::close(fd_); }

void UdpTerminal::Send(const std::string &bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1001);
    to.sin_addr.s_addr = ::inet_addr(Env("VQ_PC_ADDR").c_str());
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

std::optional<UdpTerminal::Datagram> UdpTerminal::Receive(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    // A poll error gives no datagram, just as a timeout does.
    if (::poll(&p, 1, timeoutMs) != 1)
        return std::nullopt;
    char buffer[8192];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // A datagram over 8192 bytes is cut to the buffer, while an empty one gives n = 0 and still
    // counts as received.
    const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (n < 0)
        return std::nullopt;
    return Datagram{std::string(buffer, static_cast<std::size_t>(n)), ::inet_ntoa(from.sin_addr), ntohs(from.sin_port)};
}

} // namespace testy
