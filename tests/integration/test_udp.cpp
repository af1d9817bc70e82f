// The library over real UDP in the test network: the barcode road, the command road,
// a reply, a timeout after three transmissions, a port already taken.  Both namings.
#include "udp_terminal.h"
#include "velquard.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

using testy::UdpTerminal;

namespace {

struct Event {
    std::string what, address, text;
    int a, b;
};
std::vector<Event> events;

void VELQUARD_CALL OnBarcode(const char *a, const char *t, uint8_t s) { events.push_back({"barcode", a, t, s, -1}); }
void VELQUARD_CALL OnStatus(const char *a, uint8_t d, uint8_t f, const char *t)
{
    events.push_back({"status", a, t, d, f});
}
void VELQUARD_CALL OnMemory(const char *a, const char *t) { events.push_back({"memory", a, t, -1, -1}); }
void VELQUARD_CALL OnDisplay(const char *a, const char *t, uint8_t c) { events.push_back({"display", a, t, c, -1}); }
void VELQUARD_CALL OnKey(const char *a, uint8_t k, uint8_t s) { events.push_back({"key", a, "", k, s}); }
void VELQUARD_CALL OnError(const char *a, uint8_t r, uint8_t c, const char *t)
{
    events.push_back({"error", a, t, r, c});
}

// Runs the library's event loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ObsluzZdarzenia(50);
    }
    return true;
}

class Udp : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
    void TearDown() override { TerminalServiceStop(); }

    int32_t Start(bool english)
    {
        int32_t code = -1;
        char text[255] = {};
        auto start = english ? TerminalServiceStarted : UruchomionoObslugeTerminali;
        start(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError);
        lastText_ = text;
        return code;
    }
    std::string lastText_; // of the last start
};

std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

} // namespace

TEST_F(Udp, BarcodeRoad)
{
    ASSERT_EQ(Start(false), 0);
    UdpTerminal terminal("198.18.0.10");
    terminal.Send("\x02\x11\x31"
                  "5901234123457\r\x03");
    ASSERT_TRUE(PumpUntil([] { return !events.empty(); }, 3000));
    EXPECT_EQ(events[0].what, "barcode");
    EXPECT_EQ(events[0].address, "198.18.0.10");
    EXPECT_EQ(events[0].text, "5901234123457");
    EXPECT_EQ(events[0].a, 0);

    const auto ack = terminal.Receive(1000);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->bytes, Bytes({0x02, 0x11, 0x06, 0x03}));
    EXPECT_EQ(ack->from, "192.0.2.1");
    EXPECT_EQ(ack->port, 1001);
}

TEST_F(Udp, CommandRoadWithEnglishNames)
{
    ASSERT_EQ(Start(true), 0);
    UdpTerminal terminal("198.18.0.10");
    DisplayText("198.18.0.10", "HELLO", 3);
    auto request = terminal.Receive(1000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, Bytes({0x02, 0x81, 0x34, 'H', 'E', 'L', 'L', 'O', 0x0A, 0x0A, 0x83, 0x03}));
    EXPECT_EQ(request->port, 1001);
    terminal.Send(Bytes({0x02, 0x81, 0x06, 0x03}));
    // Once the acknowledgement is in, the channel takes the next command.
    PumpUntil([] { return false; }, 300);
    ReadStatus("198.18.0.10");
    request = terminal.Receive(1000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, Bytes({0x02, 0x81, 0x38, 0x03}));
    terminal.Send(std::string("\x02\x81\x38"
                              "0\x8D"
                              "FW 2.1\r\x03"));
    ASSERT_TRUE(PumpUntil([] { return !events.empty(); }, 3000));
    EXPECT_EQ(events[0].what, "status");
    EXPECT_EQ(events[0].text, "FW 2.1");
    EXPECT_EQ(events[0].b, 0x0D);
    request = terminal.Receive(1000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, Bytes({0x02, 0x81, 0x06, 0x03})) << "the reply is acknowledged";
}

