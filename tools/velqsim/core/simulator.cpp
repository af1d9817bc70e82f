#include "simulator.h"

#include <algorithm>
#include <utility>

namespace velqsim {

Simulator::Simulator(SimulatorConfig config)
    : terminal_config_(std::make_unique<TerminalConfig>(std::move(config.terminal))), faults_(config.faults),
      seed_(config.seed), random_(config.seed)
{
    terminals_.reserve(config.terminals.size());
    for (Ipv4 address : config.terminals) {
        if (index_.emplace(address, terminals_.size()).second) {
            terminals_.emplace_back(address, *terminal_config_);
            terminals_.back().set_silent(faults_.silent);
        }
    }
    armed_.assign(terminals_.size(), kNever);
    for (std::size_t i = 0; i < terminals_.size(); ++i)
        arm(i);
}

void Simulator::arm(std::size_t index)
{
    Millis at = terminals_[index].deadline();
    if (at == armed_[index])
        return;
    armed_[index] = at;
    if (at != kNever)
        timers_.push(Timer{at, index});
}

Terminal *Simulator::find(Ipv4 address)
{
    auto it = index_.find(address);
    return it == index_.end() ? nullptr : &terminals_[it->second];
}

void Simulator::note_other(Ipv4 terminal, std::string line)
{
    notes_.push_back(Note{terminal, NoteType::Other, {}, std::move(line)});
}

void Simulator::settle(std::size_t index, Output &out, Millis now)
{
    for (auto &n : out.notes)
        notes_.push_back(std::move(n));
    for (const auto &datagram : out.datagrams) {
        scratch_.clear();
        apply_outgoing_faults(faults_, random_, datagram, now, scratch_, notes_);
        for (auto &s : scratch_)
            pending_.push(Pending{s.due, order_++, std::move(s.datagram)});
    }
    arm(index);
}

void Simulator::receive(Ipv4 to, Ipv4 from, std::string_view bytes, Millis now)
{
    auto it = index_.find(to);
    if (it == index_.end()) {
        ++counters_.stray;
        return;
    }
    ++counters_.received;
    if (random_.chance(faults_.drop_in)) {
        note_other(to,
                   "fault " + terminals_[it->second].address_text() + " drop-in bytes=" + std::to_string(bytes.size()));
        return;
    }
    Output out;
    terminals_[it->second].receive(bytes, from, now, out);
    settle(it->second, out, now);
}

bool Simulator::scan(Ipv4 terminal, std::string_view code, Millis now)
{
    auto it = index_.find(terminal);
    if (it == index_.end())
        return false;
    Output out;
    bool ok = terminals_[it->second].scan(code, now, out);
    settle(it->second, out, now);
    return ok;
}

bool Simulator::press(Ipv4 terminal, char key, Millis now)
{
    auto it = index_.find(terminal);
    if (it == index_.end())
        return false;
    Output out;
    bool ok = terminals_[it->second].press(key, now, out);
    settle(it->second, out, now);
    return ok;
}

void Simulator::advance(Millis now)
{
    while (!timers_.empty() && timers_.top().at <= now) {
        Timer timer = timers_.top();
        timers_.pop();
        if (timer.at != armed_[timer.index])
            continue; // stale
        armed_[timer.index] = kNever;
        // The deadline may have moved later since it was armed; an early tick does nothing.
        Output out;
        terminals_[timer.index].tick(now, out);
        settle(timer.index, out, now);
    }
}

std::vector<Outgoing> Simulator::take_due(Millis now)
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

std::vector<Note> Simulator::take_notes() { return std::exchange(notes_, {}); }

Millis Simulator::next_deadline()
{
    while (!timers_.empty() && timers_.top().at != armed_[timers_.top().index])
        timers_.pop();
    Millis d = timers_.empty() ? kNever : timers_.top().at;
    if (!pending_.empty())
        d = std::min(d, pending_.top().due);
    return d;
}

void Simulator::set_faults(const FaultSettings &faults)
{
    faults_ = faults;
    for (auto &t : terminals_)
        t.set_silent(faults.silent);
}

void Simulator::set_display_damaged(Ipv4 terminal, bool on)
{
    if (Terminal *t = find(terminal))
        t->set_display_damaged(on);
}

void Simulator::set_low_battery(Ipv4 terminal, bool on)
{
    if (Terminal *t = find(terminal))
        t->set_low_battery(on);
}

} // namespace velqsim
