// Host misuse on the real Linux platform in the test network: stops, restarts and
// nested event loops inside callbacks while a burst of datagrams is being handled, and
// the event descriptor across them.  The sanitizer build checks the platform's memory.
#include "udp_terminal.h"
#include "velquard.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using testy::UdpTerminal;

namespace {

std::vector<std::string> codes;
std::function<void(const std::string &)> inside;

void VELQUARD_CALL OnBarcode(const char *, const char *code, uint8_t)
{
    codes.push_back(code);
    if (inside)
        inside(code);
}
void VELQUARD_CALL OnStatus(const char *, uint8_t, uint8_t, const char *) {}
void VELQUARD_CALL OnMemory(const char *, const char *) {}
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) {}
std::vector<int> errors;
void VELQUARD_CALL OnError(const char *, uint8_t, uint8_t code, const char *) { errors.push_back(code); }

bool Start()
{
    int32_t code = -1;
    char text[255];
    return UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError) == 1;
}

std::string Barcode(int n)
{
    return std::string{0x02, static_cast<char>(0x10 + n % 100), 0x31} + "C" + std::to_string(n) + "\x03";
}

// Pumps until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()> &done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        ObsluzZdarzenia(20);
    return done();
}

// Waits until the library's descriptor is readable, that is until the burst is queued.
void WaitReadable()
{
    pollfd p{DeskryptorZdarzen(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
}

class MisuseUdp : public ::testing::Test {
protected:
    void SetUp() override
    {
        codes.clear();
        errors.clear();
        inside = nullptr;
        ASSERT_TRUE(Start());
    }
    void TearDown() override
    {
        inside = nullptr;
        TerminalServiceStop();
    }
};

} // namespace

TEST_F(MisuseUdp, StopInsideACallbackInTheMiddleOfABurst)
{
    UdpTerminal terminal("198.18.0.20");
    for (int i = 0; i < 40; ++i)
        terminal.Send(Barcode(i));
    WaitReadable();
    inside = [](const std::string &) {
        ZatrzymanieObslugiTerminali();
        EXPECT_EQ(DeskryptorZdarzen(), -1);
        EXPECT_EQ(ObsluzZdarzenia(0), -1);
    };
    ObsluzZdarzenia(0);
    EXPECT_EQ(codes.size(), 1u) << "nothing after the stop, though more datagrams were waiting";
    EXPECT_EQ(ObsluzZdarzenia(0), -1);
    inside = nullptr;
    ASSERT_TRUE(Start()) << "port 1001 free again";
    terminal.Send(Barcode(50));
    EXPECT_TRUE(PumpUntil([] { return codes.size() == 2; }, 2000));
    EXPECT_EQ(codes.back(), "C50");
}

TEST_F(MisuseUdp, RestartInsideACallbackBindsThePortAgain)
{
    UdpTerminal terminal("198.18.0.21");
    for (int i = 0; i < 10; ++i)
        terminal.Send(Barcode(i));
    WaitReadable();
    bool restarted = false;
    inside = [&](const std::string &) {
        if (restarted)
            return;
        restarted = true;
        TerminalServiceStop();
        EXPECT_TRUE(Start()) << "the old socket is closed at the stop";
        EXPECT_GE(DeskryptorZdarzen(), 0);
    };
    ObsluzZdarzenia(0);
    EXPECT_EQ(codes.size(), 1u) << "the rest of the burst went with the old socket";
    ASSERT_TRUE(restarted);
    EXPECT_GE(DeskryptorZdarzen(), 0);
    terminal.Send(Barcode(60));
    EXPECT_TRUE(PumpUntil([] { return codes.size() == 2; }, 2000));
    EXPECT_EQ(codes.back(), "C60");
    // The new service answers at once: the acknowledgement of C60 reaches the terminal.
    bool acknowledged = false;
    while (auto d = terminal.Receive(500))
        acknowledged |= d->bytes == std::string{0x02, static_cast<char>(0x10 + 60), 0x06, 0x03};
    EXPECT_TRUE(acknowledged);
}

TEST_F(MisuseUdp, NestedLoopsInsideCallbacksOverRealSockets)
{
    UdpTerminal terminal("198.18.0.22");
    OdczytajStatus("198.18.0.23"); // nobody answers: error 8 after two or three seconds
    int depth = 0, deepest = 0;
    inside = [&](const std::string &code) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (code == "C0") {
            // A nested loop long enough for the timeout and for the terminal's next scans.
            for (int i = 1; i <= 4; ++i)
                terminal.Send(Barcode(i));
            PumpUntil([] { return !errors.empty() && codes.size() >= 5; }, 5000);
        }
        --depth;
    };
    terminal.Send(Barcode(0));
    ASSERT_TRUE(PumpUntil([] { return !codes.empty(); }, 2000));
    EXPECT_EQ(codes.size(), 5u);
    EXPECT_EQ(errors, std::vector<int>{8}) << "the tick ran inside the callback";
    EXPECT_EQ(deepest, 2);
}

