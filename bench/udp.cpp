/*
 * Moves UDP datagrams in batches through preallocated slots, where one index ties together the
 * bytes, address, iovec and message header of a datagram. The constructor opens the socket and
 * points each iovec at its buffer. ReceiveBatch fills the receive slots and exposes them as views,
 * which the next call overwrites. Queue fills the send slots and Flush hands them to the kernel,
 * while SendOne bypasses the queue. The destructor only closes the socket, so datagrams still
 * queued need a Flush before it.
 */
#include "udp.h"

#include "common.h"
#include "udp_siec.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

UdpSocket::UdpSocket(bool packetInfo, int receiveTimeoutMs, int bufferBytes) : packetInfo_(packetInfo)
{
    try {
        fd_ = siec::OpenUdp({.port = Port, .packetInfo = packetInfo, .bufferBytes = bufferBytes, .forceBuffers = true});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(2);
    }
    if (receiveTimeoutMs > 0) {
        // Whole seconds and the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
        timeval timeout{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    for (int i = 0; i < Batch; ++i) {
        const auto k = static_cast<std::size_t>(i);
        inIov_[k] = {inBytes_[k].data(), MaxBytes};
        outIov_[k] = {outBytes_[k].data(), 0};
    }
}

UdpSocket::~UdpSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int UdpSocket::ReceiveBatch(bool dontWait)
{
    // The headers are rebuilt before each call because recvmmsg overwrites the name and control
    // lengths with what it received.
    for (int i = 0; i < Batch; ++i) {
        const auto k = static_cast<std::size_t>(i);
        msghdr &header = inMessages_[k].msg_hdr;
        header = {};
        header.msg_name = &inFrom_[k];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &inIov_[k];
        header.msg_iovlen = 1;
        if (packetInfo_) {
            header.msg_control = inControl_[k].bytes;
            header.msg_controllen = sizeof inControl_[k].bytes;
        }
    }
    int n;
    do {
        // MSG_WAITFORONE blocks for the first datagram only, then takes what is already there. A
        // signal restarts the read unless a stop was requested.
        n = ::recvmmsg(fd_, inMessages_.data(), Batch, dontWait ? MSG_DONTWAIT : MSG_WAITFORONE, nullptr);
    } while (n < 0 && errno == EINTR && !StopRequested());
    if (n <= 0)
        return 0;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        Received &r = received_[k];
        r.source = inFrom_[k].sin_addr;
        r.destination = packetInfo_ ? siec::Destination(inMessages_[k].msg_hdr) : in_addr{};
        r.bytes = std::string_view(inBytes_[k].data(), std::min<std::size_t>(inMessages_[k].msg_len, MaxBytes));
    }
    return n;
}

void UdpSocket::Queue(in_addr source, in_addr destination, std::string_view bytes)
{
    const auto k = static_cast<std::size_t>(pending_);
    // A send slot holds 64 bytes; a longer datagram is cut to that size.
    const std::size_t size = std::min(bytes.size(), outBytes_[k].size());
    std::memcpy(outBytes_[k].data(), bytes.data(), size);
    outIov_[k].iov_len = size;
    outTo_[k] = {};
    outTo_[k].sin_family = AF_INET;
    outTo_[k].sin_port = htons(Port);
    outTo_[k].sin_addr = destination;
    msghdr &header = outMessages_[k].msg_hdr;
    header = {};
    header.msg_name = &outTo_[k];
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_iov = &outIov_[k];
    header.msg_iovlen = 1;
    if (source.s_addr != 0)
        siec::SetSource(header, outControl_[k], source);
    if (++pending_ == Batch)
        Flush();
}

void UdpSocket::Flush()
{
    int done = 0;
    while (done < pending_) {
        const int n = ::sendmmsg(fd_, outMessages_.data() + done, static_cast<unsigned>(pending_ - done), 0);
        // sendmmsg fails only when its first message fails, so the refused one is at index done.
        // With 5 pending and the third refused: 2 are sent, the next call fails, done becomes 3
        // and the last 2 follow.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A refused datagram (full queue) is dropped like a lost one: skip it.
            ++done;
            continue;
        }
        done += n;
    }
    pending_ = 0;
}

void UdpSocket::SendOne(in_addr destination, std::string_view bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Port);
    to.sin_addr = destination;
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

} // namespace bench
