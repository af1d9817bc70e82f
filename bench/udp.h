// A UDP socket on port 1001 that reads and writes datagrams in batches (recvmmsg,
// sendmmsg) and, for the terminals' side, knows the address each datagram was sent to
// and chooses the source address of each datagram it sends (IP_PKTINFO).
#pragma once

#include "udp_siec.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace bench {

class UdpSocket {
public:
    static constexpr int Batch = 64;
    static constexpr std::size_t MaxBytes = 4096;

    struct Received {
        in_addr source;
        in_addr destination; // the address the datagram was sent to (with packetInfo)
        std::string_view bytes;
    };

    // Binds 0.0.0.0:1001.  receiveTimeoutMs > 0 makes blocking reads return after it;
    // bufferBytes > 0 sets both socket buffers (forced, as root).  Exits on failure.
    UdpSocket(bool packetInfo, int receiveTimeoutMs, int bufferBytes);
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    int fd() const { return fd_; }

    // Reads up to Batch datagrams: blocking until the first (or the timeout) unless
    // dontWait.  Returns how many; the views stay valid until the next call.
    int ReceiveBatch(bool dontWait);
    const Received &At(int i) const { return received_[static_cast<std::size_t>(i)]; }

    // Queues one datagram; sent by Flush (or at once when the batch is full).
    // source.s_addr == 0 lets the kernel choose the source address.
    void Queue(in_addr source, in_addr destination, std::string_view bytes);
    int Pending() const { return pending_; }
    void Flush();

    // One datagram at once (sendto), from the address the kernel chooses.
    void SendOne(in_addr destination, std::string_view bytes);

private:
    using ControlBuffer = siec::SourceControl;

    int fd_ = -1;
    bool packetInfo_;
    std::array<Received, Batch> received_{};
    std::array<std::array<char, MaxBytes>, Batch> inBytes_{};
    std::array<sockaddr_in, Batch> inFrom_{};
    std::array<iovec, Batch> inIov_{};
    std::array<ControlBuffer, Batch> inControl_{};
    std::array<mmsghdr, Batch> inMessages_{};

    int pending_ = 0;
    std::array<std::array<char, 64>, Batch> outBytes_{};
    std::array<sockaddr_in, Batch> outTo_{};
    std::array<iovec, Batch> outIov_{};
    std::array<ControlBuffer, Batch> outControl_{};
    std::array<mmsghdr, Batch> outMessages_{};
};

} // namespace bench
