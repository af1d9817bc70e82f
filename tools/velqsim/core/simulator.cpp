/*
 * Moves datagrams and time between a set of terminals and a caller that supplies the clock.
 * Receive, Scan, Press and the ticks from Advance each let one terminal fill an Output, which
 * Settle turns into notes, datagrams queued by due time and a rearmed timer. A caller can wait
 * until NextDeadline, then call Advance before TakeDue, so that datagrams a tick makes due at once
 * leave in the same round.
 */
#include "simulator.h"

#include <algorithm>
#include <utility>

namespace velqsim {

Simulator::Simulator(SimulatorConfig config)
    : terminalConfig_(std::make_unique<TerminalConfig>(std::move(config.terminal))), faults_(config.faults),
      seed_(config.seed), random_(config.seed)
{
    terminals_.reserve(config.terminals.size());
    for (Ipv4 address : config.terminals) {
        // The index is the position the terminal is about to get. A repeated address makes emplace
        // report false and is skipped.
        if (index_.emplace(address, terminals_.size()).second) {
            terminals_.emplace_back(address, *terminalConfig_);
            terminals_.back().SetSilent(faults_.silent);
        }
    }
    armed_.assign(terminals_.size(), kNever);
    for (std::size_t i = 0; i < terminals_.size(); ++i)
        Arm(i);
}

// Old heap entries stay when a deadline changes; `armed_` holds the one time that counts. If a
// deadline moves from 500 to 300, 300 is pushed and the 500 entry is later skipped.
void Simulator::Arm(std::size_t index)
{
    Millis at = terminals_[index].Deadline();
    if (at == armed_[index])
        return;
    armed_[index] = at;
    if (at != kNever)
        timers_.push(Timer{at, index});
}

Terminal *Simulator::Find(Ipv4 address)
{
    auto it = index_.find(address);
    return it == index_.end() ? nullptr : &terminals_[it->second];
}

void Simulator::NoteOther(Ipv4 terminal, std::string line)
{
    notes_.push_back(Note{terminal, NoteType::Other, {}, std::move(line)});
}

void Simulator::Settle(std::size_t index, Output &out, Millis now)
{
    for (auto &n : out.notes)
        notes_.push_back(std::move(n));
    for (const auto &datagram : out.datagrams) {
        scratch_.clear();
        ApplyOutgoingFaults(faults_, random_, datagram, now, scratch_, notes_);
        for (auto &s : scratch_)
            pending_.push(Pending{s.due, order_++, std::move(s.datagram)});
    }
    Arm(index);
}

void Simulator::Receive(Ipv4 to, Ipv4 from, std::string_view bytes, Millis now)
{
    auto it = index_.find(to);
    if (it == index_.end()) {
        // Strays are not counted as received, while a datagram dropped by the fault below is.
        ++counters_.stray;
        return;
    }
    ++counters_.received;
    if (random_.Chance(faults_.dropIn)) {
        NoteOther(to,
                  "fault " + terminals_[it->second].AddressText() + " drop-in bytes=" + std::to_string(bytes.size()));
        return;
    }
    Output out;
    terminals_[it->second].Receive(bytes, from, now, out);
    Settle(it->second, out, now);
}

bool Simulator::Scan(Ipv4 terminal, std::string_view code, Millis now)
{
    auto it = index_.find(terminal);
    if (it == index_.end())
        return false;
    Output out;
    bool ok = terminals_[it->second].Scan(code, now, out);
    Settle(it->second, out, now);
    return ok;
}

bool Simulator::Press(Ipv4 terminal, char key, Millis now)
{
    auto it = index_.find(terminal);
    if (it == index_.end())
        return false;
    Output out;
    bool ok = terminals_[it->second].Press(key, now, out);
    Settle(it->second, out, now);
    return ok;
}

void Simulator::Advance(Millis now)
{
    while (!timers_.empty() && timers_.top().at <= now) {
        Timer timer = timers_.top();
        timers_.pop();
        if (timer.at != armed_[timer.index])
            continue; // stale
        // Cleared before the tick so that Arm sees a change and pushes a new timer even if the
        // deadline is still the same; the old entry has already left the heap.
        armed_[timer.index] = kNever;
        // The deadline may have moved later since it was armed; an early tick does nothing.
        Output out;
        terminals_[timer.index].Tick(now, out);
        Settle(timer.index, out, now);
    }
}

std::vector<Outgoing> Simulator::TakeDue(Millis now)
{
    std::vector<Outgoing> due;
    while (!pending_.empty() && pending_.top().due <= now) {
        // priority_queue::top is const; the element is popped right after the copy.
        due.push_back(pending_.top().datagram);
        pending_.pop();
    }
    counters_.sent += due.size();
    return due;
}

std::vector<Note> Simulator::TakeNotes() { return std::exchange(notes_, {}); }

Millis Simulator::NextDeadline()
{
    // Stale entries must go first, or the result could name a time that no terminal waits for.
    while (!timers_.empty() && timers_.top().at != armed_[timers_.top().index])
        timers_.pop();
    Millis d = timers_.empty() ? kNever : timers_.top().at;
    if (!pending_.empty())
        d = std::min(d, pending_.top().due);
    return d;
}

void Simulator::SetFaults(const FaultSettings &faults)
{
    // Datagrams already queued keep their due times; new settings affect only later ones.
    faults_ = faults;
    for (auto &t : terminals_)
        t.SetSilent(faults.silent);
}

void Simulator::SetDisplayDamaged(Ipv4 terminal, bool on)
{
    if (Terminal *t = Find(terminal))
        t->SetDisplayDamaged(on);
}

void Simulator::SetLowBattery(Ipv4 terminal, bool on)
{
    if (Terminal *t = Find(terminal))
        t->SetLowBattery(on);
}

} // namespace velqsim
