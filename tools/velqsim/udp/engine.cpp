#include "engine.h"

#include <algorithm>

namespace velqsim {

namespace {
constexpr int kReadBatch = 256;
}

Engine::Engine(velqsim::Simulator &simulator, UdpSocket &socket, std::uint16_t pc_port)
    : simulator_(simulator), socket_(socket), pc_port_(pc_port), start_(std::chrono::steady_clock::now())
{
}

Millis Engine::now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool Engine::read_socket()
{
    for (int i = 0; i < kReadBatch; ++i) {
        auto datagram = socket_.receive();
        if (!datagram)
            return false;
        simulator_.receive(datagram->to, datagram->from, datagram->bytes, now());
    }
    return true;
}

void Engine::pump()
{
    Millis t = now();
    simulator_.advance(t);
    for (const Outgoing &d : simulator_.take_due(t)) {
        if (!socket_.send(d.from, d.to, pc_port_, d.bytes))
            ++send_errors_;
    }
}

int Engine::timeout_ms()
{
    Millis deadline = simulator_.next_deadline();
    if (deadline == kNever)
        return -1;
    return static_cast<int>(std::clamp<Millis>(deadline - now(), 0, 60000));
}

} // namespace velqsim
