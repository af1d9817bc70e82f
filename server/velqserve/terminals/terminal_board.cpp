#include "terminal_board.h"

#include <velquard.h>

#include <arpa/inet.h>

#include <algorithm>

namespace velqserve {

bool TerminalInfo::Answering(Time now, std::chrono::seconds silentAfter) const
{
    if (!heardSinceStart)
        return false;
    // A timeout holds until a later datagram, even within the silence limit: after a datagram at
    // 12:00:00 and a timeout at 12:00:05, only a datagram from 12:00:06 on makes the terminal
    // answer again. Equal times count as a timeout.
    if (lastTimeoutAt && *lastTimeoutAt >= lastDatagram)
        return false;
    // A datagram can be stamped after `now`, since Count reads the clock before it waits for the
    // mutex; the negative difference then counts as answering.
    return now - lastDatagram <= silentAfter;
}

// Empty functions are replaced by the system clock and calendar, so now_ and localHour_ are called
// without a check. `metrics` may be null, which each use tests; otherwise it must outlive the
// board.
TerminalBoard::TerminalBoard(Metrics *metrics, std::chrono::seconds silentAfter, std::function<Time()> now,
                             LocalHour localHour)
    : metrics_(metrics), silentAfter_(silentAfter),
      now_(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }),
      localHour_(localHour ? std::move(localHour) : LocalHour(LocalDateHour))
{
}

TerminalInfo &TerminalBoard::Entry(const std::string &address, Time now)
{
    auto [it, added] = terminals_.try_emplace(address);
    TerminalInfo &t = it->second;
    // A row made by Expect has no times yet and is filled like a new one, while a remembered row
    // keeps its firstSeen. NeverHeard has to be asked before heardSinceStart is set below, or the
    // expected row would look already heard.
    if (added || t.NeverHeard()) {
        t.address = address;
        t.firstSeen = now;
        t.lastDatagram = now;
    }
    t.heardSinceStart = true;
    return t;
}

void TerminalBoard::Datagram(const std::string &address)
{
    const Time now = now_();
    std::lock_guard lock(mutex_);
    // Entry sets lastDatagram only on a row it fills for the first time, so a known row is moved
    // forward here; Scanned and Status do not do it.
    Entry(address, now).lastDatagram = now;
}

void TerminalBoard::Scanned(const std::string &address, const std::string &code)
{
    const Time now = now_();
    const auto [day, hour] = localHour_(now);
    if (metrics_)
        metrics_->scans->Increment();
    std::lock_guard lock(mutex_);
    TerminalInfo &t = Entry(address, now);
    t.lastScan = now;
    t.lastCode = code;
    // Both belong to the previous scan and would otherwise show beside the new code until Answered
    // and AnswerDelivered report on it.
    t.lastOutcome.reset();
    t.lastAnswerDelivered.reset();
    ++t.scans;
    // The chart changes day with a scan, not at midnight. Until the first scan of a day day_ names
    // an earlier one, which is why Count and Take compare it with today before they use byHour_.
    if (day != day_) { // a new day starts a new chart
        day_ = day;
        byHour_.fill(0);
    }
    // An hour outside 0 to 23 is left out of the chart, though the scan still counts in the row.
    if (hour >= 0 && hour < 24)
        ++byHour_[static_cast<std::size_t>(hour)];
}

void TerminalBoard::Status(const std::string &address, std::uint8_t status, std::uint8_t flags,
                           const std::string &firmware)
{
    const Time now = now_();
    std::lock_guard lock(mutex_);
    TerminalInfo &t = Entry(address, now);
    t.statusAt = now;
    t.status = status;
    t.flags = flags;
    t.firmware = firmware;
}

void TerminalBoard::Acknowledged(const std::string &)
{
    if (metrics_)
        metrics_->acknowledged->Increment();
}

void TerminalBoard::Error(const std::string &address, std::uint8_t code, const std::string &text)
{
    const Time now = now_();
    if (metrics_) {
        if (code == VELQUARD_TIMEOUT)
            metrics_->timeouts->Increment();
        if (code == VELQUARD_BUSY)
            metrics_->busyRetries->Increment();
    }
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(address); // errors are of our requests: no new row
    if (it == terminals_.end())
        return;
    TerminalInfo &t = it->second;
    t.lastErrorAt = now;
    t.lastErrorCode = code;
    t.lastError = text;
    // Kept apart from lastErrorAt because Answering looks at timeouts alone: a later busy error
    // replaces the last error but not this time.
    if (code == VELQUARD_TIMEOUT)
        t.lastTimeoutAt = now;
}

// The outcome is counted even if the terminal has no row; an answer does not create one.
void TerminalBoard::Answered(const ScanAnswer &answer)
{
    if (metrics_) {
        switch (answer.outcome) {
        case ScanAnswer::Outcome::Found:
            metrics_->found->Increment();
            break;
        case ScanAnswer::Outcome::NotFound:
            metrics_->notFound->Increment();
            break;
        case ScanAnswer::Outcome::BadCheckDigit:
            metrics_->invalidCode->Increment();
            break;
        case ScanAnswer::Outcome::Failed:
            metrics_->lookupFailed->Increment();
            break;
        }
    }
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(answer.terminal);
    if (it != terminals_.end())
        it->second.lastOutcome = answer.outcome;
}

void TerminalBoard::Ignored(const std::string &)
{
    if (metrics_)
        metrics_->ignoredEvents->Increment();
}

void TerminalBoard::Proven(const std::string &address)
{
    std::lock_guard lock(mutex_);
    if (auto it = terminals_.find(address); it != terminals_.end())
        it->second.proven = true;
}