// The platform reads datagrams in batches (recvmmsg): the second datagram sits in the
// batch under the callback and the socket is empty, yet a nested ObsluzZdarzenia must
// get it and the event descriptor must be readable meanwhile.
TEST_F(MisuseUdp, NestedLoopGetsDatagramsThatArrivedWithTheOneBeingHandled)
{
    // Two scans that reach the PC together: the host's callback of the first runs a
    // nested loop (a message box, a wait for an answer) and must get the second there,
    // and the event descriptor must be readable meanwhile.
    UdpTerminal terminal("198.18.0.24");
    terminal.Send(Barcode(0));
    terminal.Send(Barcode(1));
    WaitReadable();
    ::usleep(20000); // both are queued at the socket
    bool nestedGotIt = false;
    inside = [&](const std::string &code) {
        if (code != "C0")
            return;
        pollfd p{DeskryptorZdarzen(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 500), 1) << "work waits, so the descriptor is readable";
        nestedGotIt = PumpUntil([] { return codes.size() >= 2; }, 1500);
    };
    ObsluzZdarzenia(0);
    EXPECT_TRUE(nestedGotIt) << "the second scan waited until the callback of the first had returned";
    EXPECT_EQ(codes, (std::vector<std::string>{"C0", "C1"}));
}

// Under load the platform reads the socket again before it asks whether anything else
// is due: a flood that never lets the socket run empty must not hold back the tick.
TEST_F(MisuseUdp, TheTickRunsThroughAFloodThatNeverEmptiesTheSocket)
{
    UdpTerminal terminal("198.18.0.25");
    OdczytajStatus("198.18.0.26"); // nobody answers: error 8 after two or three seconds
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    int n = 0;
    while (errors.empty() && std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 8; ++i)
            terminal.Send(Barcode(n++));
        ObsluzZdarzenia(0);
        while (terminal.Receive(0)) {
        }
    }
    EXPECT_EQ(errors, std::vector<int>{8});
    EXPECT_GT(codes.size(), 100u) << "the flood was handled meanwhile";
}

// Once the datagrams are handled and a call has found the socket empty, the descriptor
// is quiet again: a host that watches it must not be woken over and over for nothing.
TEST_F(MisuseUdp, TheDescriptorIsQuietOnceEverythingIsHandled)
{
    UdpTerminal terminal("198.18.0.27");
    for (int i = 0; i < 20; ++i)
        terminal.Send(Barcode(i));
    ASSERT_TRUE(PumpUntil([] { return codes.size() == 20; }, 2000));
    int calls = 0;
    while (ObsluzZdarzenia(0) > 0 && calls < 10)
        ++calls; // a tick that fell due meanwhile
    pollfd p{DeskryptorZdarzen(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "readable with nothing to do";
}

// Under load the platform reads the socket without asking epoll, and takes it out of
// the descriptor's set meanwhile; it must be back in the set once the burst is over.
// A host that calls the library only when the descriptor is readable gets every
// datagram: the bursts, and each lone datagram after a quiet spell.
TEST_F(MisuseUdp, AHostThatWaitsOnTheDescriptorGetsBurstsAndTheLoneDatagramsAfterThem)
{
    UdpTerminal terminal("198.18.0.28");
    // The tick reads the socket once a second as well: a lone datagram must come well
    // before that could rescue it.
    const auto pumpByDescriptor = [](std::size_t count, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (codes.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{DeskryptorZdarzen(), POLLIN, 0};
            if (::poll(&p, 1, 100) == 1)
                ObsluzZdarzenia(0);
        }
        return codes.size();
    };
    int n = 0;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 150; ++i)
            terminal.Send(Barcode(n++));
        EXPECT_EQ(pumpByDescriptor(static_cast<std::size_t>(n), 3000), static_cast<std::size_t>(n))
            << "burst " << round;
        // Quiet long enough for the queue to be found empty, then one datagram.
        const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < quiet) {
            pollfd p{DeskryptorZdarzen(), POLLIN, 0};
            if (::poll(&p, 1, 10) == 1)
                ObsluzZdarzenia(0);
        }
        terminal.Send(Barcode(n++));
        EXPECT_EQ(pumpByDescriptor(static_cast<std::size_t>(n), 250), static_cast<std::size_t>(n))
            << "the lone datagram after burst " << round;
    }
}
