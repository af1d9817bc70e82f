// The simulator's one network endpoint: a UDP socket bound to the terminals' port that
// learns the address each datagram was sent to (IP_PKTINFO) and sends from any local
// address, so that one socket answers for every simulated terminal.
#pragma once

#include "address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velqsim {

class UdpSocket {
public:
    struct Received {
        Ipv4 from = 0;
        std::uint16_t fromPort = 0;
        Ipv4 to = 0; // the destination address of the datagram
        std::string bytes;
    };

    // Binds `bind`:`port` (non-blocking); on failure an empty optional and `error`.
    static std::optional<UdpSocket> Open(Ipv4 bind, std::uint16_t port, std::string &error);

    UdpSocket(UdpSocket &&other) noexcept;
    UdpSocket &operator=(UdpSocket &&other) noexcept;
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
    ~UdpSocket();

    int Fd() const { return fd_; }
    // The next waiting datagram, or nothing when none waits.
    std::optional<Received> Receive();
    // Sends `bytes` from local address `from` to `to`:`port`; false when the kernel refused.
    bool Send(Ipv4 from, Ipv4 to, std::uint16_t port, std::string_view bytes);

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace velqsim
