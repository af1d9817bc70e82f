// The terminals' side of the velqserve benchmark, run in the terminals' namespace: N
// terminals scan EAN-13 codes of the benchmark's price list (bench/velqserve_list.py)
// and take what a price checker gets back: the acknowledgement of the scan and a
// display request, which each terminal acknowledges.  A scan counts as answered when
// its display request arrives; scan-to-display is the time from sending the scan to
// that arrival.  Every other request (texts) is acknowledged too.
//
//   velq_scan_loadgen closed --terminals=N [--inflight=C] [--warmup=S] [--duration=S]
//       each terminal scans again once its answer is there; at most C scans outstanding
//   velq_scan_loadgen paced --terminals=N --rate=R [--warmup=S] [--duration=S]
//       R scans a second at even spacing, each from the next terminal without a scan
//       outstanding (a scan finding none is counted as skipped)
//
// --products=P: codes are drawn from the first P products (1,000,000).  A scan
// unanswered for --timeout ms (1000) is counted as lost.  Bounded by --limit (120 s);
// sends only to the PC's address of the test network.  Prints one line of figures.
#include "common.h"
#include "udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/prctl.h>

#include <cstdio>
#include <deque>
#include <vector>

namespace bench {

namespace {

struct Settings {
    std::uint32_t terminals = 1;
    std::uint32_t inflight = 64;
    std::uint32_t products = 1'000'000;
    double rate = 0, warmup = 1, duration = 3, limit = 120;
    std::int64_t timeout = 1'000'000'000;
    in_addr host{};
    int notify = 0;
};

// The list's code of product i: 590, nine digits of i, the EAN-13 check digit.
std::uint64_t ProductCode(std::uint64_t i)
{
    const std::uint64_t body = 590'000'000'000ull + i;
    int sum = 0, weight = 3;
    for (std::uint64_t b = body; b > 0; b /= 10) {
        sum += static_cast<int>(b % 10) * weight;
        weight = 4 - weight;
    }
    return body * 10 + static_cast<std::uint64_t>((10 - sum % 10) % 10);
}

class Scanners {
public:
    explicit Scanners(const Settings &s)
        : s_(s), sentAt_(s.terminals, 0), sequence_(s.terminals, 0x20), addresses_(s.terminals)
    {
        for (std::uint32_t i = 0; i < s.terminals; ++i) {
            addresses_[i] = TerminalAddress(i);
            idle_.push_back(i);
        }
    }

    // Queues a scan of the next idle terminal; false when every terminal waits.
    bool ScanNext(UdpSocket &socket)
    {
        if (idle_.empty())
            return false;
        const std::uint32_t t = idle_.front();
        idle_.pop_front();
        const std::uint8_t s = sequence_[t];
        sequence_[t] = static_cast<std::uint8_t>(s == 0x7F ? 0x20 : s + 1);
        random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
        socket.Queue(addresses_[t], s_.host, BarcodeFrame(s, ProductCode((random_ >> 33) % s_.products)));
        queued_.push_back(t);
        ++outstanding_;
        ++sent_;
        return true;
    }

    void Flush(UdpSocket &socket)
    {
        const std::int64_t now = NowNanoseconds();
        for (std::uint32_t t : queued_)
            sentAt_[t] = now;
        queued_.clear();
        socket.Flush();
    }

