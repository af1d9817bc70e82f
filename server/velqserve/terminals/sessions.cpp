#include "sessions.h"

#include "display_format.h"
#include "log.h"
#include "safe_text.h"

#include <cstdio>

#include <velquard.h>

namespace velqserve {

SessionSettings SettingsFrom(const Config &config)
{
    SessionSettings s;
    s.idleAfter = config.idleAfter;
    s.screenEvery = config.display.screenEvery;
    s.statusRequests = true;
    s.statusEvery = config.statusEvery;
    s.maxTerminals = config.maxTerminals;
    s.overloaded = TerminalRequest::Display(ScreenText(config.display.askStaff), config.display.soundError);
    switch (config.idleScreen) {
    case IdleScreen::Lines:
        s.idle = TerminalRequest::Display(ScreenText(config.display.idle), 0);
        break;
    case IdleScreen::Advertisements:
        s.idle = TerminalRequest{};
        s.idle->kind = TerminalRequest::Kind::AdvertisementsOn;
        break;
    case IdleScreen::None:
        break;
    }
    return s;
}

Sessions::Sessions(TerminalApi &api, std::function<bool(ScanRequest)> submit, SessionSettings settings)
    : api_(api), submit_(std::move(submit)), settings_(std::move(settings))
{
}

// Gives the terminal its own copy of the current texts, to be sent from the first. Called while a
// text is under way, it restarts the list: the acknowledgement of the old text then finds nextText
// at 0 and does not take the new list for finished.
void Sessions::StartTexts(Terminal &t)
{
    t.texts = texts_;
    t.nextText = 0;
    t.textsFailed = false;
}

bool Sessions::Proven(const std::string &address) const
{
    auto it = terminals_.find(address);
    return it != terminals_.end() && it->second.proven;
}

Sessions::Terminal &Sessions::Touch(const std::string &address, Time now)
{
    auto [it, added] = terminals_.try_emplace(address);
    Terminal &t = it->second;
    if (added) {
        t.heard = unproven_.insert(unproven_.end(), Heard{address, now});
        t.statusInterval = settings_.statusEvery;
        if (terminals_.size() > settings_.maxTerminals) {
            // The least recently heard unproven address goes first (never this one).
            const HeardList &from = unproven_.size() > 1 ? unproven_ : !earlier_.empty() ? earlier_ : proven_;
            if (!from.empty()) {
                const std::string victim = from.front().address;
                Drop(victim, SessionObserver::Drop::Bound);
                ++boundSinceLog_;
                if (!lastBoundLog_ || now - *lastBoundLog_ >= std::chrono::seconds(60)) {
                    Log(LogLevel::Warning, "more than " + std::to_string(settings_.maxTerminals) +
                                               " addresses heard: dropped " + std::to_string(boundSinceLog_) +
                                               " least recently heard (the latest " + victim + ")");
                    lastBoundLog_ = now;
                    boundSinceLog_ = 0;
                }
            }
        }
        return t;
    }
    t.heard->at = now;
    HeardList &list = ListOf(t);
    list.splice(list.end(), list, t.heard);
    if (t.unreachable) {
        terminalLines_.Log(LogLevel::Info, "terminal " + address + " answers again", now);
        t.unreachable = false;
    }
    if (t.backedOff) {
        // Heard again: its status now, then at the usual interval.
        t.backedOff = false;
        t.statusInterval = settings_.statusEvery;
        t.statusAt.reset();
        t.statusDue = settings_.statusRequests;
    }
    if (t.textsFailed)
        StartTexts(t);
    return t;
}

void Sessions::Prove(const std::string &address, Terminal &t, bool byStatus, Time now)
{
    proven_.splice(proven_.end(), ListOf(t), t.heard);
    t.proven = true;
    t.recalled = false;
    if (!remembered_.contains(address))
        terminalLines_.Log(LogLevel::Info, "terminal " + address + " first seen", now);
    StartTexts(t);
    // A proof by a status reply is its first status; otherwise one is asked for.
    t.statusDue = settings_.statusRequests && !byStatus;
    if (observer_)
        observer_->Proven(address);
}

void Sessions::Drop(const std::string &address, SessionObserver::Drop why)
{
    auto it = terminals_.find(address);
    if (it == terminals_.end())
        return;
    ListOf(it->second).erase(it->second.heard);
    terminals_.erase(it);
    ++(why == SessionObserver::Drop::Bound ? counters_.droppedByBound : counters_.droppedSilent);
    if (observer_)
        observer_->Dropped(address, why);
}

void Sessions::ScheduleStatus(const std::string &address, Terminal &t, Time at)
{
    t.statusAt = at;
    statusQueue_.emplace(at, address);
}

void Sessions::Push(std::vector<TerminalRequest> texts, Time now)
{
    texts_ = std::move(texts);
    Log(LogLevel::Info,
        "sending " + std::to_string(texts_.size()) + " texts to " + std::to_string(proven_.size()) + " terminal(s)");
    // Pump does not reorder proven_, so it can be called inside this loop. Unproven addresses are
    // left out; they get the new texts from Prove.
    for (const Heard &h : proven_) {
        Terminal &t = terminals_.at(h.address);
        StartTexts(t);
        Pump(h.address, t, now);
    }
}

void Sessions::Recall(std::vector<std::string> addresses, Time now)
{
    for (std::string &address : addresses) {
        remembered_.insert(address);
        recalls_.push_back(std::move(address));
    }
    nextRecall_ = now;
}

void Sessions::RecallDue(Time now)
{
    if (recalls_.empty() || now < nextRecall_)
        return;
    // A late tick does not catch up with a burst: a few at once at most.
    const auto every = std::chrono::duration_cast<Time::duration>(settings_.recallEvery);
    constexpr int kCatchUp = 10;
    if (now - nextRecall_ > kCatchUp * every)
        nextRecall_ = now - kCatchUp * every;
    while (!recalls_.empty() && nextRecall_ <= now) {
        const std::string address = std::move(recalls_.front());
        recalls_.pop_front();
        nextRecall_ += every;
        if (terminals_.contains(address))
            continue; // heard already: asked as any terminal is
        Terminal &t = Touch(address, now);
        earlier_.splice(earlier_.end(), unproven_, t.heard);
        t.recalled = true;
        t.probed = true;
        t.statusDue = true; // its one request to prove itself, as at a first contact
        Pump(address, t, now);
    }
}

void Sessions::Barcode(const std::string &address, const std::string &code, Time now)
{
    Terminal &t = Touch(address, now);
    ++counters_.scans;
    t.answer.reset(); // an answer still waiting is for an earlier scan
    t.idleAt.reset();
    t.idleDue = false;
    StopScreens(t);
    t.lookupPending = true;
    t.scannedAt = now;
    if (LogVerbose())
        Log(LogLevel::Debug, "scan " + address + " " + SafeText(code));
    if (submit_(ScanRequest{address, ++t.latestScan, code}))
        return;
    // The lookups are far behind (a slow or locked database): ask for staff at once
    // rather than queue without bound.
    ++counters_.lookupsRefused;
    if (observer_)
        observer_->LookupRefused(address);
    t.lookupPending = false;
    if (settings_.overloaded) {
        t.answer = *settings_.overloaded;
        Pump(address, t, now);
    }
}

void Sessions::Contact(const std::string &address, Time now)
{
    Terminal &t = Touch(address, now);
    if (!t.proven && !t.probed) {
        // One request it can answer to prove itself; nothing more until it does.
        t.probed = true;
        t.statusDue = true;
    }
    Pump(address, t, now);
}

void Sessions::Answer(ScanAnswer answer, Time now)
{
    auto it = terminals_.find(answer.terminal);
    if (answer.outcome == ScanAnswer::Outcome::Failed) {
        ++counters_.lookupsFailed;
        // Once a minute, not once a scan.
        if (!lastErrorLog_ || now - *lastErrorLog_ >= settings_.errorLogInterval) {
            std::string line = "price lookup failed: " + answer.error;
            if (errorsSinceLog_ > 0)
                line += " (" + std::to_string(errorsSinceLog_) + " more failed lookups since the last report)";
            Log(LogLevel::Error, line);
            lastErrorLog_ = now;
            errorsSinceLog_ = 0;
        } else {
            ++errorsSinceLog_;
        }
    }
    if (it == terminals_.end())
        return;
    Terminal &t = it->second;
    if (answer.scan != t.latestScan) {
        ++counters_.answersDropped; // the terminal has scanned again since
        return;
    }
    t.lookupPending = false;
    if (LogVerbose()) {
        static constexpr const char *kOutcomes[] = {"found", "not found", "bad check digit", "lookup failed"};
        const auto ms = std::chrono::duration<double, std::milli>(now - t.scannedAt).count();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f ms", ms);
        Log(LogLevel::Debug, "scan " + answer.terminal + ": " + kOutcomes[static_cast<int>(answer.outcome)] +
                                 ", looked up in " + took +
                                 (t.busy ? " (the terminal is busy: the answer waits)" : ""));
    }
    StopScreens(t);
    if (!answer.more.empty()) {
        t.screens.reserve(answer.more.size() + 1);
        t.screens.push_back(answer.text);
        for (std::string &screen : answer.more)
            t.screens.push_back(std::move(screen));
        t.nextScreen = 1;
    }
    t.answer = TerminalRequest::Display(std::move(answer.text), answer.sound);
    Pump(answer.terminal, t, now);
}

void Sessions::StopScreens(Terminal &t)
{
    t.screens.clear();
    t.nextScreen = 0;
    t.screenAt.reset();
    t.screenDue = false;
}

void Sessions::NextScreenAfter(const std::string &address, Terminal &t, Time now)
{
    if (t.screens.empty() || settings_.screenEvery.count() <= 0)
        return;
    t.screenAt = now + settings_.screenEvery;
    screenQueue_.emplace_back(*t.screenAt, address);
}

void Sessions::Acknowledged(const std::string &address, Time now)
{
    auto it = terminals_.find(address);
    if (it == terminals_.end())
        return;
    Terminal &t = it->second;
    // Checked before Touch, so a stray acknowledgement neither creates a session nor counts as
    // hearing from the terminal. A status request is ended by StatusReply, not by an
    // acknowledgement.
    if (!t.busy || t.sending || t.job == Job::Status)
        return; // not a request of ours
    Touch(address, now);
    // Before Finished, which starts the idle timer for proven terminals only: otherwise the first
    // answer would not be followed by the idle screen.
    if (!t.proven)
        Prove(address, t, false, now);
    if (LogVerbose() && t.job == Job::Answer)
        Log(LogLevel::Debug,
            "scan " + address + ": answer acknowledged " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - t.scannedAt).count()) +
                " ms after the scan");
    Finished(address, t, true, now);
    Pump(address, t, now);
}

