/*
 * Drives a closed loop of requests over a set of terminals and prints one line of figures. Run
 * starts requests through the derived class's Send, then hands control to its Wait, which reports
 * outcomes through Answered and Failed. Both free the terminal through Release, so the next pass
 * can use it again. A nonzero entry in sentAt_ marks a terminal as busy, and inflight_ counts
 * those entries.
 */
#include "requests.h"

#include <algorithm>
#include <climits>

namespace bench {

RequestSettings RequestSettings::From(const Options &o)
{
    RequestSettings s;
    s.terminals = static_cast<std::uint32_t>(o.Number("terminals", s.terminals));
    s.inflight = static_cast<std::uint32_t>(o.Number("inflight", s.inflight));
    s.warmup = o.Number("warmup", s.warmup);
    s.duration = o.Number("duration", s.duration);
    s.limit = o.Number("limit", s.limit);
    s.terminals = std::clamp<std::uint32_t>(s.terminals, 1, MaxTerminals);
    // Needs the clamped terminal count as its upper bound: with 10 terminals the default of 64
    // becomes 10, as each holds one request at most.
    s.inflight = std::clamp<std::uint32_t>(s.inflight, 1, s.terminals);
    return s;
}

RequestLoop::RequestLoop(const RequestSettings &s) : s_(s), sentAt_(s.terminals), heard_(s.terminals) {}

int RequestLoop::Run(const char *mode)
{
    const std::int64_t start = NowNanoseconds();
    const std::int64_t limit = start + static_cast<std::int64_t>(s_.limit * 1e9);
    std::int64_t measureFrom = 0, measureTo = 0, lastExpiry = start;
    double cpuFrom = 0;
    while (!StopRequested()) {
        // One lap at most, so the loop ends even when the terminals left are all busy.
        for (std::uint32_t tried = 0; inflight_ < s_.inflight && tried < s_.terminals; ++tried) {
            const std::uint32_t t = cursor_;
            cursor_ = cursor_ + 1 == s_.terminals ? 0 : cursor_ + 1;
            if (sentAt_[t] != 0)
                continue;
            // Stamped and counted before Send, so that an outcome reported from inside Send finds
            // the request outstanding.
            sentAt_[t] = NowNanoseconds();
            ++inflight_;
            ++sent_;
            Send(t);
        }
        Wait();
        const std::int64_t now = NowNanoseconds();
        // Checked after Wait, so the answers that complete the warm-up stay out of the figures. A
        // terminal that never answers holds the warm-up until the limit, and Run returns 1.
        if (measureFrom == 0 && heardCount_ == s_.terminals &&
            now - start >= static_cast<std::int64_t>(s_.warmup * 1e9)) {
            measureFrom = now;
            measureTo = now + static_cast<std::int64_t>(s_.duration * 1e9);
            measuring_ = true;
            cpuFrom = ProcessCpuSeconds();
        }
        if ((measureFrom != 0 && now >= measureTo) || now >= limit)
            break;
        // The scan covers every terminal, so it runs at most once per 100 ms; a timeout may be
        // noticed that much late.
        if (now - lastExpiry > 100'000'000) {
            for (std::uint32_t t = 0; t < s_.terminals; ++t)
                if (sentAt_[t] != 0 && now - sentAt_[t] > s_.timeout)
                    Failed(t);
            lastExpiry = now;
        }
    }
    const std::int64_t end = NowNanoseconds();
    const double cpu = ProcessCpuSeconds() - cpuFrom;
    const double measured = measureFrom ? static_cast<double>(end - measureFrom) / 1e9 : 0;
    Figures()
        .Add("mode", mode)
        .Add("terminals", s_.terminals)
        .Add("inflight", s_.inflight)
        .Add("requests_per_s", measured > 0 ? static_cast<double>(measured_) / measured : 0)
        .Add("cpu_us_per_request", measured_ > 0 ? cpu / static_cast<double>(measured_) * 1e6 : 0)
        .Add("rtt_p50_us", Percentile(rtt_, 50) / 1000)
        .Add("rtt_p99_us", Percentile(rtt_, 99) / 1000)
        .Add("measured_s", measured)
        .Add("warmup_s", static_cast<double>((measureFrom ? measureFrom : end) - start) / 1e9)
        .Add("sent", static_cast<double>(sent_))
        .Add("answered", static_cast<double>(answered_))
        .Add("failed", static_cast<double>(failed_))
        .Add("rss_bytes", static_cast<double>(ResidentBytes()))
        .Print();
    return measureFrom ? 0 : 1;
}

void RequestLoop::Answered(std::uint32_t terminal)
{
    // A repeated answer, or one for a request already given up, finds 0 here and changes nothing.
    if (terminal >= s_.terminals || sentAt_[terminal] == 0)
        return;
    if (measuring_) {
        ++measured_;
        // Nanoseconds, capped at about 4.29 s to fit 32 bits.
        rtt_.push_back(
            static_cast<std::uint32_t>(std::min<std::int64_t>(NowNanoseconds() - sentAt_[terminal], UINT32_MAX)));
    }
    if (!heard_[terminal]) {
        heard_[terminal] = true;
        ++heardCount_;
    }
    ++answered_;
    Release(terminal);
}

void RequestLoop::Failed(std::uint32_t terminal)
{
    if (terminal >= s_.terminals || sentAt_[terminal] == 0)
        return;
    ++failed_;
    Release(terminal);
}

// Callers check that the terminal is busy first; otherwise the unsigned inflight_ could wrap below
// zero.
void RequestLoop::Release(std::uint32_t terminal)
{
    sentAt_[terminal] = 0;
    --inflight_;
}

} // namespace bench
