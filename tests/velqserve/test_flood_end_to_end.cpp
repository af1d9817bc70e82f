// Barcode events forged from 50,000 source addresses that never answer (a raw socket in
// the terminals' namespace, about 2.5 s of traffic) while a velqsim terminal scans,
// against velqserve without and with [server] terminals.  The real terminal's scans
// are answered during and after the flood; once the flood is over velqserve sends next
// to nothing to the forged addresses (counted by an nftables counter on the PC's
// output); the table of terminals keeps its bound and resident memory stays bounded.
//   velqserve_flood_end_to_end VELQSIM VELQSERVE DEMO_CSV   (through tests/siec/siec.sh run)
#include "../velqsim/sim_process.h"
#include "http_client.h"
#include "serve_process.h"
#include "temp_dir.h"
#include "udp_siec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using ::testing::HasSubstr;
using velqserve::test::RunProgram;
using velqserve::test::TempDir;
using velqsim::test::SimProcess;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string gSim, gServe, gDemo;
const std::string kTerminal = "198.18.0.10";
constexpr std::uint32_t kForged = 50'000;
constexpr int kPerSecond = 20'000;
constexpr std::size_t kMaxTerminals = 2'000;
// Resident memory of velqserve, peak: measured about 30 MB here with and without
// [server] terminals (a table of 2,000 addresses); the bound leaves room for allocator
// slack but not for a table that grows with every forged address.
constexpr long kRssBoundKiB = 80 * 1024;
// Under AddressSanitizer the resident memory is its shadow and its quarantine of freed
// blocks, not the program's tables: the bound is checked in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Barcode events from 10.0.0.0 + 1 .. kForged, paced.
class Forger {
public:
    Forger()
    {
        siec::InNamespace(std::getenv("VQ_NS_TERM"),
                          [&] { fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); });
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = ::inet_addr(std::getenv("VQ_PC_ADDR"));
    }
    ~Forger()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Valid() const { return fd_ >= 0; }
    void Run()
    {
        std::array<unsigned char, sizeof(iphdr) + sizeof(udphdr) + 18> packet{};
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
        udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + 18));
        // A scan of a listed product (sequence 0x11, barcode event "1", code, CR, ETX).
        const char frame[] = "\x02\x11"
                             "15901234100007\r\x03";
        std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), frame, 18);
        const auto start = Clock::now();
        for (std::uint32_t i = 0; i < kForged; ++i) {
            ip->saddr = htonl((10u << 24) + 1 + i);
            if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to_), sizeof to_) <
                0)
                ++failed;
            if (i % 200 == 199)
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * (i + 1) / kPerSecond));
        }
    }
    std::atomic<long> failed{0};

private:
    int fd_ = -1;
    sockaddr_in to_{};
};

// Datagrams the PC's namespace sent to the forged addresses so far (nftables counter).
long SentToForged()
{
    std::string out;
    if (RunProgram({"nft", "list", "counter", "ip", "vqflood", "forged"}, nullptr, &out) != 0)
        return -1;
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("packets ([0-9]+)")))
        return -1;
    return std::stol(m[1]);
}

long RssKiB(pid_t pid, const char *field = "VmHWM")
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// A metric's value from /metrics ("name{labels}" as written there).
double Metric(const std::string &body, const std::string &name)
{
    const auto at = body.find("\n" + name + " ");
    return at == std::string::npos ? -1 : std::stod(body.substr(at + name.size() + 2));
}

struct Case {
    const char *name;
    const char *terminals; // [server] terminals, or empty
};

class Flood : public ::testing::TestWithParam<Case> {};