bool Sessions::StatusReply(const std::string &address, Time now)
{
    Terminal &t = Touch(address, now);
    // Worked out before Finished clears busy and job. Any other reply still marks the address as
    // heard, but proves nothing and ends no request.
    const bool ours = t.busy && !t.sending && t.job == Job::Status;
    if (ours) {
        if (!t.proven)
            Prove(address, t, true, now);
        Finished(address, t, true, now);
    } else {
        ++counters_.unsolicitedStatus;
    }
    Pump(address, t, now);
    return ours;
}

bool Sessions::SendTest(const std::string &address, TerminalRequest request, Time now)
{
    // Looked up without Touch: a request from the staff is no sign of life from the terminal and
    // must not create a session. A test still waiting is replaced.
    auto it = terminals_.find(address);
    if (it == terminals_.end())
        return false;
    it->second.test = std::move(request);
    Pump(address, it->second, now);
    return true;
}

void Sessions::Failed(const std::string &address, std::uint8_t code, Time now)
{
    auto it = terminals_.find(address);
    if (it == terminals_.end())
        return;
    Terminal &t = it->second;
    // Called from within Send, with Pump further up the stack: only the code is stored, and Pump
    // puts the request back or gives it up. Finishing it here as well would handle it twice.
    if (t.sending) {
        t.refused = code; // handled by Pump when Send returns
        return;
    }
    if (!t.busy)
        return;
    if (code == VELQUARD_TIMEOUT) {
        ++counters_.timeouts;
        if (!t.unreachable && t.proven)
            terminalLines_.Log(LogLevel::Warning,
                               "terminal " + address + " does not acknowledge (transmission timeout)", now);
        t.unreachable = true;
    }
    Finished(address, t, false, now);
    Pump(address, t, now);
}

