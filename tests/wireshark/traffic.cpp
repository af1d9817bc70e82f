// Plays, with the real library over UDP, a session with velqsim that the dissector's
// live test records: every request and its answer, every frame a terminal sends, a
// retransmission that is answered, one that times out, junk and split datagrams.
// Runs in the PC's namespace of tests/siec/siec.sh; velqsim goes into the terminals'.
//   traffic VELQSIM   exit 0 when every answer came back as the library reports it
#include "../velqsim/sim_process.h"
#include "velquard.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const char *const kTerminal = "198.18.0.10";

struct Event {
    std::string what, text;
    int a = -1, b = -1;
};
std::vector<Event> events;
int failures = 0;

void VELQUARD_CALL OnBarcode(const char *, const char *t, uint8_t s) { events.push_back({"barcode", t, s}); }
void VELQUARD_CALL OnStatus(const char *, uint8_t d, uint8_t f, const char *t)
{
    events.push_back({"status", t, d, f});
}
void VELQUARD_CALL OnMemory(const char *, const char *t) { events.push_back({"memory", t}); }
void VELQUARD_CALL OnDisplay(const char *, const char *t, uint8_t c) { events.push_back({"display", t, c}); }
void VELQUARD_CALL OnKey(const char *, uint8_t k, uint8_t s) { events.push_back({"key", "", k, s}); }
void VELQUARD_CALL OnError(const char *, uint8_t kind, uint8_t code, const char *t)
{
    events.push_back({"error", t, kind, code});
}
void VELQUARD_CALL OnAcknowledge(const char *, uint8_t kind) { events.push_back({"ack", "", kind}); }

void Pump() { ProcessEvents(10); }

// Runs the library until an event of `what` comes (the events before it are dropped).
Event Await(const std::string &what, const char *step, int timeoutMs = 4000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].what == what) {
                Event e = events[i];
                events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return e;
            }
        }
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "FAIL %s: no %s\n", step, what.c_str());
            ++failures;
            return {};
        }
        ProcessEvents(20);
    }
}

void Expect(bool ok, const char *step, const std::string &detail)
{
    if (!ok) {
        std::fprintf(stderr, "FAIL %s: %s\n", step, detail.c_str());
        ++failures;
    }
}