// The drop is counted even when the row stays.
void TerminalBoard::Dropped(const std::string &address, Drop why)
{
    if (metrics_)
        (why == Drop::Bound ? metrics_->droppedBound : metrics_->droppedSilent)->Increment();
    std::lock_guard lock(mutex_);
    // A row from before the restart or from the configuration stays: it is bounded apart.
    if (auto it = terminals_.find(address); it != terminals_.end() && !it->second.remembered && !it->second.listed)
        terminals_.erase(it);
}

void TerminalBoard::LookupRefused(const std::string &)
{
    if (metrics_)
        metrics_->lookupsRefused->Increment();
}

void TerminalBoard::AnswerDelivered(const std::string &address, bool delivered)
{
    std::lock_guard lock(mutex_);
    if (auto it = terminals_.find(address); it != terminals_.end())
        it->second.lastAnswerDelivered = delivered;
}

bool TerminalBoard::Knows(const std::string &address) const
{
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(address);
    return it != terminals_.end() && it->second.heardSinceStart;
}

void TerminalBoard::Remember(const std::string &address, Time lastHeard)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = terminals_.try_emplace(address);
    TerminalInfo &t = it->second;
    // What was heard since the start is newer than the saved time and is kept. A row from Expect
    // is still unheard and gets filled, so Remember and Expect may come in either order.
    if (!added && t.heardSinceStart)
        return;
    t.address = address;
    // With `saved` equal to lastDatagram, TakeHeard does not hand the same time back to be saved
    // again.
    t.firstSeen = t.lastDatagram = t.saved = lastHeard;
    t.remembered = true;
    t.heardSinceStart = false;
}

void TerminalBoard::Expect(const std::string &address)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = terminals_.try_emplace(address);
    if (added) {
        it->second.address = address;
        it->second.heardSinceStart = false;
    }
    it->second.listed = true;
}

void TerminalBoard::CountEarlier(Time hour, std::uint64_t scans)
{
    const std::string today = localHour_(now_()).first;
    const auto [day, h] = localHour_(hour);
    if (day != today || h < 0 || h >= 24)
        return;
    std::lock_guard lock(mutex_);
    if (day_ != today) {
        day_ = today;
        byHour_.fill(0);
    }
    byHour_[static_cast<std::size_t>(h)] += scans;
}

std::vector<std::pair<std::string, TerminalBoard::Time>> TerminalBoard::TakeHeard()
{
    std::vector<std::pair<std::string, Time>> heard;
    std::lock_guard lock(mutex_);
    for (auto &[address, t] : terminals_)
        if (t.proven && t.heardSinceStart && t.lastDatagram > t.saved) {
            heard.emplace_back(address, t.lastDatagram);
            // The time is marked as saved when handed out, not when stored: a caller that fails to
            // store it gets this terminal again only after a newer datagram.
            t.saved = t.lastDatagram;
        }
    return heard;
}

// Counts the copied rows only, so for a limited page it is the number on that page; Count gives it
// for the whole board.
std::size_t TerminalBoard::Snapshot::Answering() const
{
    std::size_t n = 0;
    for (const TerminalInfo &t : terminals)
        n += t.Answering(now, silentAfter);
    return n;
}

TerminalBoard::Counts TerminalBoard::Count() const
{
    Counts c;
    c.now = now_();
    const std::string today = localHour_(c.now).first;
    c.day = today;
    std::lock_guard lock(mutex_);
    for (const auto &[address, info] : terminals_) {
        c.answering += info.Answering(c.now, silentAfter_);
        c.proven += info.proven;
        c.neverHeard += info.NeverHeard();
    }
    // Remembered terminals count as seen even if they have been silent since the start; only
    // expected ones never heard are taken off.
    c.seen = terminals_.size() - c.neverHeard;
    if (day_ == today)
        c.scansByHour = byHour_;
    return c;
}

TerminalBoard::Snapshot TerminalBoard::Take(std::size_t offset, std::size_t limit) const
{
    Snapshot s;
    s.now = now_();
    s.silentAfter = silentAfter_;
    const std::string today = localHour_(s.now).first;
    s.day = today;
    // By address as a person reads them (198.18.0.9 before 198.18.0.10).
    auto key = [](const std::string &address) {
        in_addr a{};
        // Text that is not an IPv4 address sorts to the end, where `before` settles equal keys by
        // the text itself.
        return ::inet_pton(AF_INET, address.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0xFFFFFFFFu;
    };
    using Row = std::pair<std::uint32_t, const TerminalInfo *>;
    auto before = [](const Row &x, const Row &y) {
        return x.first != y.first ? x.first < y.first : x.second->address < y.second->address;
    };
    std::lock_guard lock(mutex_);
    // Only the asked-for page is copied; the rest is ordered by reference.
    std::vector<Row> rows;
    rows.reserve(terminals_.size());
    // The rows point into the map, so the mutex must be held until the page is copied.
    for (const auto &[address, info] : terminals_)
        rows.emplace_back(key(address), &info);
    s.total = rows.size();
    const std::size_t first = std::min(offset, rows.size());
    // Limiting against what is left avoids the overflow of offset + limit when `limit` is
    // SIZE_MAX. With 25 rows, offset 20 and limit 10 the page is rows 20 to 24; an offset past the
    // end gives an empty page.
    const std::size_t last = first + std::min(limit, rows.size() - first);
    if (last < rows.size())
        std::nth_element(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(last), rows.end(), before);
    std::sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(last), before);
    s.terminals.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        s.terminals.push_back(*rows[i].second);
    if (day_ == today)
        s.scansByHour = byHour_;
    return s;
}

} // namespace velqserve
