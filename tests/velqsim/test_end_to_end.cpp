// The simulator against the real library over UDP, in the test network: velqsim runs
// in the terminals' namespace, this host (with the library) in the PC's.
#include "sim_process.h"
#include "velquard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using velqsim::test::SimProcess;

// Set in main before the tests run.
std::string gSim; // path of velqsim, from the command line
const char *const kAddress = "198.18.0.10";

// One callback from the library. The numbers go into a and b in the order of the callback's
// parameters; -1 stays where it has fewer. The texts are copied into strings, so they outlast the
// callback.
struct Event {
    std::string what, address, text;
    int a = -1, b = -1;
};
// Shared by all tests, so each one that uses the library clears it first. Storing an event may
// move the vector, so a pointer from PumpUntil must be read before the library runs again.
std::vector<Event> events;

void VELQUARD_CALL OnBarcode(const char *a, const char *t, uint8_t s) { events.push_back({"barcode", a, t, s}); }
void VELQUARD_CALL OnStatus(const char *a, uint8_t d, uint8_t f, const char *t)
{
    events.push_back({"status", a, t, d, f});
}
void VELQUARD_CALL OnMemory(const char *a, const char *t) { events.push_back({"memory", a, t}); }
void VELQUARD_CALL OnDisplay(const char *a, const char *t, uint8_t c) { events.push_back({"display", a, t, c}); }
void VELQUARD_CALL OnKey(const char *a, uint8_t k, uint8_t s) { events.push_back({"key", a, "", k, s}); }
void VELQUARD_CALL OnError(const char *a, uint8_t kind, uint8_t code, const char *t)
{
    events.push_back({"error", a, t, kind, code});
}

// Handed to WaitLine so that the library can go on receiving and answering while a test waits for
// the simulator's output.
void Pump() { ObsluzZdarzenia(10); }

// Runs the library until an event of `what` has come; the first such event, or null.
const Event *PumpUntil(const std::string &what, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The search starts at the oldest event and comes before any running of the library, so an
        // event already stored is returned at once. A second wait for the same kind would find the
        // same event again.
        for (const Event &e : events) {
            if (e.what == what)
                return &e;
        }
        if (std::chrono::steady_clock::now() > end)
            return nullptr;
        ObsluzZdarzenia(20);
    }
}

// Runs the library for the whole time whatever arrives, either to let an exchange finish before
// the next request or to give an unwanted event time to show up.
void PumpFor(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        ObsluzZdarzenia(10);
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *ns = std::getenv("VQ_NS_TERM");
        const char *pc = std::getenv("VQ_PC_ADDR");
        // Skipping leaves sim_ null, and TearDown still runs, hence its check of the pointer.
        if (!ns || !pc)
            GTEST_SKIP() << "not inside the test network (run through tests/siec/siec.sh)";
        events.clear();
        // The firmware text is the one StatusFollowsTheSettings expects back in the status.
        sim_ = std::make_unique<SimProcess>(
            gSim, ns,
            std::vector<std::string>{"--terminals", kAddress, "--pc", pc, "--seed", "1", "--firmware", "E2E FW 1.0"});
        // The simulator must be ready before a test sends anything. There is no pump because the
        // library is started only below.
        ASSERT_THAT(sim_->WaitLine("ready ", 5000, nullptr), HasSubstr("terminals=1 first=198.18.0.10"));
        int32_t code = -1;
        char text[255] = {};
        ASSERT_EQ(UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError), 1)
            << text;
    }
    void TearDown() override
    {
        ZatrzymanieObslugiTerminali();
        if (sim_) {
            // The exit status also counts, so an expect command that failed inside the simulator
            // fails the test here.
            EXPECT_EQ(sim_->Quit(), 0) << "the simulator's expects held";
        }
    }
    // Waits (running the library) for the simulator line that starts with `prefix`.
    std::string Line(const std::string &prefix, int timeoutMs = 3000)
    {
        return sim_->WaitLine(prefix, timeoutMs, Pump);
    }
    std::unique_ptr<SimProcess> sim_;
};

// Follows a barcode from the simulator to the callback and its acknowledgement back to the
// simulator.
TEST_F(EndToEnd, BarcodeRoad)
{
    sim_->Command("scan 5901234123457");
    const Event *e = PumpUntil("barcode", 3000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->address, kAddress);
    EXPECT_EQ(e->text, "5901234123457");
    EXPECT_EQ(e->a, 0);
    // The acknowledgement repeats the sequence number of the event it answers, here 20. The
    // library's own requests show up with 81 in these tests.
    EXPECT_EQ(Line("rx 198.18.0.10 seq=20 cmd=06 kind=ack"), "rx 198.18.0.10 seq=20 cmd=06 kind=ack of=barcode");
    sim_->Command("expect event acked");
    // The short prefix matches expect-fail as well as expect-ok, so a failure shows in the
    // comparison instead of as a timeout.
    EXPECT_EQ(Line("expect-"), "expect-ok \"expect event acked\"");
}

