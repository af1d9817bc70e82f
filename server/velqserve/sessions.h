// The terminals as velqserve sees them: one request at a time per terminal (a command
// ends in its acknowledgement, error 8, or error 10 at once), the latest answer kept
// while the terminal is busy (older ones dropped), the fixed and advertisement texts
// sent one after another on first contact and on a push, the idle screen after a quiet
// spell.  No I/O and no clock of its own: the library is behind TerminalApi, lookups
// behind a submit function, and every call brings the time, so tests drive it whole.
#pragma once

#include "config.h"
#include "scan.h"
#include "terminal_request.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velqserve {

class TerminalApi {
public:
    virtual ~TerminalApi() = default;
    // Sends through the library; a refusal (error 7 or 10) comes back through
    // Sessions::Failed before this returns.
    virtual void Send(const std::string &address, const TerminalRequest &request) = 0;
};

struct SessionSettings {
    std::chrono::milliseconds idleAfter{5000};  // 0: no idle screen
    std::optional<TerminalRequest> idle;        // what the idle screen sends
    std::chrono::milliseconds retryAfter{1000}; // after a refusal with error 10
    std::chrono::seconds errorLogInterval{60};
    // A status request on first contact, and again after each interval (0: once).
    bool statusRequests = false;
    std::chrono::seconds statusEvery{0};
};

// The idle screen that a configuration asks for.
SessionSettings SettingsFrom(const Config &config);

class Sessions {
public:
    using Time = std::chrono::steady_clock::time_point;

    Sessions(TerminalApi &api, std::function<void(ScanRequest)> submit, SessionSettings settings);

    // The texts a terminal gets on first contact (and on a push).
    void SetTexts(std::vector<TerminalRequest> texts) { texts_ = std::move(texts); }
    // Sends `texts` to every terminal seen so far, and to new ones from now on.
    void Push(std::vector<TerminalRequest> texts, Time now);

    // Library events.
    void Barcode(const std::string &address, const std::string &code, Time now);
    void Contact(const std::string &address, Time now); // a key or a reply: the terminal is there
    void Acknowledged(const std::string &address, Time now);
    void StatusReply(const std::string &address, Time now); // ends our status request
    void Failed(const std::string &address, std::uint8_t code, Time now);
    // A lookup's answer.
    void Answer(ScanAnswer answer, Time now);
    // A display request from the staff (the web page's test text): sent as soon as the
    // channel is free, before texts; false for a terminal never heard from.
    bool SendTest(const std::string &address, TerminalRequest request, Time now);

    // Runs what is due (idle screens, retries); NextDeadline says when to call it next.
    void Tick(Time now);
    std::optional<Time> NextDeadline() const;

    struct Counters {
        std::uint64_t scans = 0, answersSent = 0, answersDropped = 0, lookupsFailed = 0, timeouts = 0, refusals = 0,
                      textsSent = 0;
    };
    const Counters &Counts() const { return counters_; }
    std::size_t TerminalCount() const { return terminals_.size(); }

private:
    enum class Job { None, Answer, Text, Idle, Status, Test };
    struct Terminal {
        bool busy = false;    // a request of ours is under way
        bool sending = false; // inside TerminalApi::Send
        std::uint8_t refused = 0;
        Job job = Job::None;
        TerminalRequest inFlight;
        std::optional<TerminalRequest> answer; // the latest answer, waiting for the channel
        std::uint64_t latestScan = 0;
        bool lookupPending = false;
        std::vector<TerminalRequest> texts; // to send from next_text on (no allocation while empty)
        std::size_t nextText = 0;
        bool textsFailed = false; // a text timed out: sent again at the next contact
        bool unreachable = false;
        std::optional<Time> idleAt;
        bool idleDue = false;
        std::optional<Time> retryAt;
        bool statusDue = false;
        std::optional<TerminalRequest> test;
    };

    Terminal &Touch(const std::string &address, Time now);
    void StartTexts(Terminal &t);
    void Pump(const std::string &address, Terminal &t, Time now);
    void Finished(const std::string &address, Terminal &t, bool acknowledged, Time now);

    TerminalApi &api_;
    std::function<void(ScanRequest)> submit_;
    SessionSettings settings_;
    std::vector<TerminalRequest> texts_;
    std::unordered_map<std::string, Terminal> terminals_;
    // Deadlines in the order they were set (each kind has one fixed delay, so each
    // queue is sorted); an entry whose terminal no longer waits is skipped.
    std::deque<std::pair<Time, std::string>> idleQueue_, retryQueue_, statusQueue_;
    std::optional<Time> lastErrorLog_;
    std::uint64_t errorsSinceLog_ = 0;
    Counters counters_;
};

} // namespace velqserve
