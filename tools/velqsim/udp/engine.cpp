#include "engine.h"

#include <algorithm>

namespace velqsim {

namespace {
constexpr int kReadBatch = 256;
}

Engine::Engine(velqsim::Simulator &simulator, UdpSocket &socket, std::uint16_t pcPort)
    : simulator_(simulator), socket_(socket), pcPort_(pcPort), start_(std::chrono::steady_clock::now())
{
}

Millis Engine::Now() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool Engine::ReadSocket()
{
    for (int i = 0; i < kReadBatch; ++i) {
        auto datagram = socket_.Receive();
        if (!datagram)
            return false;
        simulator_.Receive(datagram->to, datagram->from, datagram->bytes, Now());
    }
    return true;
}

void Engine::Pump()
{
    Millis t = Now();
    simulator_.Advance(t);
    for (const Outgoing &d : simulator_.TakeDue(t)) {
        if (!socket_.Send(d.from, d.to, pcPort_, d.bytes))
            ++sendErrors_;
    }
}

int Engine::TimeoutMs()
{
    Millis deadline = simulator_.NextDeadline();
    if (deadline == kNever)
        return -1;
    return static_cast<int>(std::clamp<Millis>(deadline - Now(), 0, 60000));
}

} // namespace velqsim