void Sessions::Finished(const std::string &address, Terminal &t, bool acknowledged, Time now)
{
    t.busy = false;
    const Job job = t.job;
    t.job = Job::None;
    switch (job) {
    case Job::Answer:
    case Job::Test:
        if (acknowledged && job == Job::Answer)
            ++counters_.answersSent;
        if (job == Job::Answer && observer_)
            observer_->AnswerDelivered(address, acknowledged);
        if (job == Job::Answer)
            NextScreenAfter(address, t, now);
        if (settings_.idle && settings_.idleAfter.count() > 0 && !t.lookupPending && t.proven) {
            t.idleAt = now + settings_.idleAfter;
            idleQueue_.emplace_back(*t.idleAt, address);
        }
        break;
    case Job::Text:
        if (acknowledged) {
            ++counters_.textsSent;
            if (t.nextText == t.texts.size() && !t.texts.empty()) {
                Log(LogLevel::Info, "texts sent to terminal " + address);
                t.texts.clear();
                t.nextText = 0;
            }
        } else {
            // The rest would time out as well; they go again when the terminal is back.
            t.texts.clear();
            t.nextText = 0;
            t.textsFailed = true;
        }
        break;
    case Job::Status:
        // Asked again after the interval, answered or not: a silent terminal is found
        // answering again this way too, at longer and longer intervals.
        if ((!t.proven && !t.recalled) || settings_.statusEvery.count() == 0)
            break;
        if (acknowledged) {
            t.statusInterval = settings_.statusEvery;
        } else {
            t.statusInterval =
                std::min(2 * t.statusInterval, std::max(settings_.statusBackoffMax, settings_.statusEvery));
            t.backedOff = true;
        }
        ScheduleStatus(address, t, now + t.statusInterval);
        break;
    case Job::Screen:
        NextScreenAfter(address, t, now);
        break;
    case Job::Idle:
    case Job::None:
        break;
    }
}

