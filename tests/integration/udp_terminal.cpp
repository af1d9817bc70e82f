#include "udp_terminal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testy {

namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set: run through tests/siec/siec.sh run");
    return value;
}

// A socket created inside another network namespace stays there; only the creating
// thread switches namespace, so it is a thread of its own.
int SocketInNamespace(const std::string &ns, const std::string &address, std::uint16_t port)
{
    int result = -1;
    std::string error;
    std::thread([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
            error = "cannot enter " + ns;
            if (nsFd >= 0)
                ::close(nsFd);
            return;
        }
        ::close(nsFd);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = ::inet_addr(address.c_str());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            error = "cannot bind " + address + ":" + std::to_string(port);
            if (fd >= 0)
                ::close(fd);
            return;
        }
        result = fd;
    }).join();
    if (result < 0)
        throw std::runtime_error(error);
    return result;
}

} // namespace

UdpTerminal::UdpTerminal(const std::string &address, std::uint16_t port)
    : fd_(SocketInNamespace(Env("VQ_NS_TERM"), address, port))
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

std::optional<UdpTerminal::Datagram> UdpTerminal::Receive(int timeout_ms)
{
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1)
        return std::nullopt;
    char buffer[8192];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    if (n < 0)
        return std::nullopt;
    return Datagram{std::string(buffer, static_cast<std::size_t>(n)), ::inet_ntoa(from.sin_addr),
                    ntohs(from.sin_port)};
}

} // namespace testy
