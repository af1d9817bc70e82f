// velqserve against velqsim in the test network: the simulator plays the terminals in
// their namespace, velqserve runs in the PC's (as a store runs it), and what the
// simulated displays show is read from the simulator's output lines.
//   velqserve_end_to_end VELQSIM VELQSERVE DEMO_CSV   (through tests/siec/siec.sh run)
#include "../velqsim/sim_process.h"
#include "temp_dir.h"

#include "serve_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;
using velqserve::test::TempDir;
using velqsim::test::SimProcess;
using Clock = std::chrono::steady_clock;

// Paths of the two programs and the demo list, set by main before the tests run.
std::string gSim, gServe, gDemo;
const std::string kTerminal = "198.18.0.10";

// The simulator's quoting: bytes outside 0x20..0x7E, '"' and '\' as \xHH.
std::string Quote(const std::string &bytes)
{
    // The result must match the simulator's output byte for byte, capital hex digits included,
    // since tests compare whole lines with it. The loop takes unsigned char so that bytes from
    // 0x80 up compare as large values and not as negative ones.
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The whole output line, cursor field included, so that comparing with it also checks which
// terminal showed the text.
std::string DisplayLine(const std::string &address, const std::string &line1, const std::string &line2)
{
    return "display " + address + " line1=" + Quote(line1) + " line2=" + Quote(line2) + " cursor=0";
}

using velqserve::test::RunProgram;

// velqserve run as a child, its log in a file.
class Server : public velqserve::test::ServerProcess {
public:
    Server(const std::vector<std::string> &args, const std::filesystem::path &log,
           const std::vector<std::string> &launcher = {})
        : ServerProcess(gServe, args, log, launcher)
    {
    }
};

// Each test gets its own directory and a database filled from the demo list, then starts the
// simulator and the server with the options it needs. dir_ is declared before sim_ and server_ and
// is therefore destroyed after them.
class ServeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // std::string must not be built from the null pointer that getenv returns for an unset
        // variable.
        ns_ = std::getenv("VQ_NS_TERM") ? std::getenv("VQ_NS_TERM") : "";
        pc_ = std::getenv("VQ_PC_ADDR") ? std::getenv("VQ_PC_ADDR") : "";
        // A skip in SetUp leaves out the test body, but TearDown still runs, which is one reason
        // why it checks both pointers.
        if (ns_.empty() || pc_.empty())
            GTEST_SKIP() << "not inside the test network (run through tests/siec/siec.sh)";
        db_ = (dir_ / "prices.db").string();
        std::string err;
        ASSERT_EQ(RunProgram({gServe, "import", gDemo, "--db", db_}, &err), 0) << err;
    }
    void TearDown() override
    {
        // Quit reports through its exit status whether an "expect" command failed, so an
        // expectation whose result line a test did not read still counts.
        if (sim_) {
            EXPECT_EQ(sim_->Quit(), 0) << "an expect of the simulator failed";
        }
        // The server must end with status 0 and log its stop. Tests that do not call StartServer
        // leave server_ null and pass over this.
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Log();
            EXPECT_THAT(server_->Log(), HasSubstr("info: stopped:"));
        }
    }
    void StartSim(const std::string &terminals, std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"--terminals", terminals, "--pc", pc_, "--seed", "1"};
        args.insert(args.end(), more.begin(), more.end());
        // The fixed seed keeps the simulator's random choices the same from run to run. Its
        // "ready" line is awaited before a command is sent.
        sim_ = std::make_unique<SimProcess>(gSim, ns_, args);
        ASSERT_THAT(sim_->WaitLine("ready ", 5000, nullptr), HasSubstr("ready "));
    }
    void StartServer(const std::string &config, std::vector<std::string> more = {})
    {
        // The file name is fixed, so a test can write the same file again and have the running
        // server read it anew.
        const auto configFile = dir_.Write("velqserve.conf", config);
        std::vector<std::string> args{"--db", db_, "--config", configFile.string()};
        args.insert(args.end(), more.begin(), more.end());
        server_ = std::make_unique<Server>(args, dir_ / "server.log");
        // Scans sent before this line could reach a server that is not listening yet. What the
        // server logs ahead of it can be read from the log without further waiting.
        ASSERT_TRUE(server_->WaitLog("info: started:")) << server_->Log();
    }
    // Tests count on repeated calls with one prefix giving successive lines, such as the answer
    // first and the idle screen next. A line that does not come in time fails the caller's
    // comparison.
    std::string Line(const std::string &prefix, int timeoutMs = 3000)
    {
        return sim_->WaitLine(prefix, timeoutMs, nullptr);
    }
    void Scan(const std::string &address, const std::string &code)
    {
        // The scan command carries no address and acts on the terminal selected last, so the
        // selection has to come first.
        sim_->Command("terminal " + address);
        sim_->Command("scan " + code);
    }

    TempDir dir_;
    std::string ns_, pc_, db_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<Server> server_;
};

