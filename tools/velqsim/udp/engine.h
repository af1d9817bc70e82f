// The simulator joined to its socket, shared by both front ends: received datagrams go
// into the simulator, due datagrams go out, and the notes wait for the front end.
#pragma once

#include "simulator.h"
#include "udp_socket.h"

#include <chrono>

namespace velqsim {

class Engine {
public:
    Engine(velqsim::Simulator &simulator, UdpSocket &socket, std::uint16_t pcPort);

    // Milliseconds since the engine was made.
    Millis Now() const;
    // Reads what waits on the socket (a bounded number, so others get their turn);
    // true when it stopped before the socket was empty.
    bool ReadSocket();
    // Runs due timers and sends due datagrams.
    void Pump();
    // Milliseconds until Pump() has work (0: now), or -1 for never.
    int TimeoutMs();
    std::vector<Note> TakeNotes() { return simulator_.TakeNotes(); }
    std::uint64_t SendErrors() const { return sendErrors_; }
    velqsim::Simulator &Simulator() { return simulator_; }

private:
    velqsim::Simulator &simulator_;
    UdpSocket &socket_;
    std::uint16_t pcPort_;
    std::chrono::steady_clock::time_point start_;
    std::uint64_t sendErrors_ = 0;
};

} // namespace velqsim
