// The terminals as velqserve sees them: one request at a time per terminal (a command
// ends in its acknowledgement, error 8, or error 10 at once), the latest answer kept
// while the terminal is busy (older ones dropped), the fixed and advertisement texts
// sent one after another on first contact and on a push, the idle screen after a quiet
// spell.  No I/O and no clock of its own: the library is behind TerminalApi, lookups
// behind a submit function, and every call brings the time, so tests drive it whole.
//
// Any host on the LAN can send a datagram from any source address, so an address is
// not a terminal until it has proved it is one by acknowledging or answering a request
// of ours.  Until then it gets its scan answered (or, for any other datagram, one status
// request that it can answer) and nothing else, and it is forgotten after a spell of
// silence.  A proven terminal that stops answering is asked for its status ever less
// often, until it is heard again.  The table is bounded: past the bound the least
// recently heard unproven address goes first.
#pragma once

#include "config.h"
#include "log.h"
#include "scan.h"
#include "terminal_request.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    std::chrono::milliseconds idleAfter{5000};   // 0: no idle screen
    std::chrono::milliseconds screenEvery{2000}; // an answer's screens in turn
    std::optional<TerminalRequest> idle;         // what the idle screen sends
    std::chrono::milliseconds retryAfter{1000};  // after a refusal with error 10
    std::chrono::seconds errorLogInterval{60};
    // A status request on first contact, and again after each interval (0: once).
    bool statusRequests = false;
    std::chrono::seconds statusEvery{0};
    // A proven terminal whose status request timed out is asked after twice the last
    // interval, up to this, and at its next datagram again.
    std::chrono::seconds statusBackoffMax{3600};
    // An address that has not proved to be a terminal is forgotten after this silence.
    std::chrono::seconds unprovenSilence{120};
    std::size_t maxTerminals = 65536;
    // Between two status requests to the terminals of an earlier run (Recall): 200 a
    // second, so that the 65,536 of a full table are asked within 5.5 minutes (before
    // the alert rules' 10 minutes of silence) without a burst on the network.
    std::chrono::microseconds recallEvery{5000};
    // What a scan gets when its lookup cannot be queued (the queue is at its bound).
    std::optional<TerminalRequest> overloaded;
};

// Who watches the table of terminals (the board behind the web page and the metrics).
class SessionObserver {
public:
    enum class Drop { Bound, Silent };
    virtual ~SessionObserver() = default;
    virtual void Proven(const std::string &address) = 0;
    virtual void Dropped(const std::string &address, Drop why) = 0;
    virtual void LookupRefused(const std::string &address) = 0;
    // A scan's answer reached the display (acknowledged) or did not (error 8).
    virtual void AnswerDelivered(const std::string &address, bool delivered) = 0;
};

// The idle screen that a configuration asks for.
SessionSettings SettingsFrom(const Config &config);

class Sessions {
public:
    using Time = std::chrono::steady_clock::time_point;

    // `submit` queues a lookup; false when it cannot (the queue is full).
    Sessions(TerminalApi &api, std::function<bool(ScanRequest)> submit, SessionSettings settings);
    void SetObserver(SessionObserver *observer) { observer_ = observer; }

    // The texts a terminal gets on first contact (and on a push).
    void SetTexts(std::vector<TerminalRequest> texts) { texts_ = std::move(texts); }
    // Sends `texts` to every terminal seen so far, and to new ones from now on.
    void Push(std::vector<TerminalRequest> texts, Time now);

    // The terminals proven in an earlier run (remembered in the database), the most
    // recently heard first: each is asked for its status, one every `recallEvery` from
    // the next Tick on, and proves itself by the reply as any address does (until then it
    // gets no text).  One that does not answer is asked again ever less often, as a
    // silent proven terminal is, and is not forgotten for its silence; it goes, past the
    // table's bound, after the unproven addresses.  Their first reply is not logged as
    // "first seen".
    void Recall(std::vector<std::string> addresses, Time now);
    std::size_t RecallsWaiting() const { return recalls_.size(); }

