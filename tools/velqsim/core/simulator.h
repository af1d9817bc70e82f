// Many terminals behind one network endpoint: routes received datagrams to the
// terminal they were sent to, passes everything through the fault settings, keeps the
// datagrams that wait for their send time, and runs the terminals' timers. Pure: the
// front end feeds it datagrams, user actions and the time, and sends what comes due.
#pragma once

#include "faults.h"
#include "terminal.h"

#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

namespace velqsim {

struct SimulatorConfig {
    std::vector<Ipv4> terminals;
    TerminalConfig terminal;
    FaultSettings faults;
    std::uint64_t seed = 1;
};

struct Counters {
    std::uint64_t received = 0; // datagrams for a simulated terminal
    std::uint64_t stray = 0;    // datagrams for an address nobody simulates
    std::uint64_t sent = 0;     // datagrams handed out by TakeDue()
};

class Simulator {
public:
    explicit Simulator(SimulatorConfig config);
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    void Receive(Ipv4 to, Ipv4 from, std::string_view bytes, Millis now);
    bool Scan(Ipv4 terminal, std::string_view code, Millis now);
    bool Press(Ipv4 terminal, char key, Millis now);
    // Runs every terminal timer that is due.
    void Advance(Millis now);
    // Datagrams whose send time has come, oldest first.
    std::vector<Outgoing> TakeDue(Millis now);
    std::vector<Note> TakeNotes();
    // The earliest time at which Advance() or TakeDue() has work; kNever if none.
    Millis NextDeadline();

    void SetFaults(const FaultSettings &faults);
    const FaultSettings &Faults() const { return faults_; }
    void SetDisplayDamaged(Ipv4 terminal, bool on);
    void SetLowBattery(Ipv4 terminal, bool on);

    Terminal *Find(Ipv4 address);
    const std::vector<Terminal> &Terminals() const { return terminals_; }
    const velqsim::Counters &Counters() const { return counters_; }
    std::uint64_t Seed() const { return seed_; }

private:
    struct Timer {
        Millis at;
        std::size_t index;
        bool operator>(const Timer &other) const { return at > other.at; }
    };
    struct Pending {
        Millis due;
        std::uint64_t order; // keeps datagrams with the same time in order
        Outgoing datagram;
        bool operator>(const Pending &other) const { return due != other.due ? due > other.due : order > other.order; }
    };

    // Sends the terminal's output through the faults and re-arms its timer.
    void Settle(std::size_t index, Output &out, Millis now);
    void NoteOther(Ipv4 terminal, std::string line);
    void Arm(std::size_t index);

    std::unique_ptr<const TerminalConfig> terminalConfig_; // the terminals point at it
    std::vector<Terminal> terminals_;
    std::unordered_map<Ipv4, std::size_t> index_;
    FaultSettings faults_;
    std::uint64_t seed_;
    Random random_;
    // One live timer entry per terminal: the one whose time equals armed_[index]; the
    // others are stale and skipped.
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::vector<Millis> armed_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
    std::uint64_t order_ = 0;
    std::vector<Note> notes_;
    std::vector<Scheduled> scratch_;
    velqsim::Counters counters_;
};

} // namespace velqsim
