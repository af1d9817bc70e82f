// Every terminal heard from, as the web page and /api/terminals show it: its last
// datagram, last scan, firmware and flags from its status reply, its last error; and
// today's scans per hour.  Written on the library's thread (it is a TerminalEvents, and
// follows the sessions: an address they drop leaves the board), read by the HTTP
// threads: the counts without a copy, the rows a page at a time.
#pragma once

#include "local_time.h"
#include "metrics.h"
#include "scan.h"
#include "sessions.h"
#include "terminal_events.h"

#include <array>
#include <cstdint>
#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velqserve {

struct TerminalInfo {
    using Time = std::chrono::system_clock::time_point;
    std::string address;
    Time firstSeen{}, lastDatagram{};
    std::optional<Time> lastScan;
    std::string lastCode;
    std::optional<ScanAnswer::Outcome> lastOutcome;
    std::uint64_t scans = 0;
    std::optional<Time> statusAt; // when the terminal last answered a status request
    std::uint8_t status = 0, flags = 0;
    std::string firmware;
    std::optional<Time> lastErrorAt, lastTimeoutAt;
    std::uint8_t lastErrorCode = 0;
    std::string lastError;
    bool proven = false;                     // acknowledged or answered a request of ours
    std::optional<bool> lastAnswerDelivered; // of the last scan's answer; nullopt: not yet known
    // Rows that outlive the sessions: a terminal proven before the restart (remembered in
    // the database, its last datagram from then) and an address of [server] terminals.
    bool remembered = false, listed = false;
    bool heardSinceStart = true;
    Time saved{}; // the last datagram as last saved to the database
    bool NeverHeard() const { return !heardSinceStart && !remembered; }

    static constexpr std::uint8_t kDisplayDamaged = 0x10, kLowBattery = 0x20;
    // Heard since start, within `silent_after`, and no request timed out since.
    bool Answering(Time now, std::chrono::seconds silentAfter) const;
};

class TerminalBoard : public TerminalEvents, public SessionObserver {
public:
    using Time = TerminalInfo::Time;
    // `local_hour`: the local date (YYYY-MM-DD) and hour of a time (tests fix the zone).
    using LocalHour = std::function<std::pair<std::string, int>(Time)>;

    TerminalBoard(Metrics *metrics, std::chrono::seconds silentAfter, std::function<Time()> now = nullptr,
                  LocalHour localHour = nullptr);

    void Datagram(const std::string &address) override;
    void Scanned(const std::string &address, const std::string &code) override;
    void Status(const std::string &address, std::uint8_t status, std::uint8_t flags,
                const std::string &firmware) override;
    void Acknowledged(const std::string &address) override;
    void Error(const std::string &address, std::uint8_t code, const std::string &text) override;
    void Ignored(const std::string &address) override;
    void Proven(const std::string &address) override;
    void Dropped(const std::string &address, Drop why) override;
    void LookupRefused(const std::string &address) override;
    void AnswerDelivered(const std::string &address, bool delivered) override;
    // A lookup's outcome (on the library's thread, as answers come back).
    void Answered(const ScanAnswer &answer);
    // Heard from since start.
    bool Knows(const std::string &address) const;

    // Before the first datagram: a terminal proven before the restart, heard last at
    // `lastHeard` (silent until heard again), and an address that should be a terminal
    // (shown as never heard until it is).
    void Remember(const std::string &address, Time lastHeard);
    void Expect(const std::string &address);
    // Scans before the start (the reports' count of the hour that begins at `hour`): on
    // today's chart when that hour is of today.
    void CountEarlier(Time hour, std::uint64_t scans);
    // The proven terminals heard since they were last taken, with their last datagram:
    // what the server saves to the database once a minute.
    std::vector<std::pair<std::string, Time>> TakeHeard();

    struct Snapshot {
        Time now{};
        std::chrono::seconds silentAfter{};
        std::vector<TerminalInfo> terminals; // by address, from `offset`, at most `limit`
        std::size_t total = 0;               // on the whole board
        std::string day;                     // local date of scans_by_hour
        std::array<std::uint64_t, 24> scansByHour{};
        std::size_t Answering() const;
    };
    Snapshot Take(std::size_t offset = 0, std::size_t limit = SIZE_MAX) const;

    // Counted under the mutex, without copying the board.
    struct Counts {
        std::size_t seen = 0, answering = 0, proven = 0, neverHeard = 0;
        std::string day;
        std::array<std::uint64_t, 24> scansByHour{};
        Time now{};
    };
    Counts Count() const;

private:
    TerminalInfo &Entry(const std::string &address, Time now); // under the mutex

    Metrics *metrics_;
    std::chrono::seconds silentAfter_;
    std::function<Time()> now_;
    LocalHour localHour_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, TerminalInfo> terminals_; // every datagram looks here
    std::string day_;
    std::array<std::uint64_t, 24> byHour_{};
};

} // namespace velqserve