TEST_F(Udp, SilentTerminalGetsThreeTransmissionsThenTimeout)
{
    ASSERT_EQ(Start(false), 0);
    UdpTerminal terminal("198.18.0.11");
    const auto sent = std::chrono::steady_clock::now();
    OdczytajWyswietlacz("198.18.0.11");
    std::vector<std::string> copies;
    std::vector<std::chrono::steady_clock::time_point> arrived;
    ASSERT_TRUE(PumpUntil(
        [&] {
            while (auto d = terminal.Receive(0)) {
                copies.push_back(d->bytes);
                arrived.push_back(std::chrono::steady_clock::now());
            }
            return !events.empty();
        },
        6000));
    const auto took = std::chrono::steady_clock::now() - sent;
    // The tick's period of 1000 ms: each retransmission and the timeout one period
    // after the one before (the first tick falls anywhere in the first second).
    ASSERT_EQ(arrived.size(), 3u);
    const auto reported = std::chrono::steady_clock::now();
    for (const auto &[from, to] : {std::pair{arrived[1], arrived[2]}, std::pair{arrived[2], reported}}) {
        EXPECT_GT(to - from, std::chrono::milliseconds(850));
        EXPECT_LT(to - from, std::chrono::milliseconds(1150));
    }
    EXPECT_EQ(events[0].what, "error");
    EXPECT_EQ(events[0].a, 11);
    EXPECT_EQ(events[0].b, 8);
    EXPECT_EQ(events[0].text, "przekroczony czas transmisji");
    while (auto d = terminal.Receive(100))
        copies.push_back(d->bytes);
    EXPECT_EQ(copies, std::vector<std::string>(3, Bytes({0x02, 0x81, 0x37, 0x03})));
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LE(took, std::chrono::milliseconds(4000));
}

// A host that pumps late finds a reply and a due tick both waiting: the reply settles
// the request before the tick could send it again, so a terminal that answers every
// copy it gets is reported once.
TEST_F(Udp, ReplyWaitingBeforeADueTickIsHandledFirst)
{
    ASSERT_EQ(Start(false), 0);
    const auto started = std::chrono::steady_clock::now();
    UdpTerminal terminal("198.18.0.12");
    const std::string reply("\x02\x81\x38"
                            "0\x80"
                            "FW\r\x03");
    int requests = 0;
    auto answer = [&](int timeoutMs) {
        while (auto d = terminal.Receive(timeoutMs)) {
            timeoutMs = 0;
            if (d->bytes == Bytes({0x02, 0x81, 0x06, 0x03}))
                continue; // the library's acknowledgement of a reply
            EXPECT_EQ(d->bytes, Bytes({0x02, 0x81, 0x38, 0x03}));
            ++requests;
            terminal.Send(reply);
        }
    };
    OdczytajStatus("198.18.0.12");
    answer(1000);
    ASSERT_EQ(requests, 1);
    // The reply is in the library's socket; the host pumps only once the tick is due.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1300));
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900)) << "machine too slow";
    PumpUntil(
        [&] {
            answer(0);
            return false;
        },
        700);
    answer(100);
    ObsluzZdarzenia(0);
    EXPECT_EQ(requests, 1) << "no retransmission of a request whose reply was waiting";
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "status");
    EXPECT_EQ(events[0].address, "198.18.0.12");
}