TEST_F(EndToEnd, ConnectionTestKey)
{
    sim_->Command("key X");
    const Event *e = PumpUntil("key", 3000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->a, 'X');
    EXPECT_EQ(e->b, 1);
    EXPECT_EQ(Line("rx 198.18.0.10 seq=20 cmd=06"), "rx 198.18.0.10 seq=20 cmd=06 kind=ack of=key");
}

TEST_F(EndToEnd, CommandRoadAndDisplayRead)
{
    WpiszTekstNaWyswietlacz(kAddress, "HELLO", 3);
    // The two \x0A are the line feeds that the library adds to HELLO; on the display they leave
    // only blanks.
    EXPECT_EQ(Line("rx 198.18.0.10 seq=81 cmd=34"),
              "rx 198.18.0.10 seq=81 cmd=34 kind=display-text text=\"HELLO\\x0A\\x0A\" sound=3");
    EXPECT_EQ(Line("display "),
              "display 198.18.0.10 line1=\"HELLO               \" line2=\"                    \" cursor=0");
    EXPECT_EQ(Line("sound "), "sound 198.18.0.10 code=3");
    EXPECT_EQ(Line("tx 198.18.0.10 seq=81 cmd=06"), "tx 198.18.0.10 seq=81 cmd=06 kind=ack");
    PumpFor(100); // the acknowledgement reaches the library and frees the channel

    WpiszTekstNaWyswietlaczBezKasowania(kAddress, "WORLD", 21, 25, 0);
    // The first display line is used up, so this wait can only return the one for the second
    // write.
    EXPECT_EQ(Line("display "),
              "display 198.18.0.10 line1=\"HELLO               \" line2=\"WORLD               \" cursor=25");
    PumpFor(100);

    OdczytajWyswietlacz(kAddress);
    const Event *e = PumpUntil("display", 3000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->address, kAddress);
    // Both lines come back as one text of 40 characters, with no separator between them.
    EXPECT_EQ(e->text, "HELLO               WORLD               ");
    EXPECT_EQ(e->a, 25);
    // The library acknowledges the reply to its read request too, under the sequence number of
    // that request.
    EXPECT_EQ(Line("rx 198.18.0.10 seq=81 cmd=06"), "rx 198.18.0.10 seq=81 cmd=06 kind=ack of=reply");
    for (const Event &ev : events)
        EXPECT_NE(ev.what, "error") << ev.text;
}

// --utf8: the display's texts as their characters (code page 852 0x88 is ł); control
// bytes stay escaped, and the frames' other fields too.
TEST_F(EndToEnd, DisplayTextsInUtf8)
{
    ASSERT_EQ(sim_->Quit(), 0);
    sim_ = std::make_unique<SimProcess>(
        gSim, std::getenv("VQ_NS_TERM"),
        std::vector<std::string>{"--terminals", kAddress, "--pc", std::getenv("VQ_PC_ADDR"), "--utf8"});
    ASSERT_THAT(sim_->WaitLine("ready ", 5000, nullptr), HasSubstr("terminals=1"));
    WpiszTekstNaWyswietlacz(kAddress, "Mas\x88o 3,99 z\x88", 0); // the display's code page 852
    EXPECT_EQ(Line("rx 198.18.0.10 seq=81 cmd=34"),
              "rx 198.18.0.10 seq=81 cmd=34 kind=display-text text=\"Mas\u0142o 3,99 z\u0142\\x0A\\x0A\" sound=0");
    EXPECT_EQ(Line("display "),
              "display 198.18.0.10 line1=\"Mas\u0142o 3,99 z\u0142       \" line2=\"                    \" cursor=0");
    sim_->Command("show");
    EXPECT_THAT(Line("state "), HasSubstr("line1=\"Mas\u0142o 3,99 z\u0142       \""));
}

TEST_F(EndToEnd, StatusFollowsTheSettings)
{
    PodswietlenieWyswietlenia(kAddress, 0);
    EXPECT_THAT(Line("rx 198.18.0.10 seq=81 cmd=45"), HasSubstr("kind=backlight value=0"));
    // As in CommandRoadAndDisplayRead, the acknowledgement has to arrive before the next request.
    PumpFor(100);
    OdczytajStatus(kAddress);
    const Event *e = PumpUntil("status", 3000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->address, kAddress);
    EXPECT_EQ(e->a, 0);
    // 0x06 is 0x02 and 0x04 together; the backlight, switched off above, is not among the set
    // bits.
    EXPECT_EQ(e->b, 0x06) << "scanner handling and power on, backlight off";
    EXPECT_EQ(e->text, "E2E FW 1.0");

    WpiszTekstDoPamieci(kAddress, 7, "remember me");
    EXPECT_THAT(Line("rx 198.18.0.10 seq=81 cmd=46"), HasSubstr("bank=7 text=\"remember me\""));
    PumpFor(100);
    // The text must survive a round trip: written to bank 7 by one request, read back by another.
    OdczytajTekstZPamieci(kAddress, 7);
    e = PumpUntil("memory", 3000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, "remember me");
    for (const Event &ev : events)
        EXPECT_NE(ev.what, "error") << ev.text;
}

