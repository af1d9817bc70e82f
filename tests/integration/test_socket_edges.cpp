// Datagrams at the edges of what a real socket delivers: from another source port of a
// terminal, of zero bytes, and longer than 4,096 bytes.  The inside view tells how many
// channels the service holds.
#include "udp_terminal.h"

#include "interfejs.h"
#include "obiekt_nasluchujacy.h"
#include "platforma/platforma.h"
#include "velquard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using testy::UdpTerminal;

namespace {

struct Barcode {
    std::string address, code;
};
std::vector<Barcode> barcodes;

void VELQUARD_CALL OnBarcode(const char *a, const char *c, uint8_t) { barcodes.push_back({a, c}); }
void VELQUARD_CALL OnStatus(const char *, uint8_t, uint8_t, const char *) {}
void VELQUARD_CALL OnMemory(const char *, const char *) {}
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) {}
void VELQUARD_CALL OnError(const char *, uint8_t, uint8_t, const char *) {}

void Pump(
    int ms, const std::function<bool()> &done = [] { return false; })
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        ObsluzZdarzenia(20);
}

class SocketEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        barcodes.clear();
        int32_t code = -1;
        char text[255] = {};
        ASSERT_EQ(UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError),
                  1);
    }
    void TearDown() override { ZatrzymanieObslugiTerminali(); }
    std::int32_t Channels() { return velquard::BiezacaUsluga()->LiczbaKanalow(); }
};

} // namespace

TEST_F(SocketEdges, AnotherSourcePortReachesTheSameChannelAndTheAnswerGoesToPort1001)
{
    UdpTerminal terminal("198.18.0.20");
    UdpTerminal otherPort("198.18.0.20", 5555);
    const std::string frame("\x02\x11\x31"
                            "42\x03");
    otherPort.Send(frame);
    Pump(2000, [] { return !barcodes.empty(); });
    ASSERT_EQ(barcodes.size(), 1u);
    EXPECT_EQ(barcodes[0].address, "198.18.0.20");
    const auto ack = terminal.Receive(1000);
    ASSERT_TRUE(ack) << "the acknowledgement goes to port 1001";
    EXPECT_EQ(ack->bytes, std::string("\x02\x11\x06\x03"));
    EXPECT_FALSE(otherPort.Receive(200)) << "nothing to the source port";
    // The same frame from port 1001 repeats the channel's last barcode: ignored.
    terminal.Send(frame);
    Pump(300);
    EXPECT_EQ(barcodes.size(), 1u);
    EXPECT_FALSE(terminal.Receive(0));
    EXPECT_EQ(Channels(), 1);
}

TEST_F(SocketEdges, AZeroByteDatagramCreatesNoChannel)
{
    UdpTerminal silent("198.18.0.21");
    UdpTerminal marker("198.18.0.22");
    silent.Send("");
    marker.Send("\x02\x11\x31"
                "1\x03"); // read after the zero-byte datagram
    Pump(2000, [] { return !barcodes.empty(); });
    ASSERT_EQ(barcodes.size(), 1u);
    EXPECT_EQ(Channels(), 1) << "no channel for the zero-byte datagram";
    EXPECT_FALSE(silent.Receive(0));
}

TEST_F(SocketEdges, ADatagramOver4096BytesIsHandledAsItsFirst4096)
{
    UdpTerminal terminal("198.18.0.24");
    // A barcode event, filler, and the start of a second one in the last three of the
    // 4,096 bytes: its code '9' and end byte lie beyond the cut.
    std::string datagram("\x02\x11\x31"
                         "42\x03");
    datagram.append(4093 - datagram.size(), 'z');
    datagram.append("\x02\x12\x31"
                    "9\x03");
    datagram.append(5000 - datagram.size(), 'z');
    terminal.Send(datagram);
    Pump(2000, [] { return !barcodes.empty(); });
    ASSERT_EQ(barcodes.size(), 1u);
    EXPECT_EQ(barcodes[0].code, "42");
    ASSERT_EQ(Channels(), 1);
    EXPECT_EQ(velquard::BiezacaUsluga()->Kanal(1).Bufor(), std::string("\x02\x12\x31"));
    terminal.Send("5\x03");
    Pump(2000, [] { return barcodes.size() > 1; });
    ASSERT_EQ(barcodes.size(), 2u);
    EXPECT_EQ(barcodes[1].code, "5") << "the code beyond the cut never came";
}

// Datagrams read together: before each is handed on, the sink is told the sources of
// the ones after it in the same read, nearest first, at most UpcomingSources (its hint
// to fetch their channels ahead).
TEST(SocketBatch, EachDatagramComesWithTheSourcesThatFollowItInTheSameRead)
{
    struct Sink final : velquard::platforma::EventSink {
        std::vector<std::string> sources;
        std::vector<std::vector<std::string>> toldBefore; // what upcoming said before each
        std::vector<std::string> lastTold;
        void datagram(std::string_view source, std::string_view) override
        {
            sources.emplace_back(source);
            toldBefore.push_back(lastTold);
            lastTold.clear();
        }
        void tick() override {}
        void upcoming(std::span<const velquard::platforma::AddressText> next) override
        {
            lastTold.clear();
            for (const auto &a : next)
                lastTold.emplace_back(a.view());
        }
    } sink;
    auto platform = velquard::platforma::openPlatform(sink);
    ASSERT_TRUE(platform);
    const std::vector<std::string> order{"198.18.0.31", "198.18.0.32", "198.18.0.33", "198.18.0.34", "198.18.0.35"};
    std::vector<std::unique_ptr<UdpTerminal>> terminals;
    for (const auto &address : order)
        terminals.push_back(std::make_unique<UdpTerminal>(address));
    for (auto &terminal : terminals)
        terminal->Send("\x02\x11\x31"
                       "1\x03");
    // All five queued before the first read (a read takes what the queue holds).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (sink.sources.size() < order.size() && std::chrono::steady_clock::now() < end)
        platform->process(sink.sources.empty() ? 20 : 0);
    ASSERT_EQ(sink.sources, order);
    if (sink.toldBefore[0].empty())
        GTEST_SKIP() << "the datagrams came in separate reads";
    static_assert(velquard::platforma::UpcomingSources < 4, "five datagrams show the limit");
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t last = std::min(order.size(), i + 1 + velquard::platforma::UpcomingSources);
        EXPECT_EQ(sink.toldBefore[i], std::vector<std::string>(order.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                                               order.begin() + static_cast<std::ptrdiff_t>(last)))
            << "before datagram " << i << (i + 1 == order.size() ? ": nothing after the last" : "");
    }
}