// A command that spells the address in another form reaches the terminal, and the
// terminal's answer (from the plain form) settles it: one reply, named in the plain
// form, no retransmission, and the next command in that spelling is accepted.
TEST_F(Udp, AnotherSpellingOfTheAddressFindsTheTerminalsChannel)
{
    ASSERT_EQ(Start(true), 0);
    UdpTerminal terminal("198.18.0.13");
    ReadStatus("0xC6.18.0.13");
    auto request = terminal.Receive(1000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, Bytes({0x02, 0x81, 0x38, 0x03}));
    terminal.Send(std::string("\x02\x81\x38"
                              "0\x80"
                              "FW\r\x03"));
    ASSERT_TRUE(PumpUntil([] { return !events.empty(); }, 3000));
    ASSERT_TRUE(terminal.Receive(1000)) << "the acknowledgement of the reply";
    PumpUntil([] { return false; }, 1200); // a tick would resend an unsettled request
    EXPECT_FALSE(terminal.Receive(0)) << "no retransmission";
    ReadStatus("0xC6.18.0.13");
    request = terminal.Receive(1000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->bytes, Bytes({0x02, 0x82, 0x38, 0x03}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "status");
    EXPECT_EQ(events[0].address, "198.18.0.13");
}

// Every UDP datagram that reaches this namespace to port 1001 (a raw socket sees a
// copy of each, also of those the library sends to itself).
class UdpWatch {
public:
    UdpWatch() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP)) {}
    ~UdpWatch() { ::close(fd_); }
    bool Ok() const { return fd_ >= 0; }
    // Destination addresses of the datagrams to port 1001 seen so far.
    std::vector<std::string> Take()
    {
        std::vector<std::string> seen;
        unsigned char packet[65536];
        ssize_t n;
        while ((n = ::recv(fd_, packet, sizeof packet, 0)) > 0) {
            const std::size_t header = (packet[0] & 0x0F) * 4u;
            if (static_cast<std::size_t>(n) < header + 8 || packet[header + 2] * 256 + packet[header + 3] != 1001)
                continue;
            in_addr to;
            std::memcpy(&to, packet + 16, sizeof to);
            seen.push_back(::inet_ntoa(to));
        }
        return seen;
    }

private:
    int fd_;
};

// A command to a local address of the host reaches the library's own socket: that
// datagram (from port 1001 and an address of this host: 127/8, or the address it was
// sent to) is no terminal's answer.  To 0.0.0.0 nothing is sent at all.  Each ends in
// one timeout like any unanswered request, and no other callback.
TEST_F(Udp, TheLibrarysOwnDatagramsAreNoAnswer)
{
    UdpWatch watch;
    ASSERT_TRUE(watch.Ok());
    ASSERT_EQ(Start(false), 0);
    struct Case {
        std::string address;
        std::function<void(const char *)> command;
        int kind;
    };
    const std::vector<Case> cases{
        {"0.0.0.0", OdczytajStatus, 1},          {"127.0.0.1", OdczytajStatus, 1}, {"192.0.2.1", OdczytajStatus, 1},
        {"127.0.0.2", OdczytajStatus, 1},        // sent from 127.0.0.1: another loopback address
        {"127.0.0.3", OdczytajOstatniBarkod, 9}, // its own request is no empty barcode
    };
    for (const auto &c : cases)
        c.command(c.address.c_str());
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= cases.size(); }, 5000));
    PumpUntil([] { return false; }, 200);
    ASSERT_EQ(events.size(), cases.size());
    const auto seen = watch.Take();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].address);
        EXPECT_EQ(events[i].what, "error") << events[i].text;
        EXPECT_EQ(events[i].address, cases[i].address);
        EXPECT_EQ(events[i].a, cases[i].kind);
        EXPECT_EQ(events[i].b, 8);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), cases[i].address), i == 0 ? 0 : 3)
            << "nothing is sent to 0.0.0.0; three transmissions elsewhere, nothing answered";
    }
}

// A local program is no library: its datagrams from another port reach their channel,
// whether it sends from a loopback address or from an address of the host.
TEST_F(Udp, ALocalSenderOnAnotherPortIsHeard)
{
    ASSERT_EQ(Start(false), 0);
    for (const std::string address : {"127.0.0.1", "192.0.2.1"}) {
        SCOPED_TRACE(address);
        events.clear();
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(5555);
        local.sin_addr.s_addr = ::inet_addr(address.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
        sockaddr_in to = local;
        to.sin_port = htons(1001);
        const std::string frame("\x02\x11\x31"
                                "5901234123457\x03");
        ASSERT_EQ(::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
                  static_cast<ssize_t>(frame.size()));
        EXPECT_TRUE(PumpUntil([] { return !events.empty(); }, 2000));
        PumpUntil([] { return false; }, 200); // the acknowledgement reaches the library's own socket
        ::close(fd);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].what, "barcode");
        EXPECT_EQ(events[0].address, address);
        EXPECT_EQ(events[0].text, "5901234123457");
    }
}