// With an idle time of 0 the tests expect no idle screen after an answer, so the display lines
// they read are answers. The text ends in a newline so that further sections can be appended.
constexpr const char *kQuiet = "[server]\nidle_seconds = 0\n";

TEST_F(ServeEndToEnd, FoundProductInCodePage852)
{
    StartSim(kTerminal);
    StartServer(kQuiet);
    Scan(kTerminal, "5901234100007"); // Chleb żytni razowy 500 g, 6,49 zł/szt
    // The name is cut before "500 g": its first 18 characters end at a word, and two blanks fill
    // the line.
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "Chleb \xBEytni razowy  ", "         6,49 z\x88/szt"));
    // Sound 1 goes with a product found, sound 2 with one not found.
    EXPECT_EQ(Line("sound "), "sound " + kTerminal + " code=1");
    // A promotion in force, marked.
    Scan(kTerminal, "5901308104221");
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "Mleko UHT 3,2% 1 l  ", "PROMOCJA 3,49 z\x88/szt"));
    // The command only asks; its result comes as a line of its own that starts with "expect-ok"
    // when the event was seen.
    sim_->Command("expect event acked");
    EXPECT_THAT(Line("expect-"), HasSubstr("expect-ok"));
    EXPECT_THAT(server_->Log(), HasSubstr("info: terminal 198.18.0.10 first seen"));
}

// The real server at a chosen time (Debian's libfaketime, preloaded): a price due at
// 06:00 in the store's zone is shown from 06:00:00 on, with nothing done at that moment.
TEST_F(ServeEndToEnd, APriceSwitchesAtItsMinute)
{
    if (!std::filesystem::exists(velqserve::test::kFakeTimeLibrary))
        GTEST_SKIP() << "faketime is not installed (scripts/deps.sh)";
    const auto csv = dir_.Write("prices.csv", "barcode,name,price,valid_from\n96385074,Chleb,4.00,\n"
                                              "96385074,Chleb,4.50,2027-03-01 06:00\n");
    std::string err;
    ASSERT_EQ(RunProgram({gServe, "import", csv.string(), "--db", db_, "--allow-shrink"}, &err), 0) << err;
    StartSim(kTerminal);
    const auto configFile = dir_.Write("velqserve.conf", std::string(kQuiet) + "time_zone = Europe/Warsaw\n");
    // 05:59:57 in Warsaw (UTC+1 in March before the change), the clock running on.
    server_ = std::make_unique<Server>(std::vector<std::string>{"--db", db_, "--config", configFile.string()},
                                       dir_ / "server.log", velqserve::test::FakeTimeLauncher("2027-03-01 04:59:57"));
    const auto started = Clock::now();
    ASSERT_TRUE(server_->WaitLog("info: started:")) << server_->Log();
    ASSERT_LT(Clock::now() - started, std::chrono::milliseconds(2500)) << "too slow to scan before 06:00";
    Scan(kTerminal, "96385074");
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "Chleb               ", "             4,00 z\x88"));
    std::this_thread::sleep_until(started + std::chrono::milliseconds(3500)); // 06:00:00.5
    Scan(kTerminal, "96385074");
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "Chleb               ", "             4,50 z\x88"));
}