    void Receive(UdpSocket &socket, int n, bool measuring)
    {
        const std::int64_t now = NowNanoseconds();
        char ack[4] = {0x02, 0, 0x06, 0x03};
        for (int i = 0; i < n; ++i) {
            const auto &r = socket.At(i);
            const std::int64_t t = TerminalIndex(r.destination);
            if (!IsFrame(r.bytes) || t < 0 || t >= s_.terminals || r.source.s_addr != s_.host.s_addr) {
                ++strays_;
                continue;
            }
            const char command = r.bytes[2];
            if (command == 0x06) {
                ++scanAcks_; // the library took the scan
                continue;
            }
            const auto terminal = static_cast<std::uint32_t>(t);
            if (command == 0x38) {
                // A status request (velqserve asks every terminal it meets): answered with a
                // status reply as a terminal does, else the request holds the terminal's
                // channel until it times out.
                ++otherRequests_;
                static constexpr char kStatusReply[] = "\x02\x80\x38\x30\x8F"
                                                       "BENCH\x0D\x03";
                socket.Queue(r.destination, r.source, std::string_view(kStatusReply, sizeof kStatusReply - 1));
                continue;
            }
            ack[1] = r.bytes[1];
            socket.Queue(r.destination, r.source, std::string_view(ack, sizeof ack));
            if (command != 0x34) {
                ++otherRequests_;
                continue;
            }
            if (sentAt_[terminal] == 0) {
                ++lateAnswers_; // the scan was counted lost already
                continue;
            }
            if (measuring) {
                ++measured_;
                latency_.push_back(
                    static_cast<std::uint32_t>(std::min<std::int64_t>(now - sentAt_[terminal], UINT32_MAX)));
            }
            Heard(terminal);
            Release(terminal);
            ++answered_;
        }
        socket.Flush();
    }

    void Expire()
    {
        const std::int64_t before = NowNanoseconds() - s_.timeout;
        for (std::uint32_t t = 0; t < s_.terminals; ++t)
            if (sentAt_[t] != 0 && sentAt_[t] < before) {
                Release(t);
                ++lost_;
            }
    }

    bool AllHeard() const { return heardCount_ == s_.terminals; }
    std::uint32_t Outstanding() const { return outstanding_; }
    std::vector<std::uint32_t> &Latency() { return latency_; }
    void AddTo(Figures &f) const
    {
        f.Add("sent", static_cast<double>(sent_))
            .Add("answered", static_cast<double>(answered_))
            .Add("scan_acks", static_cast<double>(scanAcks_))
            .Add("lost", static_cast<double>(lost_))
            .Add("late_answers", static_cast<double>(lateAnswers_))
            .Add("other_requests", static_cast<double>(otherRequests_))
            .Add("strays", static_cast<double>(strays_));
    }
    std::uint64_t Measured() const { return measured_; }

private:
    void Heard(std::uint32_t t)
    {
        if (heard_.empty())
            heard_.assign(s_.terminals, false);
        if (!heard_[t]) {
            heard_[t] = true;
            ++heardCount_;
        }
    }
    void Release(std::uint32_t t)
    {
        sentAt_[t] = 0;
        --outstanding_;
        idle_.push_back(t);
    }

