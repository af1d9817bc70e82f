/*
 * Takes many terminals through the same list of requests. Pump sends: it moves settled terminals
 * to their next request and starts new ones within the limits. The On... callbacks take the
 * library's answers; a fitting reply or acknowledgement only marks the terminal as ready for the
 * next Pump, while an error finishes it at once. Finished results wait in finishedAhead_, keyed by
 * target index, until Emit can hand them out in order.
 */
#include "scheduler.h"

#include "targets.h"

#include <cmath>
#include <utility>

namespace velq {

const char *OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok:
        return "ok";
    case Outcome::Timeout:
        return "timeout";
    case Outcome::Busy:
        return "busy";
    case Outcome::Invalid:
        return "invalid";
    case Outcome::Failed:
        break;
    }
    return "failed";
}

Scheduler::Scheduler(Library &library, std::vector<std::uint32_t> addresses, std::vector<Request> steps,
                     Options options, std::function<void(const TerminalResult &)> onResult,
                     std::function<Clock::time_point()> now)
    : library_(library), addresses_(std::move(addresses)), steps_(std::move(steps)), options_(options),
      onResult_(std::move(onResult)), now_(std::move(now))
{
    // With a limit of 0 no terminal would ever start, and Done would stay false.
    if (options_.parallel == 0)
        options_.parallel = 1;
}

std::optional<Scheduler::Clock::time_point> Scheduler::NextStart() const
{
    // No time is given when waiting would not help: there is no pacing, nothing is left to start,
    // all places are taken, or the first Pump has not run.
    if (options_.rate <= 0 || started_ >= addresses_.size() || active_.size() >= options_.parallel || !firstStart_)
        return std::nullopt;
    // At a rate of 20 with 5 terminals started, the next is due 250 ms after the first.
    const auto offset = std::chrono::duration<double>(static_cast<double>(started_) / options_.rate);
    return *firstStart_ + std::chrono::duration_cast<Clock::duration>(offset);
}

void Scheduler::Pump()
{
    // Terminals whose request was settled go on first: they already hold their place.
    std::vector<std::string> ready;
    // The loop works on its own list, so ready_ can take new entries while requests are being
    // sent; those wait for the next Pump.
    ready.swap(ready_);
    for (const std::string &address : ready) {
        auto it = active_.find(address);
        if (it == active_.end())
            continue;
        // The step moves on only here, not when the request settles. Finishing a terminal in this
        // loop frees its place for the one below.
        if (++it->second.step == steps_.size())
            Finish(address, Outcome::Ok, {});
        else
            SendStep(address);
    }

    const auto now = now_();
    if (!firstStart_)
        firstStart_ = now;
    while (started_ < addresses_.size() && active_.size() < options_.parallel) {
        if (options_.rate > 0) {
            // The number of starts allowed follows from the time since the first. At a rate of 2
            // after 0.9 s, due is 1.8: terminals 0 and 1 may go, and terminal 2 waits. A late Pump
            // catches up by starting several at once.
            const double due = std::chrono::duration<double>(now - *firstStart_).count() * options_.rate;
            if (static_cast<double>(started_) > due)
                break;
        }
        const std::size_t index = started_++;
        std::string address = FormatAddress(addresses_[index]);
        // With no requests to send, the terminal counts as Ok straight away. It never enters
        // active_, so Finish cannot be used for it.
        if (steps_.empty()) {
            TerminalResult result;
            result.address = address;
            finishedAhead_.emplace(index, std::move(result));
            ++finished_;
            Emit();
            continue;
        }
        // The entry must exist before SendStep, which looks it up, as do callbacks that arrive
        // during the send. Entries are keyed by address, so an address must not be active twice.
        Active &active = active_[address];
        active.index = index;
        active.result.address = address;
        SendStep(address);
    }
}

void Scheduler::SendStep(const std::string &address)
{
    Active &active = active_.at(address);
    // Set before sending, because OnError ignores a terminal that is not waiting and an error may
    // arrive inside Send.
    active.waiting = true;
    active.sentAt = now_();
    const Request &request = steps_[active.step];
    // Errors 7 and 10 arrive inside this call and may end the terminal's turn: the
    // reference above is not used after it.
    Send(library_, address, request);
}

Scheduler::Active *Scheduler::Waiting(const std::string &address, Settles by)
{
    // An event of the wrong kind yields null and changes nothing: an acknowledgement does not
    // settle a status read, which goes on waiting for OnStatus.
    auto it = active_.find(address);
    if (it == active_.end() || !it->second.waiting || SettledBy(steps_[it->second.step].command) != by)
        return nullptr;
    return &it->second;
}