TEST_F(ServeEndToEnd, NotFoundAndBadCheckDigit)
{
    StartSim(kTerminal);
    StartServer(kQuiet);
    Scan(kTerminal, "4006381333931"); // a valid EAN-13 that the list lacks
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "   Nie znaleziono   ", "      produktu      "));
    EXPECT_EQ(Line("sound "), "sound " + kTerminal + " code=2");
    // The first twelve digits, weighted 1 and 3 in turn, add up to 53, so the check digit has to
    // be 7 and the 8 is refused before it can count as a product not found.
    Scan(kTerminal, "5901234100008"); // the bread's code with a wrong check digit
    // The literal is broken before "dny" because d is a hex digit and would be read as part of
    // \xA9.
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal,
                                            "     B\x88\xA9"
                                            "dny kod     ",
                                            " Zeskanuj ponownie  "));
    // UPC-A weights its digits 3 and 1 in turn: the sum is 58, so the last digit would have to be
    // 2.
    Scan(kTerminal, "036000291453"); // UPC-A with a wrong check digit
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal,
                                            "     B\x88\xA9"
                                            "dny kod     ",
                                            " Zeskanuj ponownie  "));
}

TEST_F(ServeEndToEnd, WeighedGoods)
{
    StartSim(kTerminal);
    StartServer(kQuiet);
    // The code reads 20, 00101, 00456 and the check digit 1: prefix, item, grams. No [weighed]
    // section is configured, so prefix 20 with a weight is the server's default.
    Scan(kTerminal, "2000101004561"); // item 00101 (Jabłka Ligol, 4,99 zł/kg), 456 g
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "Jab\x88ka Ligol        ", "0,456kg      2,28 z\x88"));
}

TEST_F(ServeEndToEnd, WeighedGoodsWithEmbeddedPrice)
{
    StartSim(kTerminal);
    StartServer(std::string(kQuiet) + "[weighed]\nprefixes = 25\nembedded = price\n");
    // Here the five digits after the item, 01234, are the price in minor units and are shown as
    // they are, without a weight.
    Scan(kTerminal, "2500103012347"); // item 00103 (Pomidory malinowe), printed price 12,34 zł
    EXPECT_EQ(Line("display "), DisplayLine(kTerminal, "Pomidory malinowe   ", "            12,34 z\x88"));
    // The check digit is valid, so the whole code is looked up and the answer is "not found" and
    // not "bad code".
    Scan(kTerminal, "2000101004561"); // prefix 20 is not an in-store prefix here: an EAN-13 not listed
    EXPECT_THAT(Line("display "), HasSubstr("Nie znaleziono"));
}

