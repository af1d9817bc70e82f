// Terminals played by the test: one UDP socket on 0.0.0.0:1001 in the terminals'
// namespace of the test network answers for every terminal address (replying from the
// address each request was sent to).  The terminals answer every request as the
// protocol says, scan barcodes and press keys on their own (retransmitting events that
// stay unacknowledged), and inject faults of their own: delay and reordering, junk
// before frames, frames split over two datagrams, lost answers, silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace faults {

struct PlayerOptions {
    int terminals = 20;
    double silent = 0;    // share of requests left without any answer
    double dropOut = 0;   // share of the terminals' datagrams lost (whole, before any split)
    double dropIn = 0;    // share of the PC's datagrams lost before the terminal reads them
    double dupOut = 0;    // share of the terminals' datagrams sent twice
    double junk = 0;      // share of datagrams with junk bytes (never 0x02) before the frame
    double split = 0;     // share of datagrams sent as two datagrams
    int delayMaxMs = 0;   // every datagram waits 0..delayMaxMs
    bool inOrder = false; // a terminal's datagrams keep their order (needed with splits)
    int eventMs = 500;    // mean time between a terminal's own events
    std::uint64_t seed = 1;
};

struct PlayerFigures {
    std::atomic<long> requests{0}, answers{0}, silent{0};
    std::atomic<long> barcodes{0}, keys{0}, reused{0}, eventDatagrams{0}, acked{0}, gaveUp{0};
    std::atomic<long> datagramsOut{0}, droppedOut{0}, droppedIn{0}, duplicated{0}, junk{0}, split{0};
};

// The address of terminal i (198.18.0.10 onwards) and back; -1 for no terminal.
std::string TerminalAddress(int i);
int TerminalIndex(const std::string &address, int terminals);

// Check values that make every text a terminal sends recognisable: whatever reaches
// the host must carry a valid one.
int Check(int terminal, int number);

class Player {
public:
    Player(const PlayerOptions &options, const std::string &terminalNamespace, const std::string &pcAddress);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    void StopEvents() { events_ = false; }
    PlayerFigures figures;

private:
    void Run();

    PlayerOptions options_;
    std::string pc_;
    int fd_ = -1;
    std::atomic<bool> events_{true};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace faults