TEST_F(EndToEnd, TimeoutWhileTheSimulatorIsSilent)
{
    sim_->Command("silent on");
    // The simulator gets its commands in order through one pipe, so once the mark is printed, the
    // silence is in force and the request below cannot slip in before it.
    sim_->Command("mark silent");
    ASSERT_EQ(Line("mark "), "mark silent");
    auto start = std::chrono::steady_clock::now();
    PodswietlenieWyswietlenia(kAddress, 1);
    const Event *e = PumpUntil("error", 5000);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->address, kAddress);
    EXPECT_EQ(e->a, 7) << "kind: the settings slot";
    EXPECT_EQ(e->b, 8) << "code: timeout";
    // A lower bound, so that giving up too early also fails; the upper one is the 5000 ms of
    // PumpUntil.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    // The request came three times, byte for byte, and was never answered.
    for (int i = 0; i < 3; ++i) {
        // Each round takes the next unused line, so three rounds need three separate copies. The
        // wait is short because the library has already given up by now.
        EXPECT_EQ(Line("rx 198.18.0.10 seq=81 cmd=45", 100),
                  "rx 198.18.0.10 seq=81 cmd=45 kind=backlight value=1 ignored=silent");
    }
    // rfind from position 0 gives 0 only for a line that starts with the prefix, so no line may be
    // a transmission.
    for (const std::string &l : sim_->Lines())
        EXPECT_NE(l.rfind("tx ", 0), 0u) << l;
}

TEST_F(EndToEnd, DuplicatedEventsAreDeliveredOnce)
{
    sim_->Command("fault duplicate 100");
    sim_->Command("scan 42");
    ASSERT_NE(PumpUntil("barcode", 3000), nullptr);
    // Shows that the simulator really sent the barcode twice; without this the count below would
    // prove nothing.
    EXPECT_THAT(Line("fault 198.18.0.10 duplicate"), HasSubstr("seq=20 cmd=31"));
    // Time for the second copy to reach the callback, if the library were to pass it on.
    PumpFor(300);
    int barcodes = 0;
    for (const Event &ev : events)
        barcodes += ev.what == "barcode";
    EXPECT_EQ(barcodes, 1);
}

// A script file drives the simulator by itself; its exit status tells whether every
// expect held.
TEST(EndToEndScript, ExpectsOfAScriptFileAndTheExitStatus)
{
    const char *ns = std::getenv("VQ_NS_TERM");
    const char *pc = std::getenv("VQ_PC_ADDR");
    if (!ns || !pc)
        GTEST_SKIP() << "not inside the test network (run through tests/siec/siec.sh)";
    events.clear();
    int32_t code = -1;
    char text[255] = {};
    // The library is started before the simulator here, because the script begins with a scan as
    // soon as it runs.
    ASSERT_EQ(UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError), 1);
    char path[] = "/tmp/velqsim-script-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // The last expect is meant to fail, as nothing writes NEVER to the display; the mark after it
    // shows that the script went on.
    std::string script = "# a comment\nscan \"12 34\"\nexpect event acked\nexpect state last-barcode \"12 34\"\n"
                         "timeout 200\nexpect line1 NEVER\nmark end\n";
    ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(fd);
    {
        SimProcess sim(gSim, ns, {"--terminals", kAddress, "--pc", pc, "--script", path});
        // By the time the mark is printed, the results of the expects are already among the stored
        // lines, so the next three waits need neither the library nor much time.
        EXPECT_EQ(sim.WaitLine("mark end", 5000, Pump), "mark end");
        EXPECT_EQ(sim.WaitLine("expect-ok", 100, nullptr), "expect-ok \"expect event acked\"");
        // Quotes inside the echoed command are printed as \x22, so "12 34" becomes \x2212 34\x22.
        EXPECT_EQ(sim.WaitLine("expect-ok", 100, nullptr), "expect-ok \"expect state last-barcode \\x2212 34\\x22\"");
        EXPECT_EQ(sim.WaitLine("expect-fail", 100, nullptr),
                  "expect-fail \"expect line1 NEVER\" got=\"                    \"");
        // One frame each way, the scan and its acknowledgement, and one failure, the expect for
        // NEVER.
        EXPECT_EQ(sim.WaitLine("bye ", 3000, Pump), "bye received=1 stray=0 sent=1 failures=1");
        // The simulator ends by itself after the script; Quit still collects its exit status
        // through waitpid.
        EXPECT_EQ(sim.Quit(), 1) << "a failed expect makes the exit status 1";
    }
    ::unlink(path);
    ZatrzymanieObslugiTerminali();
    // The scan must be the only event, which also rules out errors and repeats.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "12 34");
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has removed its own options from argv, so what is left at index 1 is the
    // simulator's path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH-OF-VELQSIM\n", argv[0]);
        return 2;
    }
    gSim = argv[1];
    std::signal(SIGPIPE, SIG_IGN); // a command to a simulator that has already ended
    return RUN_ALL_TESTS();
}
