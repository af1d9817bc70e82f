// A fault run of the library over real UDP in the test network (run it through
// tests/siec/siec.sh run): terminals played by the test send events and answer
// commands through faults injected in the kernel (nftables: random loss and
// duplication on either side) and by the terminals themselves (delay and reordering,
// junk, split frames, silence); the host sends a stream of commands.  The oracle checks
// every datagram, tick and command against the model; at the end every command must
// have ended in exactly one outcome and nothing may have reached the host that no
// terminal sent.  Prints its figures; exits non-zero on any violation.
//
//   velquard_faults [--terminals N] [--seconds S] [--drain S] [--pause-ms N]
//                   [--loss-pc P] [--loss-term P] [--dup-pc P] [--dup-term P]   (kernel, %)
//                   [--silent P] [--junk P] [--split P] [--drop-out P] [--delay-ms N] [--in-order]
//                   [--event-ms N] [--seed N] [--rss-every S] [--rss-warmup S] [--report FILE] [--name TEXT]
// With --rss-every the run also fails when resident memory grows after the warm-up by
// more than 2 MB and 5 %.
#include "oracle.h"
#include "player.h"

#include "interfejs.h"
#include "obiekt_nasluchujacy.h"
#include "velquard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace faults;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int terminals = 20;
    double seconds = 25, drain = 4;
    int pauseMs = 300;
    double lossPc = 0, lossTerm = 0, dupPc = 0, dupTerm = 0; // percent, in the kernel
    PlayerOptions player;
    double rssEvery = 0, rssWarmup = 120; // resident memory: sampling period, warm-up (s)
    std::string report, name = "fault run";
};

Options Parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto share = [&]() { return std::stod(next()) / 100; };
        if (a == "--terminals")
            o.terminals = o.player.terminals = std::stoi(next());
        else if (a == "--seconds")
            o.seconds = std::stod(next());
        else if (a == "--drain")
            o.drain = std::stod(next());
        else if (a == "--pause-ms")
            o.pauseMs = std::stoi(next());
        else if (a == "--loss-pc")
            o.lossPc = std::stod(next());
        else if (a == "--loss-term")
            o.lossTerm = std::stod(next());
        else if (a == "--dup-pc")
            o.dupPc = std::stod(next());
        else if (a == "--dup-term")
            o.dupTerm = std::stod(next());
        else if (a == "--silent")
            o.player.silent = share();
        else if (a == "--junk")
            o.player.junk = share();
        else if (a == "--split")
            o.player.split = share();
        else if (a == "--drop-out")
            o.player.dropOut = share();
        else if (a == "--delay-ms")
            o.player.delayMaxMs = std::stoi(next());
        else if (a == "--in-order")
            o.player.inOrder = true;
        else if (a == "--event-ms")
            o.player.eventMs = std::stoi(next());
        else if (a == "--seed")
            o.player.seed = std::stoull(next());
        else if (a == "--rss-every")
            o.rssEvery = std::stod(next());
        else if (a == "--rss-warmup")
            o.rssWarmup = std::stod(next());
        else if (a == "--report")
            o.report = next();
        else if (a == "--name")
            o.name = next();
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            std::exit(2);
        }
    }
    return o;
}

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    if (!v) {
        std::fprintf(stderr, "%s is not set: run through tests/siec/siec.sh run\n", name);
        std::exit(2);
    }
    return v;
}

bool Run(const std::string &command) { return std::system(command.c_str()) == 0; }

// Random loss and duplication of UDP to port 1001 in the output path of a namespace
// (prefix "" for the PC's own, where this process runs).
bool KernelFaults(const std::string &prefix, double loss, double dup, const std::string &dupTo)
{
    if (loss <= 0 && dup <= 0)
        return true;
    std::ostringstream rules;
    rules << "table ip vqfault {\n chain out {\n  type filter hook output priority 0; policy accept;\n";
    if (loss > 0)
        rules << "  udp dport 1001 numgen random mod 1000 < " << static_cast<int>(loss * 10) << " counter drop\n";
    if (dup > 0)
        rules << "  udp dport 1001 numgen random mod 1000 < " << static_cast<int>(dup * 10) << " counter dup to "
              << dupTo << "\n";
    rules << " }\n}";
    return Run(prefix + "nft -f - <<'EOF'\n" + rules.str() + "\nEOF");
}