TEST_F(ServeEndToEnd, IdleScreenAfterTheConfiguredTime)
{
    StartSim(kTerminal);
    StartServer("[server]\nidle_seconds = 1\n[display]\nidle_line1 = Sprawdź cenę\nidle_line2 = tutaj\n");
    Scan(kTerminal, "5901234100007");
    // The clock starts when the scan has been sent, before its answer is read, so the span
    // measured below holds the answer time as well as the idle second. The limits of 900 and 2500
    // ms leave room for timer ticks and a slow machine.
    const auto answered = Clock::now();
    EXPECT_THAT(Line("display "), HasSubstr("Chleb"));
    EXPECT_EQ(Line("display ", 3000), DisplayLine(kTerminal, "    Sprawd\xAB cen\xA9    ", "       tutaj        "));
    const auto waited = Clock::now() - answered;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

TEST_F(ServeEndToEnd, IdleScreenOfAdvertisements)
{
    StartSim(kTerminal);
    StartServer("[server]\nidle_seconds = 1\nidle_screen = advertisements\n");
    Scan(kTerminal, "5901234100007");
    EXPECT_THAT(Line("display "), HasSubstr("Chleb"));
    // The terminal shows its own advertisements, so no display text is sent; the request to switch
    // them on is looked for among the datagrams received.
    EXPECT_THAT(Line("rx 198.18.0.10 seq=81 cmd=42", 3000), HasSubstr("kind=ads-on value=1"));
}

TEST_F(ServeEndToEnd, FirstContactTextsThenPushAndSighup)
{
    StartSim(kTerminal);
    StartServer(std::string(kQuiet) +
                "[texts]\nfixed0 = Sklep Łąka\nfixed2 = BRAK KOMUNIKACJI\nad1_line1 = Świeże pieczywo\n"
                "ad1_line2 = od 6:00\nad1_seconds = 4\n");
    sim_->Command("key X"); // the connection test: the terminal's first datagram
    // Fixed texts arrive centred in 20 characters. An advertisement is two left-aligned lines of
    // 20 joined into one text of 40, as the expectation for ad.0 shows. The doubled backslashes
    // leave the \xHH for the simulator to decode.
    sim_->Command("expect state fixed.0 \"     Sklep \\x9D\\xA5ka     \"");
    sim_->Command("expect state fixed.2 \"  BRAK KOMUNIKACJI  \"");
    sim_->Command("expect state ad.0 \"\\x97wie\\xBEe pieczywo     od 6:00             \"");
    // One result line for each of the three expectations above; one left unread would be taken for
    // the result of a later command.
    for (int i = 0; i < 3; ++i)
        EXPECT_THAT(Line("expect-", 5000), HasSubstr("expect-ok"));
    EXPECT_TRUE(server_->WaitLog("info: texts sent to terminal 198.18.0.10"));
    // The simulator prints the mark after the output of earlier commands, so once it has been
    // read, Lines() holds the datagrams that the loop below looks for.
    sim_->Command("mark texts");
    Line("mark texts");
    // Each after the previous one's acknowledgement: fixed 0, fixed 2, then ads 0..9.
    std::vector<std::string> order;
    for (const std::string &l : sim_->Lines())
        if (l.find(" kind=fixed-text ") != std::string::npos || l.find(" kind=ad-text ") != std::string::npos)
            order.push_back(l.substr(l.find("kind="), l.find(" n=") + 4 - l.find("kind=")));
    // The match is exact, so a repeated or extra request fails too. All ten advertisements are
    // sent although only the first is configured, while the fixed texts 1 and 3, not configured,
    // are left alone.
    EXPECT_THAT(order, ::testing::ElementsAre("kind=fixed-text n=0", "kind=fixed-text n=2", "kind=ad-text n=0",
                                              "kind=ad-text n=1", "kind=ad-text n=2", "kind=ad-text n=3",
                                              "kind=ad-text n=4", "kind=ad-text n=5", "kind=ad-text n=6",
                                              "kind=ad-text n=7", "kind=ad-text n=8", "kind=ad-text n=9"));

    // velqserve push reads the configuration again and sends its texts.
    dir_.Write("velqserve.conf", std::string(kQuiet) + "[texts]\nfixed1 = NOWY TEKST\n");
    std::string err;
    // push is given only the database and finds the running server by it. Fixed text 1 was not in
    // the first configuration, so its arrival proves that the file was read again.
    EXPECT_EQ(RunProgram({gServe, "push", "--db", db_}, &err), 0) << err;
    sim_->Command("expect state fixed.1 \"     NOWY TEKST     \"");
    EXPECT_THAT(Line("expect-", 5000), HasSubstr("expect-ok"));

    // SIGHUP does the same (systemctl reload).
    dir_.Write("velqserve.conf", std::string(kQuiet) + "[texts]\nfixed3 = PRZEZ SIGHUP\n");
    // The server keeps its process number in a file beside the database, under the same name with
    // ".pid" added.
    std::ifstream pidFile(db_ + ".pid");
    std::string pid;
    pidFile >> pid;
    // std::stoi throws on an empty string, so a missing or empty file has to end the test here.
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(::kill(std::stoi(pid), SIGHUP), 0);
    sim_->Command("expect state fixed.3 \"    PRZEZ SIGHUP    \"");
    EXPECT_THAT(Line("expect-", 5000), HasSubstr("expect-ok"));
}

TEST_F(ServeEndToEnd, BusyTerminalGetsTheLatestAnswer)
{
    StartSim(kTerminal);
    StartServer(kQuiet);
    // The terminal proves itself first (the status request that its connection test
    // brings): a timeout of an address that never answered is not worth a line.
    sim_->Command("key X");
    ASSERT_TRUE(server_->WaitLog("info: terminal 198.18.0.10 first seen")) << server_->Log();
    sim_->Command("silent on");       // requests go unacknowledged: the channel stays busy
    Scan(kTerminal, "5901234100007"); // Chleb: sent, never acknowledged
    // Waiting until the first request has arrived and been ignored makes sure that the channel is
    // busy before the next two scans come.
    EXPECT_THAT(Line("rx 198.18.0.10 seq=81 cmd=34"), HasSubstr("ignored=silent"));
    Scan(kTerminal, "5901271102118"); // Bułka: its answer waits, then is dropped
    Scan(kTerminal, "5901345106332"); // Masło: the latest
    sim_->Command("expect event acked");
    EXPECT_THAT(Line("expect-"), HasSubstr("expect-ok")) << "scans are acknowledged while the channel is busy";
    // The first request ends in its timeout (three ticks); the latest answer goes out then.
    EXPECT_TRUE(server_->WaitLog("warning: terminal 198.18.0.10 does not acknowledge", 6000)) << server_->Log();
    // Must follow the timeout of the first request; switched off earlier, the terminal would
    // acknowledge a repeat of that one and show the bread.
    sim_->Command("silent off"); // its retransmission gets through
    EXPECT_EQ(Line("display ", 4000), DisplayLine(kTerminal, "Mas\x88o ekstra 82% 200", "         7,99 z\x88/szt"));
    // Leaves time for a stray further answer to arrive, so that the counts below would see it.
    sim_->Command("wait 300");
    sim_->Command("mark done");
    Line("mark done");
    // A set, because an unacknowledged request is sent more than once with the same text, and
    // repeats must not count as further answers.
    std::set<std::string> texts;
    for (const std::string &l : sim_->Lines()) {
        // Lines hold the simulator's quoting, so ł is searched for as the four characters \x88.
        EXPECT_EQ(l.find("Bu\\x88ka"), std::string::npos) << "the older answer was sent: " << l;
        if (l.find(" kind=display-text ") != std::string::npos) {
            const std::size_t text = l.find("text=");
            texts.insert(l.substr(text, l.find(" sound=") - text));
        }
    }
    EXPECT_EQ(texts.size(), 2u) << "the first answer and the latest";
    // The first answer reached a silent terminal, which ignored it, so it counts among the texts
    // sent but gave no display line.
    EXPECT_EQ(std::count_if(sim_->Lines().begin(), sim_->Lines().end(),
                            [](const std::string &l) { return l.starts_with("display "); }),
              1)
        << "the display showed the latest answer only";
}

TEST_F(ServeEndToEnd, HeldLookupDelaysOnlyItsScan)
{
    StartSim("198.18.0.10-198.18.0.13");
    // The option delays the lookup of this one code by the given milliseconds and leaves other
    // codes alone.
    StartServer(kQuiet, {"--test-hold", "5901234100007=2000"});
    const auto start = Clock::now();
    Scan("198.18.0.10", "5901234100007"); // held for two seconds in its lookup
    Scan("198.18.0.11", "5901271102118");
    Scan("198.18.0.12", "5901345106332");
    Scan("198.18.0.13", "5901308104221");
    for (const char *t : {"198.18.0.11", "198.18.0.12", "198.18.0.13"}) {
        EXPECT_THAT(Line(std::string("display ") + t, 1500), HasSubstr(t));
    }
    // The limit lies below the hold of 2000 ms: if lookups ran one after another behind the held
    // one, no answer could come in this time.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << "the other terminals waited for the held one";
    // More scans of the others go on being answered while the held one waits.
    Scan("198.18.0.11", "5901382108443");
    EXPECT_THAT(Line("display 198.18.0.11", 1500), HasSubstr("Ser \\xBE\\xA2"));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1800));
    EXPECT_THAT(Line("display 198.18.0.10", 4000), HasSubstr("Chleb"));
    // The lower limit proves that the hold took effect; without it the checks above would show
    // nothing.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
}