    // Library events.
    void Barcode(const std::string &address, const std::string &code, Time now);
    void Contact(const std::string &address, Time now); // a key or a reply: the terminal is there
    void Acknowledged(const std::string &address, Time now);
    // Ends our status request; false for a reply that no request of ours waited for
    // (then it tells nothing about the terminal).
    bool StatusReply(const std::string &address, Time now);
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
                      textsSent = 0, lookupsRefused = 0, droppedByBound = 0, droppedSilent = 0, unsolicitedStatus = 0;
    };
    const Counters &Counts() const { return counters_; }
    std::size_t TerminalCount() const { return terminals_.size(); }
    std::size_t ProvenCount() const { return proven_.size(); }
    bool Proven(const std::string &address) const;

private:
    enum class Job { None, Answer, Text, Idle, Status, Test, Screen };
    // The addresses by when they were last heard, least recent first: one list of the
    // unproven, one of the proven.
    struct Heard {
        std::string address;
        Time at;
    };
    using HeardList = std::list<Heard>;
    struct Terminal {
        bool proven = false;
        bool probed = false; // an unproven address got its one status request
        // Proven in an earlier run, not in this one yet: asked for its status as a silent
        // proven terminal is (ever less often), and never forgotten for its silence.
        bool recalled = false;
        HeardList::iterator heard;
        std::chrono::seconds statusInterval{0};
        std::optional<Time> statusAt; // the next status request (its entry in statusQueue_)
        bool backedOff = false;
        bool busy = false;    // a request of ours is under way
        bool sending = false; // inside TerminalApi::Send
        std::uint8_t refused = 0;
        Job job = Job::None;
        TerminalRequest inFlight;
        std::optional<TerminalRequest> answer; // the latest answer, waiting for the channel
        std::uint64_t latestScan = 0;
        Time scannedAt{};
        bool lookupPending = false;
        std::vector<TerminalRequest> texts; // to send from next_text on (no allocation while empty)
        std::size_t nextText = 0;
        bool textsFailed = false; // a text timed out: sent again at the next contact
        bool unreachable = false;
        std::optional<Time> idleAt;
        bool idleDue = false;
        // The latest answer's screens when it has more than one: shown in turn until
        // the idle screen or the next scan.
        std::vector<std::string> screens;
        std::size_t nextScreen = 0;
        std::optional<Time> screenAt;
        bool screenDue = false;
        std::optional<Time> retryAt;
        bool statusDue = false;
        std::optional<TerminalRequest> test;
    };

    Terminal &Touch(const std::string &address, Time now);
    void Prove(const std::string &address, Terminal &t, bool byStatus, Time now);
    void Drop(const std::string &address, SessionObserver::Drop why);
    void ScheduleStatus(const std::string &address, Terminal &t, Time at);
    void StartTexts(Terminal &t);
    void Pump(const std::string &address, Terminal &t, Time now);
    void Finished(const std::string &address, Terminal &t, bool acknowledged, Time now);
    void RecallDue(Time now);
    void StopScreens(Terminal &t);
    void NextScreenAfter(const std::string &address, Terminal &t, Time now);

    TerminalApi &api_;
    std::function<bool(ScanRequest)> submit_;
    SessionSettings settings_;
    SessionObserver *observer_ = nullptr;
    std::vector<TerminalRequest> texts_;
    std::unordered_map<std::string, Terminal> terminals_;
    HeardList unproven_, proven_;
    HeardList earlier_; // of an earlier run, not heard in this one yet (Recall)
    HeardList &ListOf(const Terminal &t) { return t.proven ? proven_ : t.recalled ? earlier_ : unproven_; }
    // Deadlines in the order they were set (each kind has one fixed delay, so each
    // queue is sorted); an entry whose terminal no longer waits is skipped.
    std::deque<std::pair<Time, std::string>> idleQueue_, retryQueue_, screenQueue_;
    // Status requests come at intervals that differ per terminal (backed off): a heap.
    using Due = std::pair<Time, std::string>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> statusQueue_;
    std::deque<std::string> recalls_; // waiting for their status request, in order
    Time nextRecall_{};
    std::unordered_set<std::string> remembered_; // proven in an earlier run
    std::optional<Time> lastErrorLog_;
    std::uint64_t errorsSinceLog_ = 0;
    // Lines about single terminals are rate-limited: a flood of addresses makes a few.
    LineLimiter terminalLines_{20, std::chrono::seconds(60)};
    std::optional<Time> lastBoundLog_;
    std::uint64_t boundSinceLog_ = 0;
    Counters counters_;
};

} // namespace velqserve
