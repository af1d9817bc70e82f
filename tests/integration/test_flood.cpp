// A flood of datagrams from a million forged source addresses (10.0.0.0/8, sent through
// a raw socket from the terminals' namespace) while ten real terminals scan barcodes and
// take commands.  The flood comes in two waves a minute apart, so that the second finds
// the channels of the first silent for a minute and reclaims them.  The ten terminals'
// traffic must come through whole; the channel table stays at its limit; every eighth
// forged datagram starts a frame and never ends it, and the partial frames of all
// channels stay within the service's budget; resident memory stays under the bound
// written in bench/RESULTS.md.
//
//   tests/siec/siec.sh run build/dev/tests/integration/velquard_flood
#include "udp_siec.h"
#include "udp_terminal.h"

#include "interfejs.h"
#include "obiekt_nasluchujacy.h"
#include "velquard.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testy::UdpTerminal;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The bound on the resident memory of the host process (library, ten terminals and the
// flood generator), peak over the whole run: bench/RESULTS.md.
constexpr long kBoundKiB = 320 * 1024;
constexpr std::uint32_t kWave = 500'000; // forged addresses per wave
constexpr int kWavePerSecond = 25'000;   // paced, so that the kernel drops little
constexpr auto kPause = 62s;             // between the two waves: a minute of silence
constexpr int kTerminals = 10;
constexpr std::size_t kPartialBytes = 300; // a forged frame's start that never ends
constexpr std::uint32_t kPartialEvery = 8; // of the forged datagrams: far more than the budget holds

// A counter of the UDP line of /proc/net/snmp (this namespace's).
long UdpCounter(const std::string &name)
{
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.rfind("Udp:", 0) != 0)
            continue;
        std::istringstream n(names), v(values);
        std::string a, b;
        while (n >> a && v >> b)
            if (a == name)
                return std::stol(b);
    }
    return -1;
}

long StatusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Forged datagrams carry a barcode event, so each new channel also acknowledges and
// delivers: the whole road a terminal's first datagram takes.
class Forger {
public:
    Forger()
    {
        const char *ns = std::getenv("VQ_NS_TERM");
        if (!ns)
            throw std::runtime_error("VQ_NS_TERM is not set: run through tests/siec/siec.sh run");
        siec::InNamespace(ns, [&] { fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); });
        if (fd_ < 0)
            throw std::runtime_error("no raw socket in the terminals' namespace");
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = ::inet_addr(std::getenv("VQ_PC_ADDR"));
    }
    ~Forger() { ::close(fd_); }

    // Datagrams from 10.0.0.0 + first .. first + count - 1, paced.  Every partialEvery-th
    // (0: none) is the start of a frame that never ends (kPartialBytes): it waits in its
    // channel, within the service's budget.
    void Send(std::uint32_t first, std::uint32_t count, const std::atomic<bool> &stop, std::uint32_t partialEvery = 0)
    {
        std::array<unsigned char, sizeof(iphdr) + sizeof(udphdr) + 5> packet{};
        std::array<unsigned char, sizeof(iphdr) + sizeof(udphdr) + kPartialBytes> partial{};
        auto *ip = reinterpret_cast<iphdr *>(packet.data());
        auto *udp = reinterpret_cast<udphdr *>(packet.data() + sizeof(iphdr));
        ip->version = 4;
        ip->ihl = 5;
        ip->ttl = 64;
        ip->protocol = IPPROTO_UDP;
        ip->tot_len = htons(static_cast<std::uint16_t>(packet.size()));
        ip->daddr = to_.sin_addr.s_addr;
        udp->source = htons(1001);
        udp->dest = htons(1001);
        udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + 5));
        const unsigned char frame[5] = {0x02, 0x11, 0x31, '7', 0x03};
        std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), frame, sizeof frame);
        std::memcpy(partial.data(), packet.data(), sizeof(iphdr) + sizeof(udphdr));
        auto *partialIp = reinterpret_cast<iphdr *>(partial.data());
        partialIp->tot_len = htons(static_cast<std::uint16_t>(partial.size()));
        reinterpret_cast<udphdr *>(partial.data() + sizeof(iphdr))->len =
            htons(static_cast<std::uint16_t>(sizeof(udphdr) + kPartialBytes));
        std::memset(partial.data() + sizeof(iphdr) + sizeof(udphdr), '7', kPartialBytes);
        partial[sizeof(iphdr) + sizeof(udphdr)] = 0x02;
        const auto start = Clock::now();
        for (std::uint32_t i = 0; i < count && !stop; ++i) {
            const bool unterminated = partialEvery != 0 && i % partialEvery == 0;
            auto &bytes = unterminated ? partialIp->saddr : ip->saddr;
            bytes = htonl((10u << 24) + first + i);
            const auto *to = reinterpret_cast<const sockaddr *>(&to_);
            if ((unterminated ? ::sendto(fd_, partial.data(), partial.size(), 0, to, sizeof to_)
                              : ::sendto(fd_, packet.data(), packet.size(), 0, to, sizeof to_)) < 0)
                ++failed;
            if (i % 250 == 249)
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(1'000'000LL * (i + 1) / kWavePerSecond));
        }
    }

    std::atomic<long> failed{0};