// Memory in use by a process, from the line "VmRSS: <number> kB" of its status file. The 6 skips
// the label, strtol passes over the blanks and stops at the unit. The result is -1 if the process
// or the line is not there.
long RssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A loud terminal scans a code whose lookup is held (a slow disk) again and again: it
// has one lookup under way and one waiting, so the quiet terminal beside it is answered
// in its usual time and the server's memory does not grow with the loud one's scans.
TEST_F(ServeEndToEnd, LoudTerminalBesideAQuietOne)
{
    StartSim("198.18.0.10-198.18.0.11");
    StartServer(kQuiet, {"--test-hold", "5901234100007=1500"});
    // Selects its terminal anew on each call, because quiet() has left the other one selected.
    auto loud = [&](int scans) {
        sim_->Command("terminal 198.18.0.10");
        for (int i = 0; i < scans; ++i)
            sim_->Command("scan 5901234100007");
    };
    // Returns the time from the scan to its display line, to be compared with 500 ms, a third of
    // the hold: an answer that waited for a held lookup would usually miss it.
    auto quiet = [&] {
        const auto start = Clock::now();
        Scan("198.18.0.11", "5901271102118");
        const std::string line = Line("display 198.18.0.11", 3000);
        EXPECT_THAT(line, HasSubstr("Bu\\x88ka"));
        return Clock::now() - start;
    };
    // These scans come before the first measurement so that memory taken once, at the first load,
    // is not counted as growth.
    loud(200);
    EXPECT_LT(quiet(), std::chrono::milliseconds(500)) << "the quiet terminal waited for the loud one";
    const long before = RssKiB(server_->Pid());
    for (int round = 0; round < 5; ++round) {
        loud(1000);
        EXPECT_LT(quiet(), std::chrono::milliseconds(500)) << "round " << round;
    }
    const long after = RssKiB(server_->Pid());
    std::printf("[   INFO   ] RSS %ld KiB after 200 loud scans, %ld KiB after 5,000 more\n", before, after);
    // 4096 KiB over 5,000 scans is about 0.8 KiB a scan, so even a small record kept for each one
    // would go over the limit.
    EXPECT_LT(after - before, 4 * 1024) << "memory grew with the loud terminal's scans";
    // The loud terminal gets the answer of its latest scan once its lookup is free.
    EXPECT_THAT(Line("display 198.18.0.10", 5000), HasSubstr("Chleb"));
}

