// The terminals' side of the benchmarks, run in the terminals' namespace: one socket on
// 0.0.0.0:1001 plays N terminals from N addresses of 198.18.0.0/15 (IP_PKTINFO chooses
// the source address of each datagram and tells the address each reply went to).
//
//   velq_loadgen events --terminals=N [--window=W] [--inflight=C] [--warmup=S] [--duration=S]
//       closed loop: each terminal sends a barcode event, waits for its acknowledgement
//       and sends the next (new sequence byte, new code); at most W events of one
//       terminal and C of all terminals are outstanding, the terminals take turns.
//   velq_loadgen paced --terminals=N --rate=R [--warmup=S] [--duration=S]
//       open loop: R events a second at even spacing, each from the next terminal that
//       has nothing outstanding (an event finding none is counted as skipped).
//   velq_loadgen respond [--duration=S]
//       acknowledges every request frame 02 s X ... 03 with 02 s 06 03 from the address
//       it was sent to, until SIGTERM or the duration.
//
// Every run is bounded in time (--limit, 120 s by default) and sends only to the PC's
// address of the test network.  An event unanswered for --timeout ms (200) is counted
// as lost and its terminal goes on with the next one.  Prints one line of figures.
#include "common.h"
#include "udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

namespace {

struct Settings {
    std::uint32_t terminals = 1;
    std::uint32_t window = 1;
    std::uint32_t inflight = 1;
    double rate = 0;
    double warmup = 1;
    double duration = 3;
    double limit = 120;
    std::int64_t timeout = 200'000'000; // ns
    in_addr host{};
    int notify = 0; // the host's process, told of the measured window's start and end
};

class Terminals {
public:
    explicit Terminals(const Settings &s)
        : s_(s), sequence_(s.terminals), outstanding_(s.terminals), acknowledged_(s.terminals),
          sentAt_(static_cast<std::size_t>(s.terminals) * s.window), sentSequence_(sentAt_.size()),
          addresses_(s.terminals)
    {
        for (std::uint32_t i = 0; i < s.terminals; ++i) {
            sequence_[i] = static_cast<std::uint8_t>(0x80 + i % 128);
            addresses_[i] = TerminalAddress(i);
        }
    }

    // Queues the next event of the next terminal that may send one; false when none may.
    bool SendNext(UdpSocket &socket)
    {
        for (std::uint32_t tried = 0; tried < s_.terminals; ++tried) {
            const std::uint32_t t = cursor_;
            cursor_ = cursor_ + 1 == s_.terminals ? 0 : cursor_ + 1;
            if (outstanding_[t] >= s_.window)
                continue;
            const std::size_t slot = Slot(t, sequence_[t]);
            if (sentAt_[slot] != 0)
                continue; // an older event on this slot is still outstanding
            const std::uint8_t s = sequence_[t];
            sequence_[t] = static_cast<std::uint8_t>(s == 0xFF ? 0x80 : s + 1);
            socket.Queue(addresses_[t], s_.host, BarcodeFrame(s, ++code_));
            queued_.push_back(slot);
            sentSequence_[slot] = s;
            ++outstanding_[t];
            ++inflight_;
            ++sent_;
            return true;
        }
        return false;
    }

    // Sends what is queued and stamps it with the time of sending.
    void Flush(UdpSocket &socket)
    {
        if (queued_.empty())
            return;
        const std::int64_t now = NowNanoseconds();
        for (const std::size_t slot : queued_)
            sentAt_[slot] = now;
        queued_.clear();
        socket.Flush();
    }

    // Takes the acknowledgements of one read; records round trips when measuring.
    void Receive(UdpSocket &socket, int n, bool measuring)
    {
        const std::int64_t now = NowNanoseconds();
        for (int i = 0; i < n; ++i) {
            const auto &r = socket.At(i);
            const int s = AcknowledgementSequence(r.bytes);
            const std::int64_t t = TerminalIndex(r.destination);
            if (s < 0 || t < 0 || t >= s_.terminals || r.source.s_addr != s_.host.s_addr) {
                ++strays_;
                continue;
            }
            const auto terminal = static_cast<std::uint32_t>(t);
            const std::size_t slot = Slot(terminal, static_cast<std::uint8_t>(s));
            if (sentAt_[slot] == 0 || sentSequence_[slot] != s) {
                ++strays_; // late (counted lost already) or never sent
                continue;
            }
            if (measuring) {
                ++measured_;
                rtt_.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(now - sentAt_[slot], UINT32_MAX)));
            }
            if (!acknowledged_[terminal]) {
                acknowledged_[terminal] = true;
                ++terminalsHeard_;
            }
            Release(terminal, slot);
            ++acked_;
        }
    }

    // Gives up on events unanswered for the timeout.
    void Expire()
    {
        const std::int64_t before = NowNanoseconds() - s_.timeout;
        for (std::size_t slot = 0; slot < sentAt_.size(); ++slot) {
            if (sentAt_[slot] != 0 && sentAt_[slot] < before) {
                Release(static_cast<std::uint32_t>(slot / s_.window), slot);
                ++lost_;
            }
        }
    }

    bool AllHeard() const { return terminalsHeard_ == s_.terminals; }
    std::uint32_t Inflight() const { return inflight_; }
    std::uint64_t Sent() const { return sent_; }
    std::uint64_t Acked() const { return acked_; }
    std::uint64_t Lost() const { return lost_; }
    std::uint64_t Strays() const { return strays_; }
    std::uint64_t Measured() const { return measured_; }
    std::vector<std::uint32_t> &Rtt() { return rtt_; }