private:
    int fd_ = -1;
    sockaddr_in to_{};
};

// What the host saw.
struct Seen {
    std::map<std::string, int> barcodes; // per real terminal
    std::map<std::string, int> replies;  // status replies and acknowledgements
    std::map<std::string, int> errors;
    int forgedBarcodes = 0;
    std::string lastError;
} seen;

// A real terminal: scans a barcode every 200 ms (sent again after 300 ms without its
// acknowledgement, as terminals do), answers every request.
struct Terminal {
    std::string address;
    std::unique_ptr<UdpTerminal> socket;
    std::uint8_t sequence = 0x10;
    std::string unacknowledged;
    Clock::time_point sentAt{};
    Clock::time_point nextScan{};
    int scans = 0;
    int commands = 0;
    int completed = 0;
    bool commandOpen = false;
    Clock::time_point nextCommand{};

    void Step(Clock::time_point now)
    {
        while (auto d = socket->Receive(0)) {
            const std::string &b = d->bytes;
            if (b.size() < 4)
                continue;
            if (b[2] == 0x06) {
                if (!unacknowledged.empty() && b[1] == unacknowledged[1])
                    unacknowledged.clear();
            } else if (b[2] == 0x38) {
                socket->Send(std::string{0x02, b[1], 0x38, '0', static_cast<char>(0x80), 'F', 'W', '\r', 0x03});
            } else {
                socket->Send(std::string{0x02, b[1], 0x06, 0x03});
            }
        }
        if (!unacknowledged.empty() && now - sentAt > 300ms) {
            socket->Send(unacknowledged);
            sentAt = now;
        }
        if (unacknowledged.empty() && now >= nextScan) {
            sequence = sequence >= 0x7F ? 0x10 : static_cast<std::uint8_t>(sequence + 1);
            unacknowledged = std::string{0x02, static_cast<char>(sequence), 0x31};
            unacknowledged += "590" + std::to_string(1000000 + scans) + "\r\x03";
            socket->Send(unacknowledged);
            ++scans;
            sentAt = now;
            nextScan = now + 200ms;
        }
    }
};

std::map<std::string, Terminal *> byAddress;

bool Real(const char *address) { return std::strncmp(address, "198.18.", 7) == 0; }

void VELQUARD_CALL OnBarcode(const char *a, const char *, uint8_t)
{
    if (Real(a))
        ++seen.barcodes[a];
    else
        ++seen.forgedBarcodes;
}
// A command's end: its reply, its acknowledgement or an error.
void Ended(const char *a)
{
    const auto it = byAddress.find(a);
    if (it == byAddress.end() || !it->second->commandOpen)
        return;
    it->second->commandOpen = false;
    ++it->second->completed;
    it->second->nextCommand = Clock::now() + 100ms;
}

void VELQUARD_CALL OnStatus(const char *a, uint8_t, uint8_t, const char *)
{
    ++seen.replies[a];
    Ended(a);
}
void VELQUARD_CALL OnMemory(const char *, const char *) {}
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) {}
void VELQUARD_CALL OnError(const char *a, uint8_t kind, uint8_t code, const char *)
{
    ++seen.errors[a];
    seen.lastError = std::string(a) + " kind " + std::to_string(kind) + " code " + std::to_string(code);
    Ended(a);
}
void VELQUARD_CALL OnAcknowledge(const char *a, uint8_t)
{
    ++seen.replies[a];
    Ended(a);
}

} // namespace

