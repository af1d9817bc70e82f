/*
 * Wraps one non-blocking IPv4 UDP socket whose descriptor has a single owner. Open() makes,
 * configures and binds it; after that Receive() reports which local address a datagram was sent
 * to, and Send() takes that address as its source, so a reply can come from the address the peer
 * wrote to. Both carry the address in an IP_PKTINFO control message. Addresses and ports are in
 * host byte order in the interface and are swapped only at the system calls.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace velqsim {

namespace {

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
constexpr std::size_t kMaxDatagram = 65536;

sockaddr_in SocketAddress(Ipv4 address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

} // namespace

std::optional<UdpSocket> UdpSocket::Open(Ipv4 bindAddress, std::uint16_t port, std::string &error)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Ownership starts before the first step that can fail, so each early return below closes the
    // descriptor through the destructor.
    UdpSocket s(fd);
    int on = 1;
    // Without this option recvmsg() delivers no destination address and Received::to would stay 0.
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        error = std::string("IP_PKTINFO: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Many terminals talking at once: a roomy receive buffer (the kernel caps it).
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in a = SocketAddress(bindAddress, port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        error = "bind " + FormatIpv4(bindAddress) + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (errno == EACCES)
            error += " (port below 1024: run as root or with CAP_NET_BIND_SERVICE)";
        return std::nullopt;
    }
    return s;
}

// Leaving -1 behind keeps the moved-from object's destructor from closing the descriptor a second
// time.
UdpSocket::UdpSocket(UdpSocket &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UdpSocket::~UdpSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<UdpSocket::Received> UdpSocket::Receive()
{
    Received r;
    r.bytes.resize(kMaxDatagram);
    sockaddr_in from{};
    iovec iov{r.bytes.data(), r.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    for (;;) {
        ssize_t n = ::recvmsg(fd_, &msg, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nothing waits; other errors are reported once and cleared, and the
            // caller polls again.
            return std::nullopt;
        }
        // An empty datagram gives n == 0 and is returned as a value with empty bytes; it is not
        // the same as nothing waiting.
        r.bytes.resize(static_cast<std::size_t>(n));
        break;
    }
    r.from = ntohl(from.sin_addr.s_addr);
    r.fromPort = ntohs(from.sin_port);
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            r.to = ntohl(info.ipi_addr.s_addr);
        }
    }
    return r;
}

bool UdpSocket::Send(Ipv4 from, Ipv4 to, std::uint16_t port, std::string_view bytes)
{
    sockaddr_in dest = SocketAddress(to, port);
    iovec iov{const_cast<char *>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
    msghdr msg{};
    msg.msg_name = &dest;
    msg.msg_namelen = sizeof dest;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts: with a 16-byte header and
    // the 12-byte in_pktinfo, 28 against a 32-byte buffer.
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(from); // the source address of the datagram
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    for (;;) {
        ssize_t n = ::sendmsg(fd_, &msg, 0);
        if (n >= 0)
            return true;
        // The socket does not block, so a full send buffer also ends here as false, and the
        // datagram is not kept for another try.
        if (errno != EINTR)
            return false;
    }
}

} // namespace velqsim