private:
    std::size_t Slot(std::uint32_t terminal, std::uint8_t sequence) const
    {
        return static_cast<std::size_t>(terminal) * s_.window + sequence % s_.window;
    }
    void Release(std::uint32_t terminal, std::size_t slot)
    {
        sentAt_[slot] = 0;
        --outstanding_[terminal];
        --inflight_;
    }

    const Settings &s_;
    std::vector<std::uint8_t> sequence_;
    std::vector<std::uint32_t> outstanding_;
    std::vector<bool> acknowledged_;
    std::vector<std::int64_t> sentAt_;
    std::vector<std::uint8_t> sentSequence_;
    std::vector<in_addr> addresses_;
    std::vector<std::size_t> queued_;
    std::vector<std::uint32_t> rtt_;
    std::uint32_t cursor_ = 0;
    std::uint32_t inflight_ = 0;
    std::uint32_t terminalsHeard_ = 0;
    std::uint64_t code_ = 5900000000000ull;
    std::uint64_t sent_ = 0, acked_ = 0, lost_ = 0, strays_ = 0, measured_ = 0;
};

void PrintEventFigures(const char *mode, const Settings &s, Terminals &t, double warmedUp, double measured)
{
    auto &rtt = t.Rtt();
    Figures f;
    f.Add("mode", mode)
        .Add("terminals", s.terminals)
        .Add("window", s.window)
        .Add("inflight", s.inflight)
        .Add("events_per_s", measured > 0 ? static_cast<double>(t.Measured()) / measured : 0)
        .Add("rtt_p50_us", Percentile(rtt, 50) / 1000)
        .Add("rtt_p99_us", Percentile(rtt, 99) / 1000)
        .Add("rtt_p999_us", Percentile(rtt, 99.9) / 1000)
        .Add("measured_s", measured)
        .Add("warmup_s", warmedUp)
        .Add("sent", static_cast<double>(t.Sent()))
        .Add("acked", static_cast<double>(t.Acked()))
        .Add("lost", static_cast<double>(t.Lost()))
        .Add("strays", static_cast<double>(t.Strays()));
    if (s.rate > 0)
        f.Add("rate", s.rate);
    f.Print();
}

// Closed loop.  Warm-up lasts until every terminal has been answered once (so the host
// holds a channel for each) and the warm-up time has passed.
int RunEvents(const Settings &s)
{
    UdpSocket socket(true, 20, 8 << 20);
    Terminals t(s);
    const std::int64_t start = NowNanoseconds();
    const std::int64_t limit = start + static_cast<std::int64_t>(s.limit * 1e9);
    std::int64_t measureFrom = 0, measureTo = 0, lastExpiry = start;
    while (!StopRequested()) {
        while (t.Inflight() < s.inflight && t.SendNext(socket)) {
        }
        t.Flush(socket);
        const int n = socket.ReceiveBatch(false);
        const std::int64_t now = NowNanoseconds();
        if (measureFrom == 0 && t.AllHeard() && now - start >= static_cast<std::int64_t>(s.warmup * 1e9)) {
            measureFrom = now;
            measureTo = now + static_cast<std::int64_t>(s.duration * 1e9);
            SignalMark(s.notify);
        }
        t.Receive(socket, n, measureFrom != 0 && now >= measureFrom);
        if (measureFrom != 0 && now >= measureTo)
            break;
        if (now >= limit)
            break;
        if (now - lastExpiry > s.timeout / 2) {
            t.Expire();
            lastExpiry = now;
        }
    }
    const std::int64_t end = NowNanoseconds();
    if (measureFrom)
        SignalMark(s.notify);
    const double warmedUp = static_cast<double>((measureFrom ? measureFrom : end) - start) / 1e9;
    const double measured = measureFrom ? static_cast<double>(end - measureFrom) / 1e9 : 0;
    PrintEventFigures("events", s, t, warmedUp, measured);
    return measureFrom ? 0 : 1;
}

