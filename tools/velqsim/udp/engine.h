// The simulator joined to its socket, shared by both front ends: received datagrams go
// into the simulator, due datagrams go out, and the notes wait for the front end.
#pragma once

#include "simulator.h"
#include "udp_socket.h"

#include <chrono>

namespace velqsim {

class Engine {
public:
    Engine(velqsim::Simulator &simulator, UdpSocket &socket, std::uint16_t pc_port);

    // Milliseconds since the engine was made.
    Millis now() const;
    // Reads what waits on the socket (a bounded number, so others get their turn);
    // true when it stopped before the socket was empty.
    bool read_socket();
    // Runs due timers and sends due datagrams.
    void pump();
    // Milliseconds until pump() has work (0: now), or -1 for never.
    int timeout_ms();
    std::vector<Note> take_notes() { return simulator_.take_notes(); }
    std::uint64_t send_errors() const { return send_errors_; }
    velqsim::Simulator &simulator() { return simulator_; }

private:
    velqsim::Simulator &simulator_;
    UdpSocket &socket_;
    std::uint16_t pc_port_;
    std::chrono::steady_clock::time_point start_;
    std::uint64_t send_errors_ = 0;
};

} // namespace velqsim