// The packets the kernel dropped and duplicated in a namespace.
std::pair<long, long> KernelCounters(const std::string &prefix)
{
    std::pair<long, long> c{0, 0};
    FILE *p = ::popen((prefix + "nft list table ip vqfault 2>/dev/null").c_str(), "r");
    if (!p)
        return c;
    char line[512];
    const std::regex counter(R"(counter packets (\d+) bytes \d+ (drop|dup))");
    while (std::fgets(line, sizeof line, p)) {
        std::cmatch m;
        if (std::regex_search(line, m, counter))
            (m[2] == "drop" ? c.first : c.second) += std::stol(m[1]);
    }
    ::pclose(p);
    return c;
}

long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Where resident memory goes: the bytes malloc hands out (all arenas: the library's,
// the oracle's and the player's threads), what malloc holds from the system for them,
// and the library's channels.
struct HeapSample {
    long inUseKb, heldKb, channels, channelTextsKb;
    long mainInUseKb, threadsInUseKb; // the main thread's arena (library, oracle, model); the others (player)
};

// In use per arena from malloc_info: what an arena holds from the system less its free
// chunks.  Arena 0 is the main thread's.
std::pair<long, long> ArenasInUseKb()
{
    char *text = nullptr;
    std::size_t size = 0;
    FILE *f = ::open_memstream(&text, &size);
    if (!f)
        return {-1, -1};
    ::malloc_info(0, f);
    std::fclose(f);
    const std::string xml(text, size);
    std::free(text);
    long main = 0, others = 0;
    const std::regex heap(R"re(<heap nr="(\d+)">([\s\S]*?)</heap>)re");
    const std::regex total(R"re(<total type="(fast|rest)" count="\d+" size="(\d+)"/>)re");
    const std::regex current(R"re(<system type="current" size="(\d+)"/>)re");
    for (std::sregex_iterator h(xml.begin(), xml.end(), heap), e; h != e; ++h) {
        const std::string body = (*h)[2];
        long held = 0, free = 0;
        std::smatch m;
        if (std::regex_search(body, m, current))
            held = std::stol(m[1]);
        for (std::sregex_iterator t(body.begin(), body.end(), total); t != e; ++t)
            free += std::stol((*t)[2]);
        ((*h)[1] == "0" ? main : others) += (held - free) / 1024;
    }
    return {main, others};
}

// Heap that the channels' texts take beyond their inline room: request frames kept for
// retransmission, acknowledgements, buffers, last codes.
long ChannelTextsKb(velquard::TypObiektNasluchujacy &service)
{
    auto heapBytes = [](const std::string &s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    std::size_t bytes = 0;
    for (std::int32_t i = 1; i <= service.LiczbaKanalow(); ++i) {
        const auto &k = service.Kanal(i);
        bytes += heapBytes(k.AdresIP()) + heapBytes(k.Bufor()) + heapBytes(k.OstatniKod());
        for (const std::uint8_t kind : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11})
            bytes += heapBytes(k.Slot(kind).Ramka);
    }
    return static_cast<long>(bytes / 1024);
}

HeapSample Heap()
{
    const struct mallinfo2 m = ::mallinfo2();
    auto *service = velquard::BiezacaUsluga();
    const auto [main, others] = ArenasInUseKb();
    return {static_cast<long>(m.uordblks / 1024),
            static_cast<long>((m.arena + m.hblkhd) / 1024),
            service ? static_cast<long>(service->LiczbaKanalow()) : -1,
            service ? ChannelTextsKb(*service) : -1,
            main,
            others};
}

} // namespace