TEST(Flood, AMillionForgedAddressesLeaveTenTerminalsUnharmed)
{
    // The forged sources have no route back from the PC's namespace: their datagrams
    // must not be dropped for it on the way in (their acknowledgements go nowhere).
    for (const auto &entry : std::filesystem::directory_iterator("/proc/sys/net/ipv4/conf"))
        std::ofstream(entry.path() / "rp_filter") << "0\n";

    int32_t code = -1;
    char text[255] = {};
    ASSERT_EQ(TerminalServiceStarted(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError), 1);
    SetOnAcknowledge(OnAcknowledge);
    auto *service = velquard::BiezacaUsluga();
    ASSERT_NE(service, nullptr);
    const long rssBefore = StatusKiB("VmRSS");

    std::array<Terminal, kTerminals> terminals;
    for (int i = 0; i < kTerminals; ++i) {
        terminals[i].address = "198.18.0." + std::to_string(i + 1);
        terminals[i].socket = std::make_unique<UdpTerminal>(terminals[i].address);
        byAddress[terminals[i].address] = &terminals[i];
    }

    Forger forger;
    std::atomic<bool> stop{false}, done{false};
    const auto started = Clock::now();
    std::thread flood([&] {
        forger.Send(0, kWave, stop, kPartialEvery);
        const auto resume = Clock::now() + kPause;
        while (!stop && Clock::now() < resume)
            std::this_thread::sleep_for(50ms);
        forger.Send(kWave, kWave, stop, kPartialEvery);
        done = true;
    });

    std::int32_t mostChannels = 0;
    std::size_t mostBuffered = 0;
    const auto deadline = started + 240s;
    Clock::time_point drainUntil{};
    while (Clock::now() < deadline) {
        ObsluzZdarzenia(2);
        const auto now = Clock::now();
        for (auto &t : terminals) {
            t.Step(now);
            // The host sends each terminal a command 100 ms after the last one ended:
            // status and sound in turn.
            if (!t.commandOpen && now >= t.nextCommand && drainUntil == Clock::time_point{}) {
                t.commandOpen = true;
                ++t.commands;
                if (t.commands % 2 == 0)
                    ReadStatus(t.address.c_str());
                else
                    Sound(t.address.c_str(), 1);
            }
        }
        mostChannels = std::max(mostChannels, service->LiczbaKanalow());
        mostBuffered = std::max(mostBuffered, service->Buforowane());
        if (done && drainUntil == Clock::time_point{})
            drainUntil = now + 3s;
        if (drainUntil != Clock::time_point{} && now > drainUntil)
            break;
    }
    stop = true;
    flood.join();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    const long peak = StatusKiB("VmHWM"), rssAfter = StatusKiB("VmRSS");

    std::printf("flood: UDP datagrams received %ld, dropped by the kernel for a full receive buffer %ld, forged "
                "sends refused %ld\n",
                UdpCounter("InDatagrams"), UdpCounter("RcvbufErrors"), forger.failed.load());
    std::printf(
        "flood: %lld s, channels at most %d, forged datagrams dropped by the library %llu, channels "
        "reclaimed %llu, forged barcodes delivered %d; resident memory before %ld KiB, after %ld KiB, "
        "peak %ld KiB\n",
        static_cast<long long>(took), mostChannels, static_cast<unsigned long long>(service->OdrzuconeDatagramy()),
        static_cast<unsigned long long>(service->OdzyskaneKanaly()), seen.forgedBarcodes, rssBefore, rssAfter, peak);
    std::printf("flood: partial frames kept at most %zu bytes, bytes dropped beyond the budget %llu\n", mostBuffered,
                static_cast<unsigned long long>(service->OdrzuconeBajty()));
    EXPECT_TRUE(done) << "the flood did not finish in time";
    EXPECT_EQ(mostChannels, static_cast<std::int32_t>(velquard::TypObiektNasluchujacy::LimitKanalow));
    EXPECT_GT(service->OdrzuconeDatagramy(), 0u);
    EXPECT_GT(service->OdzyskaneKanaly(), 100'000u) << "the second wave takes the first wave's silent channels";
    EXPECT_TRUE(seen.errors.empty()) << seen.lastError;
    EXPECT_LE(mostBuffered, velquard::TypObiektNasluchujacy::BudzetBuforow);
    EXPECT_GT(service->OdrzuconeBajty(), 0u) << "the forged partial frames fill the budget";
    for (auto &t : terminals) {
        SCOPED_TRACE(t.address);
        EXPECT_GT(t.scans, 100);
        // Each scan delivered once; the last may still wait for its acknowledgement.
        EXPECT_GE(seen.barcodes[t.address], t.scans - 1);
        EXPECT_LE(seen.barcodes[t.address], t.scans);
        EXPECT_GE(t.completed, t.commands - 1);
        EXPECT_GT(t.commands, 100);
    }
    if (!kSanitized) {
        EXPECT_LT(peak, kBoundKiB);
    }
    TerminalServiceStop();
}

// 2,000 sources (addresses of the terminals' side), each sending 17 datagrams of 4,096 bytes that start a frame and
// never end it (a 0x02 every 100 bytes, so that every tail could be a frame's start):
// each channel keeps at most its cap, and the host grows by a few MB, not by the
// datagrams' 139 MB.
TEST(Flood, UnterminatedBytesFromForgedSourcesCostAFewMB)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc/sys/net/ipv4/conf"))
        std::ofstream(entry.path() / "rp_filter") << "0\n";
    int32_t code = -1;
    char text[255] = {};
    ASSERT_EQ(TerminalServiceStarted(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError), 1);
    auto *service = velquard::BiezacaUsluga();
    constexpr std::uint32_t kSources = 2'000;
    constexpr int kDatagrams = 17;
    constexpr std::size_t kBytes = 4'096;

    // One socket in the terminals' namespace, where every address of 198.18.0.0/15 is
    // local, sends from each source in turn (IP_PKTINFO); the kernel fragments.
    const char *ns = std::getenv("VQ_NS_TERM");
    ASSERT_NE(ns, nullptr);
    const int fd = siec::OpenUdpIn(ns, {"0.0.0.0", 1001, false, false, 1 << 20, true});
    std::string bytes(kBytes, 'u');
    for (std::size_t i = 0; i < kBytes; i += 100)
        bytes[i] = 0x02;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1001);
    to.sin_addr.s_addr = ::inet_addr(std::getenv("VQ_PC_ADDR"));
    auto sendFrom = [&](std::uint32_t source) {
        iovec iov{bytes.data(), bytes.size()};
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = sizeof to;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        siec::SourceControl control;
        in_addr from{};
        from.s_addr = htonl(source);
        siec::SetSource(message, control, from);
        return ::sendmsg(fd, &message, 0) > 0;
    };
    const std::uint32_t first = (198u << 24) + (19u << 16); // 198.19.0.0 on

    // Warm: the first datagram's read buffers are the host's whatever it receives.
    sendFrom(first + 0xFF00);
    for (int i = 0; i < 20; ++i)
        ObsluzZdarzenia(5);
    const long before = StatusKiB("VmRSS");
    long sent = 0;
    for (int round = 0; round < kDatagrams; ++round) {
        for (std::uint32_t s = 0; s < kSources; ++s) {
            sent += sendFrom(first + s) ? 1 : 0;
            if (s % 20 == 19) // paced, so that the receive buffer drops little
                while (ObsluzZdarzenia(0) > 0) {
                }
        }
    }
    const auto drain = Clock::now() + 1s;
    while (Clock::now() < drain)
        ObsluzZdarzenia(10);
    ::close(fd);
    const long after = StatusKiB("VmRSS"), peak = StatusKiB("VmHWM");
    std::size_t kept = 0;
    std::int32_t holding = 0;
    for (std::int32_t i = 1; i <= service->LiczbaKanalow(); ++i) {
        kept += service->Kanal(i).Bufor().capacity();
        holding += service->Kanal(i).Bufor().empty() ? 0 : 1;
    }
    std::printf("unterminated: %ld datagrams of %zu bytes sent from %u sources, UDP receive errors %ld; channels %d "
                "(%d holding a partial frame, %zu bytes of buffer capacity, %zu booked); resident memory "
                "before %ld KiB, after %ld KiB (+%ld KiB), peak %ld KiB\n",
                sent, kBytes, kSources, UdpCounter("RcvbufErrors"), service->LiczbaKanalow(), holding, kept,
                service->Buforowane(), before, after, after - before, peak);
    EXPECT_GE(service->LiczbaKanalow(), static_cast<std::int32_t>(kSources));
    EXPECT_GT(holding, 1'000) << "the partial frames did arrive and wait";
    EXPECT_LE(kept, static_cast<std::size_t>(service->LiczbaKanalow()) * velquard::TypKanalNasluchujacy::MaksBufor);
    EXPECT_EQ(kept, service->Buforowane()) << "the buffers hold no spare capacity";
    if (!kSanitized) {
        EXPECT_LT(after - before, 8 * 1024) << "a bounded few MB";
    }
    TerminalServiceStop();
}
