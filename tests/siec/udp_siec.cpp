/*
 * Opens bound IPv4 UDP sockets, if wanted from a short-lived thread that has switched network
 * namespace, and writes and reads IP_PKTINFO control data. OpenUdpIn passes OpenUdp to InNamespace
 * and returns a descriptor that the caller must close. A socket opened with packetInfo delivers
 * the data Destination looks for; SetSource fills in the header before sendmsg. A socket that
 * cannot be opened or bound ends in std::runtime_error with the errno text.
 */
#include "udp_siec.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace siec {

void InNamespace(const std::string &ns, const std::function<void()> &work)
{
    std::string error;
    std::exception_ptr failure;
    // setns switches the calling thread alone, so the caller keeps its namespace. The join makes
    // the captures by reference valid for the thread's whole life.
    std::thread([&] {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNET) != 0) {
            error = "cannot enter the network namespace " + ns + ": " + std::strerror(errno);
            if (nsFd >= 0)
                ::close(nsFd);
            return;
        }
        ::close(nsFd);
        try {
            work();
        } catch (...) {
            // An exception that left the thread's function would end the program through
            // std::terminate, so it is carried over the join and rethrown to the caller.
            failure = std::current_exception();
        }
    }).join();
    if (!error.empty())
        throw std::runtime_error(error);
    if (failure)
        std::rethrow_exception(failure);
}

int OpenUdp(const UdpOptions &options)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (options.nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        throw std::runtime_error(std::string("UDP socket: ") + std::strerror(errno));
    const auto fail = [fd](const std::string &what) {
        // The text is taken before close, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error(what + ": " + reason);
    };
    const int on = 1;
    if (options.packetInfo && ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        fail("IP_PKTINFO");
    if (options.bufferBytes > 0) {
        const int receive = options.forceBuffers ? SO_RCVBUFFORCE : SO_RCVBUF;
        const int send = options.forceBuffers ? SO_SNDBUFFORCE : SO_SNDBUF;
        ::setsockopt(fd, SOL_SOCKET, receive, &options.bufferBytes, sizeof options.bufferBytes);
        ::setsockopt(fd, SOL_SOCKET, send, &options.bufferBytes, sizeof options.bufferBytes);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    if (::inet_pton(AF_INET, options.address.c_str(), &local.sin_addr) != 1) {
        // inet_pton returns 0 for a malformed address without setting errno, so fail would
        // otherwise report a stale reason.
        errno = EINVAL;
        fail("address " + options.address);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        fail("bind " + options.address + ":" + std::to_string(options.port));
    return fd;
}

int OpenUdpIn(const std::string &ns, const UdpOptions &options)
{
    int fd = -1;
    InNamespace(ns, [&] { fd = OpenUdp(options); });
    return fd;
}

void SetSource(msghdr &message, SourceControl &control, in_addr source)
{
    std::memset(control.bytes, 0, sizeof control.bytes);
    // The header points into `control`, which must therefore outlive the sendmsg call.
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst is the source address on sending; the interface index stays 0, which leaves the
    // interface to routing.
    info.ipi_spec_dst = source;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
}

in_addr Destination(msghdr &message)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return info.ipi_addr;
        }
    }
    return in_addr{};
}

} // namespace siec
