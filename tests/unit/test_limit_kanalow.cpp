// The bounded channel table: past its limit, channels that never carried a request and
// have been silent for a minute are reclaimed for new addresses, the least recently
// heard first; otherwise datagrams from new addresses are dropped and counted.  A small
// limit is injected, and ticks stand for seconds.
#include "support.h"

#include <gtest/gtest.h>

#include <string>

using namespace testy;
using velquard::TypObiektNasluchujacy;

namespace {

constexpr auto Cisza = TypObiektNasluchujacy::CiszaDoOdzyskania;

class ChannelLimit : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Clear(); }
    void TearDown() override { Recorder::Clear(); }

    void Barcode(const std::string &from, int sequence)
    {
        service.OdebranoDane(from, std::string{0x02, static_cast<char>(sequence), 0x31, '1', 0x03});
    }
    void Ticks(std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i)
            service.TaktZegara();
    }
    std::vector<std::string> Addresses()
    {
        std::vector<std::string> a;
        for (std::int32_t i = 1; i <= service.LiczbaKanalow(); ++i)
            a.push_back(service.Kanal(i).AdresIP());
        return a;
    }

    FakeEndpoint endpoint;
    TypObiektNasluchujacy service{endpoint, RecordingCallbacks()};
};

} // namespace

TEST_F(ChannelLimit, TheLimitIsDocumentedAndLarge)
{
    EXPECT_GE(TypObiektNasluchujacy::LimitKanalow, 262'144u);
    EXPECT_EQ(Cisza, 60u) << "a minute of one-second ticks";
}

TEST_F(ChannelLimit, NewAddressesAreDroppedAndCountedWhileNothingCanBeReclaimed)
{
    service.UstawLimitKanalow(3);
    for (const char *a : {"198.18.0.1", "198.18.0.2", "198.18.0.3"})
        Barcode(a, 0x11);
    Ticks(Cisza - 1); // silent, but not yet for a minute
    endpoint.sent.clear();
    Recorder::events.clear();
    Barcode("10.0.0.1", 0x11);
    Barcode("10.0.0.2", 0x11);
    EXPECT_EQ(service.LiczbaKanalow(), 3);
    EXPECT_EQ(service.OdrzuconeDatagramy(), 2u);
    EXPECT_TRUE(endpoint.sent.empty()) << "no acknowledgement for a dropped datagram";
    EXPECT_TRUE(Recorder::events.empty());

    // The terminals the table holds keep working.
    Barcode("198.18.0.2", 0x12);
    EXPECT_EQ(Recorder::events, std::vector<Event>{testy::Barcode("198.18.0.2", "1", 0)});
    service.OdczytajStatus("198.18.0.3");
    service.OdebranoDane("198.18.0.3", Hex("02 81 38 '0' 80 'v' 0D 03"));
    EXPECT_EQ(Recorder::events.back(), Status("198.18.0.3", 0, 0, "v"));
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"198.18.0.1", "198.18.0.2", "198.18.0.3"}));
}

TEST_F(ChannelLimit, SilentChannelsAreReclaimedLeastRecentlyHeardFirst)
{
    service.UstawLimitKanalow(4);
    // Heard last at ticks 0 (D), 1 (B), 2 (C), 3 (A); table order A B C D.
    for (const char *a : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
        service.OdebranoDane(a, "x");
    service.OdebranoDane("10.0.0.4", "x");
    Ticks(1);
    service.OdebranoDane("10.0.0.2", "x");
    Ticks(1);
    service.OdebranoDane("10.0.0.3", "x");
    Ticks(1);
    service.OdebranoDane("10.0.0.1", "x");
    Ticks(Cisza - 1); // tick 62: D, B and C silent for a minute, A for 59 ticks

    Barcode("198.18.0.5", 0x11);
    Barcode("198.18.0.6", 0x11);
    Barcode("198.18.0.7", 0x11);
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"10.0.0.1", "198.18.0.6", "198.18.0.7", "198.18.0.5"}));
    Barcode("198.18.0.8", 0x11);
    EXPECT_EQ(service.OdrzuconeDatagramy(), 1u) << "A is not silent for a minute yet";
    Ticks(1);
    Barcode("198.18.0.8", 0x11);
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"198.18.0.8", "198.18.0.6", "198.18.0.7", "198.18.0.5"}));
    EXPECT_EQ(service.OdzyskaneKanaly(), 4u);
    // A reclaimed channel starts afresh: the barcode of the new address is delivered.
    EXPECT_EQ(Recorder::events.back(), testy::Barcode("198.18.0.8", "1", 0));
    EXPECT_EQ(endpoint.sent.back(), Sent({"198.18.0.8", Hex("02 11 06 03")}));
}

