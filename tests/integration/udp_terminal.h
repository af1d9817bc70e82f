// A terminal played by the test itself: a UDP socket bound to a terminal address and
// port 1001 in the terminals' namespace of the test network (VQ_NS_TERM), while the
// test process and the library live in the PC's namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testy {

class UdpTerminal {
public:
    // Bound to the address and port 1001, or another source port.
    explicit UdpTerminal(const std::string &address, std::uint16_t port = 1001);
    ~UdpTerminal();
    UdpTerminal(const UdpTerminal &) = delete;
    UdpTerminal &operator=(const UdpTerminal &) = delete;

    // To the PC (VQ_PC_ADDR), port 1001.
    void Send(const std::string &bytes);
    struct Datagram {
        std::string bytes;
        std::string from;
        std::uint16_t port;
    };
    // Waits at most timeout_ms for one datagram.
    std::optional<Datagram> Receive(int timeoutMs);

private:
    int fd_ = -1;
};

} // namespace testy