void Sessions::Pump(const std::string &address, Terminal &t, Time now)
{
    while (!t.busy && !t.sending) {
        if (t.retryAt) {
            if (now < *t.retryAt)
                return;
            t.retryAt.reset();
        }
        TerminalRequest request;
        if (t.answer) {
            t.job = Job::Answer;
            request = std::move(*t.answer);
            t.answer.reset();
        } else if (t.test) {
            t.job = Job::Test;
            request = std::move(*t.test);
            t.test.reset();
        } else if (t.screenDue && !t.screens.empty() && !t.lookupPending) {
            t.job = Job::Screen;
            t.screenDue = false;
            request = TerminalRequest::Display(t.screens[t.nextScreen], 0);
            t.nextScreen = (t.nextScreen + 1) % t.screens.size();
        } else if (t.nextText < t.texts.size() && !t.lookupPending) {
            // Texts wait while a scan of this terminal is being looked up: its answer first.
            t.job = Job::Text;
            request = t.texts[t.nextText++];
        } else if (t.statusDue && !t.lookupPending) {
            t.job = Job::Status;
            t.statusDue = false;
            request.kind = TerminalRequest::Kind::Status;
        } else if (t.idleDue && !t.lookupPending) {
            t.job = Job::Idle;
            t.idleDue = false;
            StopScreens(t); // the idle screen ends the answer's turns
            request = *settings_.idle;
        } else {
            return;
        }
        t.busy = true;
        t.sending = true;
        t.refused = 0;
        t.inFlight = std::move(request);
        api_.Send(address, t.inFlight);
        t.sending = false;
        if (t.refused == 0)
            return; // under way: its acknowledgement or error 8 comes later

        // Refused at once: nothing was sent.
        ++counters_.refusals;
        t.busy = false;
        const Job job = t.job;
        t.job = Job::None;
        if (t.refused == VELQUARD_BUSY) {
            // The channel is busy with something we did not send: try again shortly.
            if (job == Job::Answer && !t.answer)
                t.answer = std::move(t.inFlight);
            if (job == Job::Text)
                --t.nextText;
            if (job == Job::Idle)
                t.idleDue = true;
            if (job == Job::Status)
                t.statusDue = true;
            if (job == Job::Screen && !t.screens.empty()) {
                t.nextScreen = (t.nextScreen + t.screens.size() - 1) % t.screens.size();
                t.screenDue = true;
            }
            if (job == Job::Test && !t.test)
                t.test = std::move(t.inFlight);
            t.retryAt = now + settings_.retryAfter;
            retryQueue_.emplace_back(*t.retryAt, address);
            return;
        }
        terminalLines_.Log(
            LogLevel::Error,
            "terminal " + address + ": the library refused a request (error " + std::to_string(t.refused) + ")", now);
    }
}

