// Every terminal heard from, as the web page and /api/terminals show it: its last
// datagram, last scan, firmware and flags from its status reply, its last error; and
// today's scans per hour.  Written on the library's thread (it is a TerminalEvents),
// read by the HTTP threads as a copy taken under a mutex.
#pragma once

#include "local_time.h"
#include "metrics.h"
#include "scan.h"
#include "terminal_events.h"

#include <array>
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

    static constexpr std::uint8_t kDisplayDamaged = 0x10, kLowBattery = 0x20;
    // Heard from within `silent_after`, and no request timed out since.
    bool Answering(Time now, std::chrono::seconds silentAfter) const;
};

class TerminalBoard : public TerminalEvents {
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
    // A lookup's outcome (on the library's thread, as answers come back).
    void Answered(const ScanAnswer &answer);
    // Heard from at least once.
    bool Knows(const std::string &address) const;

    struct Snapshot {
        Time now{};
        std::chrono::seconds silentAfter{};
        std::vector<TerminalInfo> terminals; // by address
        std::string day;                     // local date of scans_by_hour
        std::array<std::uint64_t, 24> scansByHour{};
        std::size_t Answering() const;
    };
    Snapshot Take() const;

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