int main(int argc, char **argv)
{
    Options o = Parse(argc, argv);
    const std::string termNs = Env("VQ_NS_TERM"), pcAddress = Env("VQ_PC_ADDR"), gateway = Env("VQ_TERM_GW");
    const std::string inTerm = "ip netns exec " + termNs + " ";

    // Kernel faults need nftables; without it the terminals lose and double datagrams
    // themselves, at the same rates.
    const bool nft = Run("command -v nft >/dev/null 2>&1");
    if (nft) {
        if (!KernelFaults("", o.lossPc, o.dupPc, gateway) || !KernelFaults(inTerm, o.lossTerm, o.dupTerm, pcAddress)) {
            std::fprintf(stderr, "cannot set the kernel's faults with nft\n");
            return 1;
        }
    } else {
        std::fprintf(stderr, "nft not found: the terminals inject the losses and duplicates themselves\n");
        o.player.dropIn = o.lossPc / 100;
        o.player.dropOut = 1 - (1 - o.player.dropOut) * (1 - o.lossTerm / 100);
        o.player.dupOut = o.dupTerm / 100;
    }

    Oracle oracle(o.terminals);
    if (!oracle.Start())
        return 1;

    std::mt19937_64 random(o.player.seed * 31 + 7);
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<std::string> addresses;
    std::map<std::string, Clock::time_point> nextCommand;
    const auto begin = Clock::now();
    for (int i = 0; i < o.terminals; ++i) {
        addresses.push_back(TerminalAddress(i));
        nextCommand[addresses.back()] = begin + std::chrono::milliseconds(between(0, 2 * o.pauseMs));
    }
    oracle.onFinished = [&](const std::string &address) {
        nextCommand[address] = Clock::now() + std::chrono::milliseconds(between(0, o.pauseMs));
    };
    auto randomText = [&](int length) {
        std::string t(static_cast<std::size_t>(length), ' ');
        for (auto &c : t)
            c = static_cast<char>(between(0x20, 0x7E));
        return t;
    };
    auto command = [&](const std::string &address) {
        const int e = between(0, 29);
        const int length = (e % 15 == 5) ? 128 : between(0, 40);
        oracle.Command(e, address, static_cast<std::uint8_t>(between(0, 255)),
                       static_cast<std::uint8_t>(between(0, 99)), static_cast<std::uint8_t>(between(0, 255)),
                       randomText(length));
    };

    const auto trafficEnd =
        begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    const auto end = trafficEnd + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.drain));
    std::vector<std::pair<double, long>> rss;
    std::vector<HeapSample> heap;
    auto nextRss = begin;
    {
        Player player(o.player, termNs, pcAddress);
        bool traffic = true;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            ObsluzZdarzenia(5);
            if (traffic && now >= trafficEnd) {
                traffic = false;
                player.StopEvents();
            }
            if (traffic) {
                for (const auto &address : addresses) {
                    if (oracle.Outstanding(address) || now < nextCommand[address])
                        continue;
                    nextCommand[address] = now + std::chrono::hours(1); // until its outcome
                    command(address);
                    if (between(0, 99) < 5)
                        command(address); // while the first one waits: refused as busy
                    if (between(0, 199) == 0)
                        oracle.Command(between(0, 29), "terminal " + address, 0, 0, 0, "x"); // error 7
                }
            }
            if (o.rssEvery > 0 && now >= nextRss) {
                rss.emplace_back(std::chrono::duration<double>(now - begin).count(), RssKb());
                heap.push_back(Heap());
                nextRss = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.rssEvery));
            }
        }
        TerminalServiceStop();
        velquard::UstawFabrykePlatformy(nullptr);

        const auto &f = oracle.figures;
        const auto &p = player.figures;
        const auto [droppedPc, dupedPc] = nft ? KernelCounters("") : std::pair<long, long>{p.droppedIn.load(), 0};
        const auto [droppedTerm, dupedTerm] = nft ? KernelCounters(inTerm) : std::pair<long, long>{0, 0};
        const long outcomes = f.outcomes[0] + f.outcomes[1] + f.outcomes[2] + f.outcomes[3];
        std::ostringstream r;
        r << o.name << ": " << o.terminals << " terminals, " << o.seconds << " s of traffic\n"
          << "  library: datagrams received " << f.datagrams << ", sent " << f.sent << ", ticks " << f.ticks << "\n"
          << "  commands " << f.commands << ": accepted " << f.accepted << ", refused busy " << f.refusedBusy
          << ", refused address " << f.refusedAddress << "\n"
          << "  outcomes " << outcomes << ": acknowledged " << f.outcomes[0] << ", replied " << f.outcomes[1]
          << ", timed out (error 8) " << f.outcomes[2] << ", replaced on their slot " << f.outcomes[3]
          << "; without an outcome " << oracle.Open() << "; twice " << f.doubleOutcomes << "\n"
          << "  terminals: barcodes " << p.barcodes << " (exact repeats " << p.reused << "), keys " << p.keys
          << ", event datagrams " << p.eventDatagrams << ", acknowledged " << p.acked << ", given up " << p.gaveUp
          << "; requests " << p.requests << ", answered " << p.answers << ", silent " << p.silent << "\n"
          << "  host: barcode frames in " << f.barcodeFrames << ", barcodes delivered " << f.barcodesDelivered
          << " (same code again " << f.barcodesAgain << "), repeats ignored " << f.repeatsIgnored << ", keys "
          << f.keysDelivered << ", replies " << f.repliesDelivered << "\n"
          << "  faults: " << (nft ? "kernel" : "terminals, for the kernel,") << " lost " << droppedPc
          << " PC->terminal and " << droppedTerm << " terminal->PC, doubled " << dupedPc << " and " << dupedTerm
          << (nft ? " (nftables)" : " (no nftables)") << "; terminals lost " << p.droppedOut << ", doubled "
          << p.duplicated << ", junk " << p.junk << ", split " << p.split
          << (o.player.delayMaxMs == 0 ? std::string(", no delay")
                                       : ", delayed up to " + std::to_string(o.player.delayMaxMs) + " ms" +
                                             (o.player.inOrder ? " in order" : " (reordering)"))
          << "\n"
          << "  violations: model mismatches " << f.mismatches << ", delivered but never sent " << f.notSent
          << ", reports lost " << (static_cast<long>(oracle.Open()) + f.mismatches) << "\n";
        bool flat = true;
        if (!rss.empty()) {
            long warm = -1, peak = 0;
            for (const auto &[t, kb] : rss) {
                if (t >= o.rssWarmup && warm < 0)
                    warm = kb;
                if (warm >= 0)
                    peak = std::max(peak, kb);
            }
            const long growth = warm < 0 ? 0 : peak - warm;
            flat = growth <= 2048 || growth * 20 <= warm;
            r << "  resident memory: " << rss.front().second << " kB at start, " << warm << " kB after "
              << static_cast<long>(o.rssWarmup) << " s of warm-up, peak after it " << peak << " kB, at the end "
              << rss.back().second << " kB: " << (flat ? "flat" : "GROWING") << "\n  samples (s:kB):";
            for (const auto &[t, kb] : rss)
                r << " " << static_cast<long>(t) << ":" << kb;
            r << "\n  heap (s:kB in use/kB held by malloc/channels/kB of the channels' texts):";
            for (std::size_t i = 0; i < heap.size(); ++i)
                r << " " << static_cast<long>(rss[i].first) << ":" << heap[i].inUseKb << "/" << heap[i].heldKb << "/"
                  << heap[i].channels << "/" << heap[i].channelTextsKb;
            r << "\n  heap in use by arena (s:kB main thread, library and oracle/kB other threads, player):";
            for (std::size_t i = 0; i < heap.size(); ++i)
                r << " " << static_cast<long>(rss[i].first) << ":" << heap[i].mainInUseKb << "/"
                  << heap[i].threadsInUseKb;
            r << "\n";
        }
        std::fputs(r.str().c_str(), stdout);
        if (!o.report.empty())
            std::ofstream(o.report, std::ios::app) << r.str();

        const bool ok = flat && f.mismatches == 0 && f.notSent == 0 && oracle.Open() == 0 && f.doubleOutcomes == 0 &&
                        f.accepted > 0 && f.barcodesDelivered > 0 && f.datagrams > 0;
        std::printf("%s\n", ok ? "fault run passed" : "FAULT RUN FAILED");
        return ok ? 0 : 1;
    }
}