// Lists A and B hold the same codes; A names each "A <code>" at 1,00, B "B <code>" at 2,00.
std::string List(char which, int rows)
{
    // Row 5 of list A reads "771000005,A 771000005,1.00". The name is 11 characters long and fits
    // the display line uncut, so an answer tells both its list and its code.
    std::string csv = "barcode,name,price\n";
    for (int i = 0; i < rows; ++i) {
        const std::string code = "77" + std::to_string(1000000 + i); // 9 digits: no check digit rule
        csv += code + "," + which + " " + code + "," + (which == 'A' ? "1.00" : "2.00") + "\n";
    }
    return csv;
}

TEST_F(ServeEndToEnd, ImportDuringAFloodOfScans)
{
    constexpr int kRows = 100000, kTerminals = 16, kRounds = 25;
    const auto listA = dir_.Write("a.csv", List('A', kRows));
    const auto listB = dir_.Write("b.csv", List('B', kRows));
    std::string err;
    // In place of the demo list's products (all gone: asked for).
    ASSERT_EQ(RunProgram({gServe, "import", listA.string(), "--db", db_, "--allow-shrink"}, &err), 0) << err;
    StartSim("198.18.1.0-198.18.1.15");
    StartServer(kQuiet);

    std::atomic<bool> flooding{true};
    std::atomic<int> imports{0}, failedImports{0};
    std::thread importer([&] {
        for (int i = 0; flooding; ++i) {
            std::string e;
            if (RunProgram({gServe, "import", (i % 2 ? listA : listB).string(), "--db", db_}, &e) == 0)
                ++imports;
            else
                ++failedImports;
        }
    });
    int answered = 0, fromA = 0, fromB = 0;
    // At least kRounds rounds, and on until the lists have changed a few times.
    for (int round = 0; round < 2000 && (round < kRounds || imports < 4); ++round) {
        std::vector<std::string> codes;
        for (int t = 0; t < kTerminals; ++t) {
            codes.push_back("77" + std::to_string(1000000 + (round * 7919 + t * 104729) % kRows));
            Scan("198.18.1." + std::to_string(t), codes.back());
        }
        for (int t = 0; t < kTerminals; ++t) {
            const std::string address = "198.18.1." + std::to_string(t);
            const std::string line = Line("display " + address + " ", 3000);
            ASSERT_FALSE(line.empty()) << "scan unanswered: " << address << " round " << round;
            const bool a = line.find("line1=\"A " + codes[static_cast<std::size_t>(t)]) != std::string::npos &&
                           line.find("line2=\"             1,00 z\\x88\"") != std::string::npos;
            const bool b = line.find("line1=\"B " + codes[static_cast<std::size_t>(t)]) != std::string::npos &&
                           line.find("line2=\"             2,00 z\\x88\"") != std::string::npos;
            EXPECT_TRUE(a || b) << "not an answer wholly from one list: " << line;
            ++answered;
            fromA += a;
            fromB += b;
        }
    }
    flooding = false;
    importer.join();
    EXPECT_EQ(failedImports.load(), 0);
    EXPECT_GE(imports.load(), 2) << "the lists did not change during the flood";
    // The server says when a new list took over (checked every 2 s: not once per import).
    EXPECT_TRUE(server_->WaitLog("info: price list replaced: 100000 products from " + dir_.Path().string()))
        << server_->Log();
    std::printf("[   INFO   ] %d answers (%d from list A, %d from B) during %d imports\n", answered, fromA, fromB,
                imports.load());
}