TEST_P(Flood, RealTerminalAnsweredForgedAddressesLeftAlone)
{
    const char *ns = std::getenv("VQ_NS_TERM");
    const char *pc = std::getenv("VQ_PC_ADDR");
    const char *gw = std::getenv("VQ_TERM_GW");
    if (!ns || !pc || !gw)
        GTEST_SKIP() << "not inside the test network (run through tests/siec/siec.sh)";
    std::string err;
    // Replies to the forged addresses go towards the terminals' namespace (where nothing
    // takes them) and are counted on their way out.
    ASSERT_EQ(RunProgram({"ip", "route", "replace", "10.0.0.0/8", "via", gw}, &err), 0) << err;
    RunProgram({"nft", "delete", "table", "ip", "vqflood"});
    for (const std::vector<std::string> &cmd :
         {std::vector<std::string>{"nft", "add", "table", "ip", "vqflood"},
          {"nft", "add", "counter", "ip", "vqflood", "forged"},
          {"nft", "add", "chain", "ip", "vqflood", "out", "{ type filter hook output priority 0 ; }"},
          {"nft", "add", "rule", "ip", "vqflood", "out", "ip", "daddr", "10.0.0.0/8", "counter", "name", "forged"}})
        ASSERT_EQ(RunProgram(cmd, &err), 0) << err;

    TempDir dir;
    const std::string db = (dir / "prices.db").string();
    ASSERT_EQ(RunProgram({gServe, "import", gDemo, "--db", db}, &err), 0) << err;
    std::string config = "[server]\nidle_seconds = 0\nmax_terminals = " + std::to_string(kMaxTerminals) + "\n";
    if (*GetParam().terminals)
        config += "terminals = " + std::string(GetParam().terminals) + "\n";
    config += "[http]\nlisten = 127.0.0.1:9101\n";
    const auto configFile = dir.Write("velqserve.conf", config);
    velqserve::test::ServerProcess server(gServe, {"--db", db, "--config", configFile.string()}, dir / "server.log");
    ASSERT_TRUE(server.WaitLog("info: started:")) << server.Log();
    SimProcess sim(gSim, ns, {"--terminals", kTerminal, "--pc", pc, "--seed", "1"});
    ASSERT_THAT(sim.WaitLine("ready ", 5000, nullptr), HasSubstr("ready "));

    // During the flood the kernel drops datagrams of any sender when the server's socket
    // is full; the terminal then sends its scan again, so an answer may take seconds.
    int realScans = 0;
    auto scan = [&] {
        ++realScans;
        sim.Command("terminal " + kTerminal);
        sim.Command("scan 5901234100007");
        return sim.WaitLine("display " + kTerminal, 6000, nullptr);
    };
    ASSERT_THAT(scan(), HasSubstr("Chleb")) << server.Log();

    Forger forger;
    ASSERT_TRUE(forger.Valid()) << "no raw socket in the terminals' namespace";
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        forger.Run();
        flooding = false;
    });
    int during = 0, answeredDuring = 0;
    for (; flooding; ++during) {
        answeredDuring += scan().find("Chleb") != std::string::npos;
        std::this_thread::sleep_for(100ms);
    }
    flood.join();
    const auto floodEnded = Clock::now();
    EXPECT_EQ(forger.failed.load(), 0);
    // A scan answered during the flood may take seconds (see above): on a slow machine
    // the flood's 2.5 s hold one or two of them.
    EXPECT_GE(during, 1);
    EXPECT_EQ(answeredDuring, during) << "the real terminal went unanswered during the flood";

    // Settled: answers to forged scans are acknowledged or time out within seconds.
    std::this_thread::sleep_until(floodEnded + 10s);
    const long settled = SentToForged();
    for (int round = 0; round < 10; ++round) {
        EXPECT_THAT(scan(), HasSubstr("Chleb")) << "after the flood";
        std::this_thread::sleep_for(1s);
    }
    const long after = SentToForged();
    ASSERT_GE(settled, 0);
    const velqserve::test::HttpReply metrics = velqserve::test::Http("GET", "127.0.0.1", 9101, "/metrics");
    ASSERT_EQ(metrics.status, 200) << metrics.error;
    const long rss = RssKiB(server.Pid());
    std::printf("[   INFO   ] %s: %ld datagrams to forged addresses in all, %ld in the 10 s from 10 s after the "
                "flood; peak RSS %ld KiB; %d scans during the flood\n",
                GetParam().name, after, after - settled, rss, during);
    EXPECT_LE(after - settled, 10) << "velqserve went on sending to the forged addresses";
    if (!kSanitized) {
        EXPECT_LT(rss, kRssBoundKiB);
    }
    const double seen = Metric(metrics.body, "velqserve_terminals_seen");
    EXPECT_LE(seen, static_cast<double>(kMaxTerminals));
    // What reached velqserve of the flood (the kernel drops some on a busy machine): at
    // least twice the table's bound, or the test shows nothing.
    const double ignored = Metric(metrics.body, "velqserve_events_ignored_total");
    const double forgedScans = Metric(metrics.body, "velqserve_scans_total") - realScans;
    std::printf("[   INFO   ] forged events that reached velqserve: %.0f\n", ignored + forgedScans);
    EXPECT_GE(ignored + forgedScans, 2.0 * kMaxTerminals);
    if (*GetParam().terminals) {
        // The forged events never reached the sessions: the library's acknowledgement of
        // each event is all that went out, no answer.
        EXPECT_LE(forgedScans, 0);
        EXPECT_LE(after, static_cast<long>(ignored) + 100);
        EXPECT_EQ(seen, 1);
    } else {
        // Each forged address got its scan answered (one request) and nothing more; the
        // table kept its bound by dropping the least recently heard unproven addresses.
        EXPECT_EQ(ignored, 0);
        EXPECT_GE(Metric(metrics.body, "velqserve_terminals_dropped_total{reason=\"bound\"}"),
                  forgedScans - static_cast<double>(kMaxTerminals));
        EXPECT_THAT(server.Log(), HasSubstr("warning: [server] terminals is not set"));
    }
    EXPECT_EQ(server.Stop(), 0) << server.Log();
    EXPECT_EQ(sim.Quit(), 0);
    RunProgram({"nft", "delete", "table", "ip", "vqflood"});
    RunProgram({"ip", "route", "del", "10.0.0.0/8"});
}

INSTANTIATE_TEST_SUITE_P(Velqserve, Flood,
                         ::testing::Values(Case{"any_address", ""}, Case{"terminals_set", "198.18.0.0/16"}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s VELQSIM VELQSERVE DEMO_CSV\n", argv[0]);
        return 2;
    }
    gSim = argv[1];
    gServe = argv[2];
    gDemo = argv[3];
    return RUN_ALL_TESTS();
}
