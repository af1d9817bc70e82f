// Runs the same list of requests on many terminals over the library: one request per
// terminal at a time (the next one once the previous is settled by its reply or its
// acknowledgement), at most `parallel` terminals at once, new terminals started at most
// `rate` per second.  Every request ends in exactly one of: error 7 or 10 at once, its
// reply, the acknowledgement, or error 8; the first failure ends the terminal's turn.
// The results come out in the order of the targets, each as soon as the ones before it
// are out.
#pragma once

#include "library.h"
#include "request.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velq {

enum class Outcome : std::uint8_t { Ok, Timeout, Busy, Invalid, Failed };
const char *OutcomeName(Outcome outcome); // "ok", "timeout", "busy", "invalid", "failed"

// The reply that settled the last read.
struct Reply {
    std::uint8_t status = 0;
    std::uint8_t flags = 0;
    std::string text; // firmware, memory, display text or barcode (bytes as received)
    std::uint8_t cursor = 0;
    std::uint8_t key = 0;
};

struct TerminalResult {
    std::string address;
    Outcome outcome = Outcome::Ok;
    std::size_t settled = 0; // requests settled before the end (all of them when Ok)
    std::string errorText;   // the library's text of the error that ended it
    Reply reply;
    double roundTripMs = 0; // of the last settled request
};

class Scheduler : public LibraryEvents {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::size_t parallel = 64;
        double rate = 0; // terminals started per second; 0: no pacing
    };

    Scheduler(
        Library &library, std::vector<std::uint32_t> addresses, std::vector<Request> steps, Options options,
        std::function<void(const TerminalResult &)> onResult,
        std::function<Clock::time_point()> now = [] { return Clock::now(); });

    // Sends what may go now: the next request of every terminal whose last one was
    // settled, then new terminals as the limits allow.  Call it after the library's
    // events were handled and when NextStart() is due.  Never call it from a callback.
    void Pump();
    // When pacing holds back the next terminal: the time it may start.
    std::optional<Clock::time_point> NextStart() const;
    bool Done() const { return emitted_ == addresses_.size(); }
    std::size_t Total() const { return addresses_.size(); }
    std::size_t Finished() const { return finished_; }
    std::size_t Started() const { return started_; }
    // Gives out the finished results still held back by unfinished ones before them
    // (after an interruption); the number of terminals not finished.
    std::size_t FlushFinished();

    void OnBarcode(const std::string &address, const std::string &barcode, std::uint8_t source) override;
    void OnStatus(const std::string &address, std::uint8_t status, std::uint8_t flags,
                  const std::string &firmware) override;
    void OnMemory(const std::string &address, const std::string &text) override;
    void OnDisplay(const std::string &address, const std::string &text, std::uint8_t cursor) override;
    void OnKey(const std::string &address, std::uint8_t key, std::uint8_t source) override;
    void OnError(const std::string &address, std::uint8_t kind, std::uint8_t code, const std::string &text) override;
    void OnAcknowledge(const std::string &address, std::uint8_t kind) override;

private:
    struct Active {
        std::size_t index = 0;
        std::size_t step = 0;
        bool waiting = false;
        Clock::time_point sentAt{};
        TerminalResult result;
    };

    void SendStep(const std::string &address);
    // The terminal's current request is settled by a callback of this kind.
    Active *Waiting(const std::string &address, Settles by);
    void Settle(Active &active);
    void Finish(const std::string &address, Outcome outcome, std::string errorText);
    void Emit();

    Library &library_;
    std::vector<std::uint32_t> addresses_;
    std::vector<Request> steps_;
    Options options_;
    std::function<void(const TerminalResult &)> onResult_;
    std::function<Clock::time_point()> now_;

    std::unordered_map<std::string, Active> active_;
    std::vector<std::string> ready_; // settled, their next request not yet sent
    std::map<std::size_t, TerminalResult> finishedAhead_;
    std::size_t started_ = 0;
    std::size_t finished_ = 0;
    std::size_t emitted_ = 0;
    std::optional<Clock::time_point> firstStart_;
};

} // namespace velq