TEST_F(ServeEndToEnd, DatabaseFailingWhileRunningAsksForStaff)
{
    StartSim(kTerminal);
    StartServer(kQuiet);
    Scan(kTerminal, "5901234100007");
    EXPECT_THAT(Line("display "), HasSubstr("Chleb"));
    // Another program breaks the list under the running server: lookups fail.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    // A second connection renames the table, so the file stays a valid database while the server's
    // query finds no products.
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE products RENAME TO products_away", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // Two failing scans, so that the count of log lines below can tell one a minute from one a
    // scan.
    for (int i = 0; i < 2; ++i) {
        Scan(kTerminal, "5901234100007");
        EXPECT_EQ(Line("display ", 4000), DisplayLine(kTerminal, "  Chwilowa awaria   ", "  Zapytaj obs\x88ug\xA9   "));
    }
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE products_away RENAME TO products", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The same server answers again once the table is back; it is not restarted.
    Scan(kTerminal, "5901234100007");
    EXPECT_THAT(Line("display ", 4000), HasSubstr("Chleb"));
    const std::string log = server_->Log();
    std::size_t errors = 0;
    // The loop's ++at steps past the start of a match so that the next search does not find it
    // again.
    for (std::size_t at = 0; (at = log.find("error: price lookup failed", at)) != std::string::npos; ++at)
        ++errors;
    EXPECT_EQ(errors, 1u) << "logged once a minute, not once a scan:\n" << log;
}

// As the systemd unit runs it: an unprivileged user with port 1001 through the one
// ambient capability, its token handed over as a credential (a file of its own, 0400,
// in $CREDENTIALS_DIRECTORY), the database named by the configuration alone.
TEST_F(ServeEndToEnd, ServiceUserReadsItsCredential)
{
    if (RunProgram({"setpriv", "--version"}) != 0)
        GTEST_SKIP() << "setpriv is missing";
    std::string err;
    // The service user has to pass through this directory to reach its database, its credential
    // and the wrapper.
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms(0755));
    const auto state = dir_ / "state";
    const auto credentials = dir_ / "credentials";
    std::filesystem::create_directories(state);
    std::filesystem::create_directories(credentials);
    ASSERT_EQ(RunProgram({gServe, "import", gDemo, "--db", (state / "velqserve.db").string()}, &err), 0) << err;
    dir_.Write("credentials/token", "service-user-token-0123456789\n");
    std::filesystem::permissions(credentials / "token", std::filesystem::perms(0400));
    // The credentials are written before the directory loses its write permission, and the change
    // of owner comes last. The user owns the state directory as well, since the server also writes
    // beside its database.
    std::filesystem::permissions(credentials, std::filesystem::perms(0500));
    ASSERT_EQ(RunProgram({"chown", "-R", "nobody:nogroup", state.string(), credentials.string()}, &err), 0) << err;
    const auto config = dir_.Write("velqserve.conf", std::string("[server]\ndatabase = ") + state.string() +
                                                         "/velqserve.db\nidle_seconds = 0\n");
    // Each step replaces the one before by exec, so the process started is velqserve itself and
    // not a shell above it. Linux allows an ambient capability only if it is inheritable too,
    // hence both options. "$@" passes the server's arguments through unchanged.
    const auto wrapper =
        dir_.Write("as-service-user", "#!/bin/sh\nexec env CREDENTIALS_DIRECTORY=" + credentials.string() +
                                          " setpriv --reuid=nobody --regid=nogroup --clear-groups "
                                          "--inh-caps=+net_bind_service --ambient-caps=+net_bind_service " +
                                          gServe + " \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms(0755));
    StartSim(kTerminal);
    // Started directly, because StartServer would add --db and the database must come from the
    // configuration alone. TearDown does not know this server, so the test stops it and checks its
    // status itself.
    velqserve::test::ServerProcess server(wrapper.string(), {"--config", config.string()}, dir_ / "service.log");
    ASSERT_TRUE(server.WaitLog("info: started:")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("test text with the token"));
    EXPECT_THAT(server.Log(), HasSubstr(state.string() + "/velqserve.db"));
    Scan(kTerminal, "5901234100007");
    EXPECT_THAT(Line("display "), HasSubstr("Chleb"));
    EXPECT_EQ(server.Stop(), 0) << server.Log();
}