// Open loop at a fixed rate: the events are due at even spacing from the start; a late
// sender catches up at once, so the rate holds on average.
int RunPaced(const Settings &s)
{
    UdpSocket socket(true, 0, 8 << 20);
    Terminals t(s);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const double spacing = 1e9 / s.rate;
    const std::int64_t start = NowNanoseconds();
    const std::int64_t measureFrom = start + static_cast<std::int64_t>(s.warmup * 1e9);
    const std::int64_t measureTo = measureFrom + static_cast<std::int64_t>(s.duration * 1e9);
    std::uint64_t due = 0, skipped = 0;
    std::int64_t lastExpiry = start;
    bool marked = false;
    while (!StopRequested()) {
        std::int64_t now = NowNanoseconds();
        if (now >= measureTo)
            break;
        if (!marked && now >= measureFrom) {
            SignalMark(s.notify);
            marked = true;
        }
        while (start + static_cast<std::int64_t>(static_cast<double>(due) * spacing) <= now) {
            ++due;
            if (!t.SendNext(socket))
                ++skipped;
        }
        t.Flush(socket);
        const auto next = start + static_cast<std::int64_t>(static_cast<double>(due) * spacing);
        const std::int64_t wait = std::max<std::int64_t>(0, next - NowNanoseconds());
        pollfd p{socket.fd(), POLLIN, 0};
        timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        if (::ppoll(&p, 1, &timeout, nullptr) > 0) {
            int n;
            while ((n = socket.ReceiveBatch(true)) > 0) {
                now = NowNanoseconds();
                t.Receive(socket, n, now >= measureFrom);
            }
        }
        if (now - lastExpiry > s.timeout / 2) {
            t.Expire();
            lastExpiry = now;
        }
    }
    const double measured = static_cast<double>(NowNanoseconds() - measureFrom) / 1e9;
    SignalMark(s.notify);
    Figures f;
    auto &rtt = t.Rtt();
    f.Add("mode", "paced")
        .Add("terminals", s.terminals)
        .Add("rate", s.rate)
        .Add("events_per_s", measured > 0 ? static_cast<double>(t.Measured()) / measured : 0)
        .Add("rtt_p50_us", Percentile(rtt, 50) / 1000)
        .Add("rtt_p99_us", Percentile(rtt, 99) / 1000)
        .Add("rtt_p999_us", Percentile(rtt, 99.9) / 1000)
        .Add("measured_s", measured)
        .Add("sent", static_cast<double>(t.Sent()))
        .Add("acked", static_cast<double>(t.Acked()))
        .Add("lost", static_cast<double>(t.Lost()))
        .Add("skipped", static_cast<double>(skipped))
        .Add("strays", static_cast<double>(t.Strays()));
    f.Print();
    return 0;
}

// The terminal side of the request benchmark: every request frame is acknowledged.
int RunRespond(const Settings &s)
{
    UdpSocket socket(true, 20, 8 << 20);
    const std::int64_t end = NowNanoseconds() + static_cast<std::int64_t>(std::min(s.duration, s.limit) * 1e9);
    std::uint64_t answered = 0, ignored = 0;
    char ack[4] = {0x02, 0, 0x06, 0x03};
    while (!StopRequested() && NowNanoseconds() < end) {
        const int n = socket.ReceiveBatch(false);
        for (int i = 0; i < n; ++i) {
            const auto &r = socket.At(i);
            if (!IsFrame(r.bytes) || r.bytes[2] == 0x06 || r.source.s_addr != s.host.s_addr ||
                TerminalIndex(r.destination) < 0) {
                ++ignored;
                continue;
            }
            ack[1] = r.bytes[1];
            socket.Queue(r.destination, r.source, std::string_view(ack, sizeof ack));
            ++answered;
        }
        socket.Flush();
    }
    Figures()
        .Add("mode", "respond")
        .Add("answered", static_cast<double>(answered))
        .Add("ignored", static_cast<double>(ignored))
        .Print();
    return 0;
}

} // namespace

} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    const Options o(argc, argv);
    Settings s;
    s.terminals = static_cast<std::uint32_t>(o.Number("terminals", 1));
    s.window = static_cast<std::uint32_t>(o.Number("window", 1));
    s.inflight = static_cast<std::uint32_t>(o.Number("inflight", static_cast<double>(s.terminals) * s.window));
    s.rate = o.Number("rate", 0);
    s.warmup = o.Number("warmup", 1);
    s.duration = o.Number("duration", o.Mode() == "respond" ? 60 : 3);
    s.limit = o.Number("limit", 120);
    s.timeout = static_cast<std::int64_t>(o.Number("timeout", 200) * 1e6);
    s.notify = static_cast<int>(o.Number("notify", 0));
    ::inet_pton(AF_INET, o.Text("host", PcAddress).c_str(), &s.host);
    if (s.terminals < 1 || s.terminals > MaxTerminals || s.window < 1 || s.window > 128 || 128 % s.window != 0 ||
        s.inflight < 1) {
        std::fprintf(stderr, "velq_loadgen: 1..%u terminals, a window dividing 128, inflight >= 1\n", MaxTerminals);
        return 2;
    }
    PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    StopOnSignals();
    if (o.Mode() == "events")
        return RunEvents(s);
    if (o.Mode() == "paced" && s.rate > 0)
        return RunPaced(s);
    if (o.Mode() == "respond")
        return RunRespond(s);
    std::fprintf(stderr, "usage: velq_loadgen events|paced|respond [--options]\n");
    return 2;
}