void Sessions::Tick(Time now)
{
    RecallDue(now);
    while (!idleQueue_.empty() && idleQueue_.front().first <= now) {
        const std::string address = std::move(idleQueue_.front().second);
        idleQueue_.pop_front();
        auto it = terminals_.find(address);
        if (it == terminals_.end())
            continue;
        Terminal &t = it->second;
        if (!t.idleAt || *t.idleAt > now)
            continue; // a later scan moved it
        t.idleAt.reset();
        t.idleDue = true;
        Pump(address, t, now);
    }
    while (!screenQueue_.empty() && screenQueue_.front().first <= now) {
        const std::string address = std::move(screenQueue_.front().second);
        screenQueue_.pop_front();
        auto it = terminals_.find(address);
        if (it == terminals_.end())
            continue;
        Terminal &t = it->second;
        if (!t.screenAt || *t.screenAt > now)
            continue; // stopped or moved since
        t.screenAt.reset();
        t.screenDue = true;
        Pump(address, t, now);
    }
    while (!retryQueue_.empty() && retryQueue_.front().first <= now) {
        const std::string address = std::move(retryQueue_.front().second);
        retryQueue_.pop_front();
        auto it = terminals_.find(address);
        if (it != terminals_.end())
            Pump(address, it->second, now);
    }
    while (!statusQueue_.empty() && statusQueue_.top().first <= now) {
        const Due due = statusQueue_.top();
        statusQueue_.pop();
        auto it = terminals_.find(due.second);
        if (it == terminals_.end())
            continue;
        Terminal &t = it->second;
        if ((!t.proven && !t.recalled) || t.statusAt != due.first)
            continue; // moved since (heard again), or a session of the same address anew
        t.statusAt.reset();
        t.statusDue = true;
        Pump(due.second, t, now);
    }
    // Unproven addresses silent for long are forgotten.
    while (!unproven_.empty() && now - unproven_.front().at >= settings_.unprovenSilence) {
        const std::string address = unproven_.front().address;
        Drop(address, SessionObserver::Drop::Silent);
    }
}

std::optional<Sessions::Time> Sessions::NextDeadline() const
{
    std::optional<Time> next;
    if (!idleQueue_.empty())
        next = idleQueue_.front().first;
    if (!screenQueue_.empty() && (!next || screenQueue_.front().first < *next))
        next = screenQueue_.front().first;
    if (!retryQueue_.empty() && (!next || retryQueue_.front().first < *next))
        next = retryQueue_.front().first;
    if (!statusQueue_.empty() && (!next || statusQueue_.top().first < *next))
        next = statusQueue_.top().first;
    if (!recalls_.empty() && (!next || nextRecall_ < *next))
        next = nextRecall_;
    // Silent unproven addresses are forgotten at the next Tick after their time, not at
    // a deadline of their own (the event loop ticks at least once a minute).
    return next;
}

} // namespace velqserve
