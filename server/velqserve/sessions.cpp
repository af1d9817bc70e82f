/*
 * Runs a small state machine for each terminal address, with at most one request under way per
 * terminal. Events store what is wanted in the terminal's entry, and Pump sends the most urgent
 * item; Acknowledged, StatusReply or Failed end it through Finished and pump again. Barcode passes
 * a scan to submit_, and its result comes back through Answer, matched by scan number. Tick works
 * off three queues of due times, and NextDeadline tells when it is next needed. Nothing here takes
 * a lock, so calls must not overlap between threads.
 */
#include "sessions.h"

#include "display_format.h"
#include "log.h"

#include <velquard.h>

namespace velqserve {

SessionSettings SettingsFrom(const Config &config)
{
    SessionSettings s;
    s.idle_after = config.idle_after;
    s.status_requests = true;
    s.status_every = config.status_every;
    switch (config.idle_screen) {
    case IdleScreen::Lines:
        s.idle = TerminalRequest::Display(ScreenText(config.display.idle), 0);
        break;
    case IdleScreen::Advertisements:
        // The optional needs a value before its kind can be set. With IdleScreen::None it stays
        // empty, and Finished then never starts an idle countdown.
        s.idle = TerminalRequest{};
        s.idle->kind = TerminalRequest::Kind::AdvertisementsOn;
        break;
    case IdleScreen::None:
        break;
    }
    return s;
}

Sessions::Sessions(TerminalApi &api, std::function<void(ScanRequest)> submit, SessionSettings settings)
    : api_(api), submit_(std::move(submit)), settings_(std::move(settings))
{
}

// Starts the list from its first text. The terminal works on its own list, which Finished empties,
// while texts_ stays for terminals that turn up later.
void Sessions::StartTexts(Terminal &t)
{
    t.texts = texts_;
    t.next_text = 0;
    t.texts_failed = false;
}

// Finds or creates the entry and notes that the terminal is alive. It only marks texts and a
// status request as wanted; sending is left to the caller's Pump. Texts that broke off on an error
// start again from the first one.
Sessions::Terminal &Sessions::Touch(const std::string &address, Time)
{
    auto [it, added] = terminals_.try_emplace(address);
    Terminal &t = it->second;
    if (added) {
        Log(LogLevel::Info, "terminal " + address + " first seen");
        StartTexts(t);
        t.status_due = settings_.status_requests;
    } else {
        if (t.unreachable) {
            Log(LogLevel::Info, "terminal " + address + " answers again");
            t.unreachable = false;
        }
        if (t.texts_failed)
            StartTexts(t);
    }
    return t;
}

void Sessions::Push(std::vector<TerminalRequest> texts, Time now)
{
    texts_ = std::move(texts);
    Log(LogLevel::Info,
        "sending " + std::to_string(texts_.size()) + " texts to " + std::to_string(terminals_.size()) + " terminal(s)");
    for (auto &[address, t] : terminals_) {
        StartTexts(t);
        Pump(address, t, now);
    }
}

void Sessions::Barcode(const std::string &address, const std::string &code, Time now)
{
    Terminal &t = Touch(address, now);
    ++counters_.scans;
    t.answer.reset(); // an answer still waiting is for an earlier scan
    // The queue entry of the old countdown stays behind; Tick skips it because idle_at is empty or
    // later.
    t.idle_at.reset();
    t.idle_due = false;
    // Holds back texts, status requests and the idle screen until the answer to the newest scan is
    // in.
    t.lookup_pending = true;
    if (LogVerbose())
        Log(LogLevel::Debug, "scan " + address + " " + code);
    // The number is raised before the request leaves. With scans 4 and 5 both open, the answer to
    // 4 is dropped and only the one to 5 is displayed.
    submit_(ScanRequest{address, ++t.latest_scan, code});
}

void Sessions::Contact(const std::string &address, Time now)
{
    Terminal &t = Touch(address, now);
    Pump(address, t, now);
}

void Sessions::Answer(ScanAnswer answer, Time now)
{
    auto it = terminals_.find(answer.terminal);
    if (it == terminals_.end())
        return;
    Terminal &t = it->second;
    // A failed lookup is not the end here: its text is still sent below like any other answer, and
    // lookup_pending is cleared, without which the waiting work would stay held back.
    if (answer.outcome == ScanAnswer::Outcome::Failed) {
        ++counters_.lookups_failed;
        // Once a minute, not once a scan.
        if (!last_error_log_ || now - *last_error_log_ >= settings_.error_log_interval) {
            // If one failure is logged and four more follow within the interval, the next one
            // after it is logged with "4 more".
            std::string line = "price lookup failed: " + answer.error;
            if (errors_since_log_ > 0)
                line += " (" + std::to_string(errors_since_log_) + " more failed lookups since the last report)";
            Log(LogLevel::Error, line);
            last_error_log_ = now;
            errors_since_log_ = 0;
        } else {
            ++errors_since_log_;
        }
    }
    if (answer.scan != t.latest_scan) {
        ++counters_.answers_dropped; // the terminal has scanned again since
        return;
    }
    t.lookup_pending = false;
    t.answer = TerminalRequest::Display(std::move(answer.text), answer.sound);
    Pump(answer.terminal, t, now);
}

void Sessions::Acknowledged(const std::string &address, Time now)
{
    auto it = terminals_.find(address);
    if (it == terminals_.end())
        return;
    Terminal &t = it->second;
    // An acknowledgement does not end a status request, which waits for StatusReply. While
    // `sending` is set, Pump still has the request in hand.
    if (!t.busy || t.sending || t.job == Job::Status)
        return; // not a request of ours
    Finished(address, t, true, now);
    Pump(address, t, now);
}

void Sessions::StatusReply(const std::string &address, Time now)
{
    Terminal &t = Touch(address, now);
    if (t.busy && !t.sending && t.job == Job::Status)
        Finished(address, t, true, now);
    Pump(address, t, now);
}

bool Sessions::SendTest(const std::string &address, TerminalRequest request, Time now)
{
    auto it = terminals_.find(address);
    if (it == terminals_.end())
        return false;
    // A newer test replaces one not sent yet. The result true only means that the terminal is
    // known, not that the test has gone out.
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
    // The library may report an error from inside Send. Only the code is noted then, so that Pump
    // is not entered a second time for the same request.
    if (t.sending) {
        t.refused = code; // handled by Pump when Send returns
        return;
    }
    if (!t.busy)
        return;
    if (code == VELQUARD_TIMEOUT) {
        ++counters_.timeouts;
        // Logged once per outage; Touch clears the mark at the next sign of life.
        if (!t.unreachable) {
            Log(LogLevel::Warning, "terminal " + address + " does not acknowledge (transmission timeout)");
            t.unreachable = true;
        }
    }
    Finished(address, t, false, now);
    Pump(address, t, now);
}

// Ends the request under way and books what follows from it, but sends nothing; the caller pumps
// afterwards. A failed answer or test is not repeated.
void Sessions::Finished(const std::string &address, Terminal &t, bool acknowledged, Time now)
{
    t.busy = false;
    const Job job = t.job;
    t.job = Job::None;
    switch (job) {
    case Job::Answer:
    case Job::Test:
        if (acknowledged && job == Job::Answer)
            ++counters_.answers_sent;
        // The countdown starts even if the display was not acknowledged. During a lookup it is
        // left out, since the coming answer will start it.
        if (settings_.idle && settings_.idle_after.count() > 0 && !t.lookup_pending) {
            t.idle_at = now + settings_.idle_after;
            idle_queue_.emplace_back(*t.idle_at, address);
        }
        break;
    case Job::Text:
        if (acknowledged) {
            ++counters_.texts_sent;
            // next_text counts the texts already taken, so equality means the last one has now
            // been acknowledged.
            if (t.next_text == t.texts.size() && !t.texts.empty()) {
                Log(LogLevel::Info, "texts sent to terminal " + address);
                t.texts.clear();
                t.next_text = 0;
            }
        } else {
            // The rest would time out as well; they go again when the terminal is back.
            t.texts.clear();
            t.next_text = 0;
            t.texts_failed = true;
        }
        break;
    case Job::Status:
        // Asked again after the interval, answered or not: a silent terminal is found
        // answering again this way too.
        if (settings_.status_every.count() > 0)
            status_queue_.emplace_back(now + settings_.status_every, address);
        break;
    case Job::Idle:
    case Job::None:
        break;
    }
}

// Sends the first thing waiting in the order answer, test, text, status, idle screen. It goes
// round again only when the library refused a request for a reason other than busy; that request
// is dropped and the next one gets its turn.
void Sessions::Pump(const std::string &address, Terminal &t, Time now)
{
    while (!t.busy && !t.sending) {
        // Until this time nothing goes to the terminal, not even a new answer. The first call
        // after it lifts the pause, whichever event made it.
        if (t.retry_at) {
            if (now < *t.retry_at)
                return;
            t.retry_at.reset();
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
        } else if (t.next_text < t.texts.size() && !t.lookup_pending) {
            // Texts wait while a scan of this terminal is being looked up: its answer first.
            t.job = Job::Text;
            // Copied, not moved: after a busy refusal next_text steps back and the same text is
            // needed again.
            request = t.texts[t.next_text++];
        } else if (t.status_due && !t.lookup_pending) {
            t.job = Job::Status;
            t.status_due = false;
            request.kind = TerminalRequest::Kind::Status;
        } else if (t.idle_due && !t.lookup_pending) {
            t.job = Job::Idle;
            t.idle_due = false;
            request = *settings_.idle;
        } else {
            return;
        }
        // Both flags are set before Send because Failed may be called from within it. The request
        // stays in in_flight so that it can be put back below.
        t.busy = true;
        t.sending = true;
        t.refused = 0;
        t.in_flight = std::move(request);
        api_.Send(address, t.in_flight);
        t.sending = false;
        if (t.refused == 0)
            return; // under way: its acknowledgement or error 8 comes later

        // Refused at once: nothing was sent.
        ++counters_.refusals;
        t.busy = false;
        const Job job = t.job;
        t.job = Job::None;
        // Each job goes back to where it was taken from, but an answer or test that arrived
        // meanwhile wins over the refused one. If the text at index 2 was refused, next_text
        // returns from 3 to 2.
        if (t.refused == VELQUARD_BUSY) {
            // The channel is busy with something we did not send: try again shortly.
            if (job == Job::Answer && !t.answer)
                t.answer = std::move(t.in_flight);
            if (job == Job::Text)
                --t.next_text;
            if (job == Job::Idle)
                t.idle_due = true;
            if (job == Job::Status)
                t.status_due = true;
            if (job == Job::Test && !t.test)
                t.test = std::move(t.in_flight);
            t.retry_at = now + settings_.retry_after;
            retry_queue_.emplace_back(*t.retry_at, address);
            return;
        }
        Log(LogLevel::Error,
            "terminal " + address + ": the library refused a request (error " + std::to_string(t.refused) + ")");
    }
}

void Sessions::Tick(Time now)
{
    while (!idle_queue_.empty() && idle_queue_.front().first <= now) {
        // The address is taken out and the entry removed before Pump runs, since Pump can add to
        // these queues.
        const std::string address = std::move(idle_queue_.front().second);
        idle_queue_.pop_front();
        auto it = terminals_.find(address);
        if (it == terminals_.end())
            continue;
        Terminal &t = it->second;
        if (!t.idle_at || *t.idle_at > now)
            continue; // a later scan moved it
        t.idle_at.reset();
        t.idle_due = true;
        Pump(address, t, now);
    }
    // An outdated entry does no harm here: Pump checks retry_at itself and sends only what is
    // waiting.
    while (!retry_queue_.empty() && retry_queue_.front().first <= now) {
        const std::string address = std::move(retry_queue_.front().second);
        retry_queue_.pop_front();
        auto it = terminals_.find(address);
        if (it != terminals_.end())
            Pump(address, it->second, now);
    }
    while (!status_queue_.empty() && status_queue_.front().first <= now) {
        const std::string address = std::move(status_queue_.front().second);
        status_queue_.pop_front();
        auto it = terminals_.find(address);
        if (it == terminals_.end())
            continue;
        // Only marks the request as due; Pump may send an answer or texts first.
        it->second.status_due = true;
        Pump(address, it->second, now);
    }
}

// Each queue adds one fixed delay to the current time, so its front is its earliest entry as long
// as time does not run backwards. The result may belong to an outdated entry, and Tick then finds
// nothing to send; it is empty when nothing is queued.
std::optional<Sessions::Time> Sessions::NextDeadline() const
{
    std::optional<Time> next;
    if (!idle_queue_.empty())
        next = idle_queue_.front().first;
    if (!retry_queue_.empty() && (!next || retry_queue_.front().first < *next))
        next = retry_queue_.front().first;
    if (!status_queue_.empty() && (!next || status_queue_.front().first < *next))
        next = status_queue_.front().first;
    return next;
}

} // namespace velqserve