void Scheduler::Settle(Active &active)
{
    // A repeated reply or a late error is ignored from here on, so the terminal enters ready_ once
    // per request. It stays in active_ and keeps its place until Pump sends its next request or
    // finishes it.
    active.waiting = false;
    active.result.settled = active.step + 1;
    active.result.roundTripMs = std::chrono::duration<double, std::milli>(now_() - active.sentAt).count();
    ready_.push_back(active.result.address);
}

void Scheduler::Finish(const std::string &address, Outcome outcome, std::string errorText)
{
    // Taking the entry out frees the terminal's place before the result callback can run, while
    // the node keeps the result alive until it is moved on.
    auto node = active_.extract(address);
    if (node.empty())
        return;
    TerminalResult result = std::move(node.mapped().result);
    result.outcome = outcome;
    result.errorText = std::move(errorText);
    finishedAhead_.emplace(node.mapped().index, std::move(result));
    ++finished_;
    Emit();
}

void Scheduler::Emit()
{
    // Only an unbroken run of indexes goes out. If targets 1 and 2 finish first they are held, and
    // when target 0 finishes all three are handed out in order.
    for (auto it = finishedAhead_.begin(); it != finishedAhead_.end() && it->first == emitted_;
         it = finishedAhead_.erase(it)) {
        ++emitted_;
        onResult_(it->second);
    }
}

std::size_t Scheduler::FlushFinished()
{
    // The map is sorted by index, so the order of the targets holds even across gaps. Afterwards
    // emitted_ is a plain count and no longer the next index to give out, so call this only when
    // the run is over.
    for (auto &[index, result] : finishedAhead_)
        onResult_(result);
    emitted_ += finishedAhead_.size();
    finishedAhead_.clear();
    // Includes the terminals that were never started.
    return addresses_.size() - finished_;
}

void Scheduler::OnBarcode(const std::string &address, const std::string &barcode, std::uint8_t source)
{
    // Source 0 is a scan at the terminal, not an answer.
    if (source != 1)
        return;
    if (Active *active = Waiting(address, Settles::LastBarcode)) {
        active->result.reply.text = barcode;
        Settle(*active);
    }
}

void Scheduler::OnStatus(const std::string &address, std::uint8_t status, std::uint8_t flags,
                         const std::string &firmware)
{
    // The reply is stored before Settle. A later read in the same list overwrites the fields it
    // fills, so the result describes the last one.
    if (Active *active = Waiting(address, Settles::Status)) {
        active->result.reply.status = status;
        active->result.reply.flags = flags;
        active->result.reply.text = firmware;
        Settle(*active);
    }
}

void Scheduler::OnMemory(const std::string &address, const std::string &text)
{
    if (Active *active = Waiting(address, Settles::Memory)) {
        active->result.reply.text = text;
        Settle(*active);
    }
}

void Scheduler::OnDisplay(const std::string &address, const std::string &text, std::uint8_t cursor)
{
    if (Active *active = Waiting(address, Settles::Display)) {
        active->result.reply.text = text;
        active->result.reply.cursor = cursor;
        Settle(*active);
    }
}

void Scheduler::OnKey(const std::string &address, std::uint8_t key, std::uint8_t source)
{
    // Sources 0 and 1 are key presses and connection tests, not answers.
    if (source != 2)
        return;
    if (Active *active = Waiting(address, Settles::LastKey)) {
        active->result.reply.key = key;
        Settle(*active);
    }
}

void Scheduler::OnAcknowledge(const std::string &address, std::uint8_t)
{
    if (Active *active = Waiting(address, Settles::Acknowledge))
        Settle(*active);
}

void Scheduler::OnError(const std::string &address, std::uint8_t, std::uint8_t code, const std::string &text)
{
    auto it = active_.find(address);
    // Only a terminal with a request under way can fail; errors for other addresses, or between
    // two requests, are dropped.
    if (it == active_.end() || !it->second.waiting)
        return;
    Outcome outcome = Outcome::Failed;
    switch (code) {
    case 7:
        outcome = Outcome::Invalid;
        break;
    case 8:
        outcome = Outcome::Timeout;
        break;
    case 10:
        outcome = Outcome::Busy;
        break;
    default:
        break;
    }
    // The remaining requests are not sent. The settled count still holds only the earlier
    // requests, which is how DescribeFailure finds the failed one.
    Finish(address, outcome, text);
}

} // namespace velq
