// UDP sockets for the programs that play terminals in the test network (tests and
// benchmarks): a socket created inside a network namespace (it stays there, whichever
// namespace the program itself is in), and the IP_PKTINFO control data with which one
// socket on 0.0.0.0 answers for many terminal addresses: the address each datagram was
// sent to, and the source address of each datagram it sends.
//
// velqsim has its own sockets: it is a program people install and run, and carries no
// test code.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>

namespace siec {

// Runs `work` on a thread of its own that has entered the named namespace
// (/run/netns/NAME): only that thread switches, and what it creates (sockets) stays in
// the namespace.  Throws std::runtime_error when the namespace cannot be entered.
void InNamespace(const std::string &ns, const std::function<void()> &work);

struct UdpOptions {
    std::string address = "0.0.0.0"; // bound address
    std::uint16_t port = 1001;
    bool nonBlocking = false;
    bool packetInfo = false;   // IP_PKTINFO on received datagrams (see Destination)
    int bufferBytes = 0;       // > 0: both socket buffers
    bool forceBuffers = false; // past the system's limits (root)
};

// A bound UDP socket in this namespace, or (OpenUdpIn) in the named one.  Throws
// std::runtime_error naming what failed.
int OpenUdp(const UdpOptions &options);
int OpenUdpIn(const std::string &ns, const UdpOptions &options);

// Control data that makes sendmsg send from a chosen local address.
struct SourceControl {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(in_pktinfo))];
};
void SetSource(msghdr &message, SourceControl &control, in_addr source);

// The address a received datagram was sent to (its IP_PKTINFO), or 0.0.0.0 when the
// message carries none.
in_addr Destination(msghdr &message);

} // namespace siec