// A request answered by an acknowledgement.
void Acknowledged(const char *step, const std::function<void()> &request, int kind)
{
    request();
    Event e = Await("ack", step);
    Expect(e.a == kind, step, "acknowledged on slot " + std::to_string(e.a));
    std::printf("%s\n", step);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-OF-VELQSIM\n", argv[0]);
        return 2;
    }
    const char *ns = std::getenv("VQ_NS_TERM");
    const char *pc = std::getenv("VQ_PC_ADDR");
    if (!ns || !pc) {
        std::fprintf(stderr, "not inside the test network (run through tests/siec/siec.sh)\n");
        return 77;
    }
    std::signal(SIGPIPE, SIG_IGN);
    velqsim::test::SimProcess sim(argv[1], ns,
                                  {"--terminals", kTerminal, "--pc", pc, "--seed", "17", "--firmware", "WS FW 1.0"});
    if (sim.WaitLine("ready ", 5000, nullptr).empty()) {
        std::fprintf(stderr, "velqsim did not start\n");
        return 1;
    }
    int32_t code = -1;
    char text[255] = {};
    if (!TerminalServiceStarted(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError)) {
        std::fprintf(stderr, "the service did not start: %s\n", text);
        return 1;
    }
    SetOnAcknowledge(OnAcknowledge);
    const char *t = kTerminal;

    // Every request.  Texts for the display go out in code page 852: "Zażółć", "pamięć".
    Acknowledged(
        "display text", [&] { DisplayText(t, "Za\xBE\xA2\x88\x86", 3); }, 2);
    Acknowledged(
        "display text without clearing", [&] { DisplayTextWithoutClearing(t, "WORLD", 21, 25, 0); }, 2);
    ReadDisplay(t);
    Event e = Await("display", "display read");
    Expect(e.text == std::string("Za\xBE\xA2\x88\x86") + std::string(14, ' ') + "WORLD" + std::string(15, ' '),
           "display read", "text \"" + e.text + "\"");
    Expect(e.a == 25, "display read", "cursor " + std::to_string(e.a));
    std::printf("display read\n");
    Acknowledged(
        "fixed text", [&] { SetFixedText(t, 2, "FIXED"); }, 3);
    Acknowledged(
        "advertisement text", [&] { SetAdvertisementText(t, 0, "ADVERT", 5, 1); }, 2);
    Acknowledged(
        "memory write", [&] { WriteToMemory(t, 7, "pami\xA9\x86"); }, 5);
    ReadTextFromMemory(t, 7);
    e = Await("memory", "memory read");
    Expect(e.text == "pami\xA9\x86", "memory read", "text \"" + e.text + "\"");
    std::printf("memory read\n");
    Acknowledged(
        "scanner handling", [&] { HandleScanner(t, 1); }, 7);
    Acknowledged(
        "scanner power", [&] { ScannerPowerSupply(t, 1); }, 7);
    Acknowledged(
        "backlight", [&] { BackLight(t, 0); }, 7);
    Acknowledged(
        "sound", [&] { Sound(t, 5); }, 7);
    ReadStatus(t);
    e = Await("status", "status read");
    Expect(e.a == 0 && e.b == 0x06 && e.text == "WS FW 1.0", "status read",
           "digit " + std::to_string(e.a) + " flags " + std::to_string(e.b) + " firmware " + e.text);
    std::printf("status read\n");

    // The terminal's events, and the reads of the last key and barcode.
    sim.Command("key 5");
    e = Await("key", "key event");
    Expect(e.a == '5' && e.b == 0, "key event", "key " + std::to_string(e.a));
    ReadLastChar(t);
    e = Await("key", "last key read");
    Expect(e.a == '5' && e.b == 2, "last key read", "key " + std::to_string(e.a));
    sim.Command("scan 5901234123457");
    e = Await("barcode", "barcode event");
    Expect(e.text == "5901234123457" && e.a == 0, "barcode event", e.text);
    ReadLastBarcode(t);
    e = Await("barcode", "last barcode read");
    Expect(e.text == "5901234123457" && e.a == 1, "last barcode read", e.text);
    sim.Command("key X");
    e = Await("key", "connection test");
    Expect(e.a == 'X' && e.b == 1, "connection test", "source " + std::to_string(e.b));
    std::printf("events\n");

    // A request the terminal misses once: the retransmission is acknowledged.
    sim.Command("silent on");
    sim.Command("mark silent");
    sim.WaitLine("mark silent", 2000, Pump);
    Sound(t, 9);
    if (sim.WaitLine("rx 198.18.0.10 seq=85 cmd=36", 2000, Pump).empty()) {
        Expect(false, "retransmission", "velqsim did not see the request");
        for (const std::string &l : sim.Lines())
            std::fprintf(stderr, "  velqsim: %s\n", l.c_str());
    }
    sim.Command("silent off");
    e = Await("ack", "retransmission");
    Expect(e.a == 7, "retransmission", "slot " + std::to_string(e.a));
    std::printf("retransmission\n");

    // One the terminal never answers: three transmissions, then the timeout.
    sim.Command("silent on");
    sim.Command("mark silent again");
    sim.WaitLine("mark silent again", 2000, Pump);
    BackLight(t, 1);
    e = Await("error", "timeout", 5000);
    Expect(e.a == 7 && e.b == 8, "timeout", "kind " + std::to_string(e.a) + " code " + std::to_string(e.b));
    sim.Command("silent off");
    std::printf("timeout\n");

    // Junk in front of every frame the terminal sends, then every frame split in two.
    sim.Command("fault junk 100");
    sim.Command("scan 111");
    e = Await("barcode", "junk");
    Expect(e.text == "111", "junk", e.text);
    ReadStatus(t);
    Await("status", "junk status");
    sim.Command("fault junk 0");
    std::printf("junk\n");
    sim.Command("fault split-gap 50");
    sim.Command("fault split 100");
    sim.Command("scan 222");
    e = Await("barcode", "split");
    Expect(e.text == "222", "split", e.text);
    ReadDisplay(t);
    Await("display", "split display");
    sim.Command("fault split 0");
    std::printf("split\n");

    // Last, as the advertisements then take over the display.
    Acknowledged(
        "advertisement texts on", [&] { AdvertisementsOn(t); }, 7);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end)
        Pump(); // the last acknowledgements go out
    TerminalServiceStop();
    for (const Event &ev : events) {
        Expect(ev.what != "error", "the end", "unexpected error " + std::to_string(ev.b) + ": " + ev.text);
    }
    const int simStatus = sim.Quit();
    Expect(simStatus == 0, "velqsim", "exit status " + std::to_string(simStatus));
    std::printf("%s\n", failures ? "FAILED" : "done");
    return failures ? 1 : 0;
}