TEST_F(ServeEndToEnd, AFailedImportLeavesNoFileAndAnEmptyListNeedsItsOption)
{
    const auto header = dir_.Write("header.csv", "barcode,name,price\n");
    // Both rows are wrong: 9638507 adds up to 86 and needs the check digit 4, not 5, and the
    // second barcode begins with an escape sequence that would clear a terminal's screen if a
    // message repeated it raw.
    const auto bad = dir_.Write("bad.csv", "barcode,name,price\n96385075,Zly,1\n\x1b[2J,Esc,1\n");
    const std::string fresh = (dir_ / "fresh.db").string();
    std::string err;
    EXPECT_EQ(RunProgram({gServe, "import", bad.string(), "--db", fresh}, &err), 4);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "an escape sequence of the file reached the terminal";
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "a failed import made a database file";
    // A file with only a header has no faulty row but would give an empty list, so it is refused
    // with the same status 4 and the message names the option that permits it.
    EXPECT_EQ(RunProgram({gServe, "import", header.string(), "--db", fresh}, &err), 4);
    EXPECT_THAT(err, HasSubstr("--allow-empty"));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // An existing list stays, and is emptied only when asked.
    EXPECT_EQ(RunProgram({gServe, "import", header.string(), "--db", db_}, &err), 4);
    // Status 0 means that the code is still listed, so the refused import changed nothing. After
    // the permitted one the same lookup gives 3, not listed.
    EXPECT_EQ(RunProgram({gServe, "lookup", "5901234100007", "--db", db_}, &err), 0);
    EXPECT_EQ(RunProgram({gServe, "import", header.string(), "--db", db_, "--allow-empty"}, &err), 0) << err;
    EXPECT_EQ(RunProgram({gServe, "lookup", "5901234100007", "--db", db_}, &err), 3);
}

TEST_F(ServeEndToEnd, ConfiguredTextsOutsideTheCodePageAreWarnedAboutByKey)
{
    StartSim(kTerminal);
    StartServer(std::string(kQuiet) + "[display]\nidle_line1 = Cena \u2193\nidle_line2 = Café?\n");
    // Characters are counted, not bytes: the arrow is three bytes in UTF-8 and counts as one. The
    // log is read without waiting, so these warnings have to be written before the "started" line.
    EXPECT_THAT(server_->Log(), HasSubstr("warning: [display] idle_line1 = \"Cena \u2193\": 1 character(s) that the "
                                          "display's code page 852 lacks are shown as ?"));
    EXPECT_THAT(server_->Log(), ::testing::Not(HasSubstr("idle_line2"))) << "é goes as e, and a ? is meant";
    EXPECT_THAT(server_->Log(), HasSubstr("warning: [server] terminals is not set"));
}

TEST_F(ServeEndToEnd, UnusableDatabaseAtStartExitsWithAMessage)
{
    // The file exists and is not empty but lacks the SQLite header, which gives a different
    // message from the missing path below. In both cases the program must end by itself with
    // status 1.
    dir_.Write("garbage.db", std::string(4096, 'x'));
    std::string err;
    EXPECT_EQ(RunProgram({gServe, "run", "--db", (dir_ / "garbage.db").string()}, &err), 1);
    EXPECT_THAT(err, HasSubstr("is not an SQLite database"));
    EXPECT_EQ(RunProgram({gServe, "run", "--db", (dir_ / "no" / "such.db").string()}, &err), 1);
    EXPECT_THAT(err, HasSubstr("does not exist"));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own options out of argv, so what is counted here is the
    // program name and the three paths.
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s VELQSIM VELQSERVE DEMO_CSV\n", argv[0]);
        return 2;
    }
    gSim = argv[1];
    gServe = argv[2];
    gDemo = argv[3];
    // Writing to a pipe whose reader has exited then returns an error, where the default action of
    // the signal would end the whole test program.
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