TEST_F(ChannelLimit, ChannelsThatCarriedARequestAreNeverReclaimed)
{
    service.UstawLimitKanalow(2);
    service.Dzwiek("198.18.0.1", 1); // answered at once
    service.OdebranoDane("198.18.0.1", Hex("02 81 06 03"));
    service.OdebranoDane("10.0.0.1", "x");
    Ticks(1000);
    service.OdebranoDane("10.0.0.2", "x"); // takes the silent 10.0.0.1
    service.OdebranoDane("10.0.0.3", "x"); // 10.0.0.2 is fresh, 198.18.0.1 never goes
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"198.18.0.1", "10.0.0.2"}));
    EXPECT_EQ(service.OdrzuconeDatagramy(), 1u);
    Ticks(Cisza);
    service.OdebranoDane("10.0.0.3", "x");
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"198.18.0.1", "10.0.0.3"}));

    // Its counters went on: the next request of slot 7 is the second.
    endpoint.sent.clear();
    service.Dzwiek("198.18.0.1", 1);
    EXPECT_EQ(endpoint.sent, std::vector<Sent>{Sent({"198.18.0.1", Hex("02 82 36 81 03")})});
}

TEST_F(ChannelLimit, ACommandGetsItsChannelEvenWhenNoneCanBeReclaimed)
{
    service.UstawLimitKanalow(1);
    service.OdebranoDane("10.0.0.1", "x");
    service.OdczytajStatus("198.18.0.2");
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"10.0.0.1", "198.18.0.2"}));
    EXPECT_EQ(endpoint.sent.back(), Sent({"198.18.0.2", Hex("02 81 38 03")}));
    // Past the limit a command takes a silent channel rather than grow the table.
    Ticks(Cisza);
    service.OdczytajStatus("198.18.0.3");
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"198.18.0.3", "198.18.0.2"}));
}

TEST_F(ChannelLimit, AChannelWhoseDatagramIsStillBeingHandledIsNotReclaimed)
{
    service.UstawLimitKanalow(1);
    // The host's callback runs a nested event loop for more than a minute, and in it a
    // datagram from a new address arrives.
    bool nested = false;
    Recorder::inside = [&](const Event &e) {
        if (nested || e.callback != "barcode")
            return;
        nested = true;
        Ticks(Cisza + 1);
        Barcode("10.0.0.9", 0x11);
    };
    Barcode("198.18.0.1", 0x11);
    EXPECT_EQ(Addresses(), std::vector<std::string>{"198.18.0.1"});
    EXPECT_EQ(service.OdrzuconeDatagramy(), 1u);
    Recorder::inside = nullptr;
    // Once the callback has returned, the silent channel goes at the next tick.
    Ticks(1);
    Barcode("10.0.0.9", 0x11);
    EXPECT_EQ(Addresses(), std::vector<std::string>{"10.0.0.9"});
}

TEST_F(ChannelLimit, TheIndexFindsEveryChannelAfterManyReclaims)
{
    service.UstawLimitKanalow(50);
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 50; ++i)
            service.OdebranoDane("10." + std::to_string(round) + ".0." + std::to_string(i), "x");
        Ticks(Cisza);
    }
    ASSERT_EQ(service.LiczbaKanalow(), 50);
    EXPECT_EQ(service.OdzyskaneKanaly(), 39u * 50u);
    EXPECT_EQ(service.OdrzuconeDatagramy(), 0u);
    for (std::int32_t i = 1; i <= service.LiczbaKanalow(); ++i) {
        const std::string address = service.Kanal(i).AdresIP();
        EXPECT_EQ(address.rfind("10.39.0.", 0), 0u) << address;
        EXPECT_EQ(&service.DajKanal(address), &service.Kanal(i)) << address;
    }
    EXPECT_EQ(service.LiczbaKanalow(), 50) << "no address was lost from the index";
}
