// Rules that the other tests leave open: the full order in which an acknowledgement
// settles slots, a repeated last-key reply and the busy flag, the English texts of
// codes 8 and 10, and which reports wait a millisecond before the host hears of them.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <chrono>

using namespace testy;
using velquard::TypKanalNasluchujacy;
using velquard::TypObiektNasluchujacy;
using Clock = std::chrono::steady_clock;

namespace {

const std::string T = "198.18.0.10";

class Rules : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Clear(); }
    void TearDown() override { Recorder::Clear(); }

    void Receive(const std::string &bytes) { service.OdebranoDane(T, bytes); }
    TypKanalNasluchujacy &channel() { return service.DajKanal(T); }
    std::vector<int> Waiting()
    {
        std::vector<int> kinds;
        for (const int kind : {1, 2, 3, 5, 7, 9, 10, 11})
            if (channel().Slot(static_cast<std::uint8_t>(kind)).Oczekuje)
                kinds.push_back(kind);
        return kinds;
    }

    FakeEndpoint endpoint;
    TypObiektNasluchujacy service{endpoint, RecordingCallbacks()};
};

} // namespace

TEST_F(Rules, AnAcknowledgementSettlesSlotsThreeTwoSevenFiveInThatOrder)
{
    // Four requests on equal counters (0x81), sent in the opposite order; an
    // acknowledgement that matches nothing frees the channel for the next.
    service.OdczytajTekstZPamieci(T, 1); // slot 5
    Receive(Hex("02 99 06 03"));
    service.Dzwiek(T, 1); // slot 7
    Receive(Hex("02 99 06 03"));
    service.WpiszTekstNaWyswietlacz(T, "x", 0); // slot 2
    Receive(Hex("02 99 06 03"));
    service.WpiszTekstStaly(T, 0, "y"); // slot 3
    ASSERT_EQ(Waiting(), (std::vector<int>{2, 3, 5, 7}));
    const std::vector<std::vector<int>> after{{2, 5, 7}, {5, 7}, {5}, {}};
    for (const auto &waiting : after) {
        Receive(Hex("02 81 06 03"));
        EXPECT_EQ(Waiting(), waiting);
    }
}

TEST_F(Rules, ARepeatedLastKeyReplyLeavesTheChannelBusy)
{
    service.OdczytajOstatniKlawisz(T);
    Receive(Hex("02 23 48 'a' 03"));
    EXPECT_FALSE(channel().Zajety());
    service.OdczytajOstatniKlawisz(T);
    const auto sent = endpoint.sent.size();
    Receive(Hex("02 23 48 'a' 03")); // byte for byte the last one
    EXPECT_TRUE(channel().Zajety());
    EXPECT_TRUE(channel().Slot(10).Oczekuje);
    EXPECT_EQ(endpoint.sent.size(), sent) << "not acknowledged";
    EXPECT_EQ(Recorder::events, std::vector<Event>{Key(T, 'a', 2)});
    Receive(Hex("02 24 48 'a' 03")); // another sequence byte: a new reply
    EXPECT_FALSE(channel().Zajety());
    EXPECT_EQ(Recorder::events.back(), Key(T, 'a', 2));
}

// The moment each report reaches the host, from the start of the call that causes it.
class Pauses : public Rules {
protected:
    // The shortest of a few tries, so that a busy machine cannot make a pause up.
    template <class Call> Clock::duration ShortestUntilCallback(Call &&call)
    {
        Clock::duration shortest = Clock::duration::max();
        for (int attempt = 0; attempt < 5; ++attempt) {
            Clock::time_point reached{};
            Recorder::inside = [&](const Event &) { reached = Clock::now(); };
            const auto start = Clock::now();
            call();
            EXPECT_NE(reached, Clock::time_point{}) << "the report came inside the call";
            shortest = std::min(shortest, reached - start);
        }
        Recorder::inside = nullptr;
        return shortest;
    }
};

TEST_F(Pauses, OnlyCodeTenWaitsAMillisecondAndBeforeTheCallback)
{
    service.OdczytajStatus(T);
    const auto busy = ShortestUntilCallback([&] { service.OdczytajStatus(T); });
    EXPECT_GE(busy, std::chrono::milliseconds(1));
    EXPECT_LT(busy, std::chrono::milliseconds(20)) << "about a millisecond";

    const auto invalid = ShortestUntilCallback([&] { service.OdczytajStatus("no address"); });
    EXPECT_LT(invalid, std::chrono::microseconds(500));
    Clock::duration shortestTimeout = Clock::duration::max();
    for (int attempt = 0; attempt < 5; ++attempt) {
        Receive(Hex("02 81 38 '0' 80 03")); // any reply frees the channel
        service.Dzwiek(T, 1);
        service.TaktZegara();
        service.TaktZegara();
        Clock::time_point reached{};
        Recorder::inside = [&](const Event &) { reached = Clock::now(); };
        const auto start = Clock::now();
        service.TaktZegara();
        Recorder::inside = nullptr;
        ASSERT_EQ(Recorder::events.back().b, 8);
        shortestTimeout = std::min(shortestTimeout, reached - start);
    }
    EXPECT_LT(shortestTimeout, std::chrono::microseconds(500));
    char sequence = 0x10;
    const auto barcode = ShortestUntilCallback([&] { Receive(std::string{0x02, ++sequence, 0x31, '1', 0x03}); });
    EXPECT_LT(barcode, std::chrono::microseconds(500));
}

class EnglishTexts : public WithFakePlatform {};

TEST_F(EnglishTexts, TimeoutAndBusyReachTheHostInEnglish)
{
    ASSERT_EQ(Start(true), 1);
    ReadStatus(T.c_str());
    ReadStatus(T.c_str());
    for (int tick = 0; tick < 3; ++tick)
        FakePlatform::latest->InjectTick();
    ObsluzZdarzenia(0);
    EXPECT_EQ(Recorder::events, (std::vector<Event>{Error(T, 1, 10, "sequence is just served; wait until it finishes"),
                                                    Error(T, 1, 8, "transmission timeout")}));
}