    const Settings &s_;
    std::vector<std::int64_t> sentAt_;
    std::vector<std::uint8_t> sequence_;
    std::vector<in_addr> addresses_;
    std::deque<std::uint32_t> idle_;
    std::vector<std::uint32_t> queued_;
    std::vector<bool> heard_;
    std::vector<std::uint32_t> latency_;
    std::uint32_t heardCount_ = 0, outstanding_ = 0;
    std::uint64_t random_ = 12345;
    std::uint64_t sent_ = 0, answered_ = 0, scanAcks_ = 0, lost_ = 0, lateAnswers_ = 0, otherRequests_ = 0, strays_ = 0,
                  measured_ = 0;
};

void Print(const char *mode, const Settings &s, Scanners &t, double measured, std::uint64_t skipped)
{
    auto &latency = t.Latency();
    Figures f;
    f.Add("mode", mode)
        .Add("terminals", s.terminals)
        .Add("scans_per_s", measured > 0 ? static_cast<double>(t.Measured()) / measured : 0)
        .Add("latency_p50_us", Percentile(latency, 50) / 1000)
        .Add("latency_p99_us", Percentile(latency, 99) / 1000)
        .Add("latency_p999_us", Percentile(latency, 99.9) / 1000)
        .Add("measured_s", measured)
        .Add("skipped", static_cast<double>(skipped));
    if (s.rate > 0)
        f.Add("rate", s.rate);
    else
        f.Add("inflight", s.inflight);
    t.AddTo(f);
    f.Print();
}

// Closed loop; the warm-up lasts until every terminal has had an answer once.
int RunClosed(const Settings &s)
{
    UdpSocket socket(true, 20, 8 << 20);
    Scanners t(s);
    const std::int64_t start = NowNanoseconds();
    const std::int64_t limit = start + static_cast<std::int64_t>(s.limit * 1e9);
    std::int64_t from = 0, to = 0, lastExpiry = start;
    while (!StopRequested()) {
        while (t.Outstanding() < s.inflight && t.ScanNext(socket)) {
        }
        t.Flush(socket);
        const int n = socket.ReceiveBatch(false);
        const std::int64_t now = NowNanoseconds();
        if (from == 0 && t.AllHeard() && now - start >= static_cast<std::int64_t>(s.warmup * 1e9)) {
            from = now;
            to = now + static_cast<std::int64_t>(s.duration * 1e9);
            SignalMark(s.notify);
        }
        t.Receive(socket, n, from != 0);
        if ((from != 0 && now >= to) || now >= limit)
            break;
        if (now - lastExpiry > s.timeout / 4) {
            t.Expire();
            lastExpiry = now;
        }
    }
    const std::int64_t end = NowNanoseconds();
    if (from)
        SignalMark(s.notify);
    Print("closed", s, t, from ? static_cast<double>(end - from) / 1e9 : 0, 0);
    return from ? 0 : 1;
}

// Open loop at a fixed rate; the warm-up gives every terminal its channel first.
int RunPaced(const Settings &s)
{
    UdpSocket socket(true, 0, 8 << 20);
    Scanners t(s);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const double spacing = 1e9 / s.rate;
    const std::int64_t start = NowNanoseconds();
    const std::int64_t from = start + static_cast<std::int64_t>(s.warmup * 1e9);
    const std::int64_t to = from + static_cast<std::int64_t>(s.duration * 1e9);
    std::uint64_t due = 0, skipped = 0;
    std::int64_t lastExpiry = start;
    bool marked = false;
    while (!StopRequested()) {
        std::int64_t now = NowNanoseconds();
        if (now >= to)
            break;
        if (!marked && now >= from) {
            SignalMark(s.notify);
            marked = true;
        }
        while (start + static_cast<std::int64_t>(static_cast<double>(due) * spacing) <= now) {
            ++due;
            if (!t.ScanNext(socket) && now >= from)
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
                t.Receive(socket, n, now >= from);
            }
        }
        if (now - lastExpiry > s.timeout / 4) {
            t.Expire();
            lastExpiry = now;
        }
    }
    SignalMark(s.notify);
    Print("paced", s, t, static_cast<double>(NowNanoseconds() - from) / 1e9, skipped);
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
    s.inflight = static_cast<std::uint32_t>(o.Number("inflight", 64));
    s.products = static_cast<std::uint32_t>(o.Number("products", 1'000'000));
    s.rate = o.Number("rate", 0);
    s.warmup = o.Number("warmup", 1);
    s.duration = o.Number("duration", 3);
    s.limit = o.Number("limit", 120);
    s.timeout = static_cast<std::int64_t>(o.Number("timeout", 1000) * 1e6);
    s.notify = static_cast<int>(o.Number("notify", 0));
    ::inet_pton(AF_INET, o.Text("host", PcAddress).c_str(), &s.host);
    if (s.terminals < 1 || s.terminals > MaxTerminals || s.inflight < 1 || s.products < 1) {
        std::fprintf(stderr, "velq_scan_loadgen: 1..%u terminals, inflight >= 1, products >= 1\n", MaxTerminals);
        return 2;
    }
    PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    StopOnSignals();
    if (o.Mode() == "closed")
        return RunClosed(s);
    if (o.Mode() == "paced" && s.rate > 0)
        return RunPaced(s);
    std::fprintf(stderr, "usage: velq_scan_loadgen closed|paced [--options]\n");
    return 2;
}