std::vector<std::pair<std::string, int>> acknowledged;
void VELQUARD_CALL OnAcknowledge(const char *a, uint8_t kind) { acknowledged.emplace_back(a, kind); }

// Every slot counts its sequence on its own: a display text and then a fixed text both
// carry 0x81.  The terminal answers both copies of the display text; the second answer
// comes after the fixed text went out and must not settle it: only the answer to the
// fixed text's own resend does.
TEST_F(Udp, AnEchoedAcknowledgementSettlesNoLaterRequest)
{
    ASSERT_EQ(Start(true), 0);
    acknowledged.clear();
    SetOnAcknowledge(OnAcknowledge);
    UdpTerminal terminal("198.18.0.14");
    const std::string ack81 = Bytes({0x02, 0x81, 0x06, 0x03});
    auto next = [&](const std::function<void()> &pumping) {
        std::optional<UdpTerminal::Datagram> d;
        PumpUntil(
            [&] {
                if (pumping)
                    pumping();
                return (d = terminal.Receive(0)).has_value();
            },
            2500);
        return d ? d->bytes : std::string();
    };
    DisplayText("198.18.0.14", "HELLO", 0);
    const std::string display = next(nullptr);
    ASSERT_EQ(display.substr(0, 3), Bytes({0x02, 0x81, 0x34}));
    EXPECT_EQ(next(nullptr), display) << "resent by the tick";
    terminal.Send(ack81); // the answer to the first copy
    ASSERT_TRUE(PumpUntil([] { return !acknowledged.empty(); }, 1000));
    EXPECT_EQ(acknowledged[0].second, 2);
    SetFixedText("198.18.0.14", 1, "FIXED");
    const std::string fixed = next(nullptr);
    ASSERT_EQ(fixed.substr(0, 3), Bytes({0x02, 0x81, 0x41}));
    terminal.Send(ack81); // the answer to the display text's resend
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(acknowledged.size(), 1u) << "the echo settles nothing";
    EXPECT_EQ(next(nullptr), fixed) << "the fixed text is resent";
    terminal.Send(ack81);
    ASSERT_TRUE(PumpUntil([] { return acknowledged.size() == 2; }, 1000));
    EXPECT_EQ(acknowledged[1], (std::pair<std::string, int>{"198.18.0.14", 3}));
    PumpUntil([] { return false; }, 2200);
    EXPECT_FALSE(terminal.Receive(0)) << "settled: no further resend";
    EXPECT_TRUE(events.empty()) << "no error";
}

TEST_F(Udp, TakenPortGivesCode11)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(1001);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
    EXPECT_EQ(Start(false), 11);
    EXPECT_EQ(lastText_, "nie mo\xBFna otworzy\xE6 portu UDP 1001: zaj\xEAty");
    EXPECT_EQ(Start(true), 11);
    EXPECT_EQ(lastText_, "cannot open UDP port 1001: in use");
    TerminalServiceStop();
    EXPECT_EQ(ObsluzZdarzenia(0), -1);
    ::close(fd);
    EXPECT_EQ(Start(false), 0) << "nothing was left bound";
    EXPECT_GE(DeskryptorZdarzen(), 0);
}

TEST_F(Udp, PortWithoutPrivilegesGivesCode11PermissionDenied)
{
    // A child without root's privileges: port 1001 is below the unprivileged ports.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string report = "setuid failed";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            report = std::to_string(Start(true)) + " " + lastText_;
            TerminalServiceStop();
            report += "|" + std::to_string(Start(false)) + " " + lastText_;
            ZatrzymanieObslugiTerminali();
        }
        (void)!::write(pipeEnds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(report, "11 cannot open UDP port 1001: permission denied|"
                      "11 nie mo\xBFna otworzy\xE6 portu UDP 1001: brak uprawnie\xF1");
}
