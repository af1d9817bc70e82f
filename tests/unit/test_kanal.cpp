// The channel on a fake network: acknowledgements, duplicates, the busy rule, slot
// matching, retransmission and timeout by ticks.
#include "support.h"

#include <gtest/gtest.h>

using namespace testy;
using velquard::TypKanalNasluchujacy;
using velquard::TypObiektNasluchujacy;

namespace {

const std::string T = "198.18.0.10";
const std::string PL_TIMEOUT = "przekroczony czas transmisji";
const std::string PL_BUSY = "trwa obs\xB3uga sekwencji; nale\xBFy poczekac do jej zako\xF1"
                            "czenia";

class Channel : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Clear(); }
    void TearDown() override { Recorder::Clear(); }

    void Receive(const std::string &bytes) { service.OdebranoDane(T, bytes); }
    TypKanalNasluchujacy &channel() { return service.DajKanal(T); }
    std::vector<std::string> SentHex()
    {
        std::vector<std::string> out;
        for (const auto &s : endpoint.sent)
            out.push_back(ToHex(s.bytes));
        return out;
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            service.TaktZegara();
    }

    FakeEndpoint endpoint;
    TypObiektNasluchujacy service{endpoint, RecordingCallbacks()};
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(Channel, BarcodeIsAcknowledgedBeforeItIsDelivered)
{
    Recorder::inside = [&](const Event &) { EXPECT_EQ(endpoint.sent.size(), 1u) << "ack must go out first"; };
    Receive(Hex("02 11 31 '5901234123457' 0D 03"));
    EXPECT_EQ(SentHex(), Strings{"02 11 06 03"});
    EXPECT_EQ(endpoint.sent[0].address, T);
    EXPECT_EQ(Recorder::events, std::vector<Event>{Barcode(T, "5901234123457", 0)});
    EXPECT_EQ(channel().OstatniKod(), "5901234123457");
    EXPECT_FALSE(channel().Zajety());
}

TEST_F(Channel, RepeatedBarcodeFrameIsIgnoredUntilAnotherComes)
{
    Receive(Hex("02 11 31 '123' 03"));
    Receive(Hex("02 11 31 '123' 03")); // the terminal resends: no ack, no delivery
    Receive(Hex("02 12 31 '123' 03")); // same code, new sequence byte: a new scan
    Receive(Hex("02 11 31 '123' 03")); // differs from the last one again
    EXPECT_EQ(SentHex(), (Strings{"02 11 06 03", "02 12 06 03", "02 11 06 03"}));
    EXPECT_EQ(Recorder::events.size(), 3u);
}

// The kept event frame lies in the channel up to 31 bytes and on the heap beyond: a
// repeat is recognised on either side of that limit, and after a change across it.
TEST_F(Channel, RepeatedBarcodeFrameIsRecognisedAtEveryLength)
{
    const std::string inPlace(27, '1');       // a frame of 31 bytes
    const std::string longer = inPlace + "2"; // 32 bytes, the same first 31
    const std::string longest(250, '3');
    const struct {
        std::string code;
        bool taken;
    } steps[] = {{inPlace, true}, {inPlace, false}, {longer, true},  {longer, false}, {inPlace, true},
                 {longest, true}, {longest, false}, {longer, true},  {"1", true},     {"1", false},
                 {longest, true}, {"1", true},      {inPlace, true}, {inPlace, false}};
    std::vector<Event> expected;
    for (const auto &step : steps) {
        Receive("\x02\x11\x31" + step.code + "\x03"); // one sequence byte: only the code differs
        if (step.taken)
            expected.push_back(Barcode(T, step.code, 0));
    }
    EXPECT_EQ(Recorder::events, expected);
}

TEST_F(Channel, KeysAndRepliesWithTheirDuplicateRules)
{
    Receive(Hex("02 21 32 '5' 03"));
    Receive(Hex("02 21 32 '5' 03")); // key events are always taken
    Receive(Hex("02 22 32 'X' 03")); // connection test
    Receive(Hex("02 23 48 'a' 03"));
    Receive(Hex("02 23 48 'a' 03")); // a repeated last-key reply is ignored
    Receive(Hex("02 24 49 '77' 0D 03"));
    Receive(Hex("02 24 49 '77' 0D 03")); // a repeated last-barcode reply is taken
    EXPECT_EQ(SentHex(),
              (Strings{"02 21 06 03", "02 21 06 03", "02 22 06 03", "02 23 06 03", "02 24 06 03", "02 24 06 03"}));
    EXPECT_EQ(Recorder::events, (std::vector<Event>{Key(T, '5', 0), Key(T, '5', 0), Key(T, 'X', 1), Key(T, 'a', 2),
                                                    Barcode(T, "77", 1), Barcode(T, "77", 1)}));
}

TEST_F(Channel, RepliesAreAcknowledgedWithTheRequestsSequence)
{
    service.OdczytajStatus(T);
    Receive(Hex("02 55 38 '0' 8F 'FW 1.0' 0D 03")); // the reply's own byte is not compared
    EXPECT_EQ(SentHex(), (Strings{"02 81 38 03", "02 81 06 03"}));
    EXPECT_EQ(Recorder::events, std::vector<Event>{Status(T, 0, 0x0F, "FW 1.0")});
    EXPECT_FALSE(channel().Zajety());
    EXPECT_FALSE(channel().Slot(1).Oczekuje);

    // An unasked status reply on a new channel is acknowledged with 0x80.
    service.OdebranoDane("198.18.0.11", Hex("02 01 38 '1' 80 0D 03"));
    EXPECT_EQ(ToHex(endpoint.sent.back().bytes), "02 80 06 03");

    service.OdczytajTekstZPamieci(T, 4);
    Receive(Hex("02 00 47 'mem' 0D 03"));
    service.OdczytajWyswietlacz(T);
    Receive(Hex("02 00 37 'line one' 0D '12' 03"));
    EXPECT_EQ(Recorder::events.back(), Display(T, "line one", 12));
    EXPECT_EQ(Recorder::events[2], Memory(T, "mem"));
    EXPECT_FALSE(channel().Zajety());
}

TEST_F(Channel, BusyChannelRefusesWithTheRefusedSlotsKind)
{
    service.WpiszTekstNaWyswietlacz(T, "A", 0);
    service.WpiszTekstReklamowy(T, 0, "B", 1, 0);
    service.PodswietlenieWyswietlenia(T, 1);
    service.OdczytajWyswietlacz(T);
    EXPECT_EQ(endpoint.sent.size(), 1u);
    EXPECT_EQ(Recorder::events,
              (std::vector<Event>{Error(T, 2, 10, PL_BUSY), Error(T, 7, 10, PL_BUSY), Error(T, 11, 10, PL_BUSY)}));
    EXPECT_EQ(channel().Slot(7).Sekwencja, 0x80) << "a refused request does not advance its counter";
    EXPECT_EQ(channel().Slot(2).Sekwencja, 0x81);

    Receive(Hex("02 81 06 03"));
    service.WpiszTekstReklamowy(T, 0, "B", 1, 0);
    EXPECT_EQ(ToHex(endpoint.sent.back().bytes), "02 82 39 30 30 31 80 42 0A 03");

    // Busy is per channel.
    service.Dzwiek("198.18.0.12", 1);
    EXPECT_EQ(endpoint.sent.back().address, "198.18.0.12");
}

TEST_F(Channel, CodeTenWaitsAMillisecondBeforeTheHostHearsOfIt)
{
    service.OdczytajStatus(T);
    const auto before = std::chrono::steady_clock::now();
    service.OdczytajStatus(T);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1));
    ASSERT_EQ(Recorder::events.size(), 1u);
    EXPECT_EQ(Recorder::events[0].b, 10);
}

TEST_F(Channel, AcknowledgementsSettleSlotsInTheirOrder)
{
    // Slots 3 and 2 waiting on equal counters (busy cleared by hand-delivered acks).
    service.WpiszTekstStaly(T, 0, "x"); // slot 3, 0x81
    Receive(Hex("02 99 06 03"));        // matches nothing, still clears busy
    EXPECT_FALSE(channel().Zajety());
    EXPECT_TRUE(channel().Slot(3).Oczekuje);
    service.WpiszTekstNaWyswietlacz(T, "y", 0); // slot 2, 0x81
    Receive(Hex("02 81 06 03 'tail'"));
    EXPECT_FALSE(channel().Slot(3).Oczekuje) << "slot 3 comes first";
    EXPECT_TRUE(channel().Slot(2).Oczekuje);
    Receive(Hex("02 81 06 'extra' 03"));
    EXPECT_FALSE(channel().Slot(2).Oczekuje);
    EXPECT_TRUE(Recorder::events.empty());
}

TEST_F(Channel, UnansweredRequestIsSentThreeTimesThenTimesOut)
{
    struct Case {
        const char *what;
        std::function<void()> command;
        int kind;
    };
    const Case cases[] = {
        {"backlight", [&] { service.PodswietlenieWyswietlenia(T, 1); }, 7},
        {"display text", [&] { service.WpiszTekstNaWyswietlacz(T, "HI", 0); }, 2},
        {"memory read", [&] { service.OdczytajTekstZPamieci(T, 42); }, 5},
        {"status", [&] { service.OdczytajStatus(T); }, 1},
        {"last barcode", [&] { service.OdczytajOstatniBarkod(T); }, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        endpoint.sent.clear();
        Recorder::events.clear();
        c.command();
        Tick();
        Tick();
        EXPECT_TRUE(Recorder::events.empty());
        ASSERT_EQ(endpoint.sent.size(), 3u);
        EXPECT_EQ(endpoint.sent[1], endpoint.sent[0]);
        EXPECT_EQ(endpoint.sent[2], endpoint.sent[0]);
        Tick();
        EXPECT_EQ(Recorder::events, std::vector<Event>{Error(T, c.kind, 8, PL_TIMEOUT)});
        EXPECT_FALSE(channel().Zajety());
        Tick();
        EXPECT_EQ(endpoint.sent.size(), 3u) << "nothing after the timeout";
        EXPECT_EQ(Recorder::events.size(), 1u);
    }
}

TEST_F(Channel, CommandFromInsideTheTimeoutReportStartsAFreshExchange)
{
    bool again = true;
    Recorder::inside = [&](const Event &e) {
        if (e.callback == "error" && again) {
            again = false;
            service.OdczytajWyswietlacz(T); // slot 11 comes after slot 7 in this very pass
        }
    };
    service.Dzwiek(T, 3);
    Tick(3);
    ASSERT_EQ(Recorder::events.size(), 1u);
    EXPECT_EQ(ToHex(endpoint.sent.back().bytes), "02 81 37 03");
    EXPECT_EQ(channel().Slot(11).Powtorzenia, 1) << "the rest of the pass treated it as waiting";
}

TEST_F(Channel, BarcodeDuringARequestLeavesTheChannelBusy)
{
    service.OdczytajStatus(T);
    Receive(Hex("02 11 31 '42' 03"));
    EXPECT_TRUE(channel().Zajety());
    EXPECT_EQ(Recorder::events, std::vector<Event>{Barcode(T, "42", 0)});
}

TEST_F(Channel, FramesSplitOrSharingADatagram)
{
    Receive(Hex("'junk' 02 11 31 '12'"));
    EXPECT_TRUE(Recorder::events.empty());
    Receive(Hex("'34' 03"));
    EXPECT_EQ(Recorder::events, std::vector<Event>{Barcode(T, "1234", 0)});

    // Two frames in one datagram: the first now, the second (kept whole) with the next.
    Recorder::events.clear();
    Receive(Hex("02 21 32 '1' 03 02 22 32 '2' 03"));
    EXPECT_EQ(Recorder::events, std::vector<Event>{Key(T, '1', 0)});
    Receive(Hex("02 23 32 '3' 03"));
    EXPECT_EQ(Recorder::events, (std::vector<Event>{Key(T, '1', 0), Key(T, '2', 0)}));
    EXPECT_EQ(ToHex(channel().Bufor()), "02 23 32 33 03");
}

TEST_F(Channel, UnknownAndMalformedFramesAreDroppedSilently)
{
    for (const char *frame : {"02 11 99 03", "02 11 33 '1' 03", "02 03", "02 11 03"})
        Receive(Hex(frame));
    EXPECT_TRUE(endpoint.sent.empty());
    EXPECT_TRUE(Recorder::events.empty());
}

TEST_F(Channel, ReceiveBufferIsBounded)
{
    const std::string junk(4096, 'j');
    Receive(Hex("02 11 31"));
    for (int i = 0; i < 40; ++i)
        Receive(junk);
    EXPECT_LE(channel().Bufor().size(), TypKanalNasluchujacy::MaksBufor);
    Receive(Hex("03 02 12 31 '9' 03")); // the overflowed frame lost its start; the next works
    EXPECT_EQ(Recorder::events, std::vector<Event>{Barcode(T, "9", 0)});
}

// A partial frame is kept up to MaksBufor bytes; past that it is no terminal's and its
// older bytes give way, keeping from a 0x02 on.  Complete frames have no such limit.
TEST_F(Channel, PartialFramesAreKeptUpToTheCap)
{
    constexpr auto Cap = TypKanalNasluchujacy::MaksBufor;
    static_assert(Cap >= 300 && Cap <= 1024, "room for the longest terminal frame, no more than a few hundred bytes");
    struct Case {
        const char *what;
        std::vector<std::string> datagrams;
        std::size_t kept;
    };
    const std::string a300(300, '7');
    const Case cases[] = {
        {"short partial kept whole", {Hex("02 11 31") + a300}, 303},
        {"exactly the cap", {Hex("02 11 31") + std::string(Cap - 3, '7')}, Cap},
        {"one past the cap, no 0x02 in its tail: dropped", {Hex("02 11 31") + std::string(Cap - 2, '7')}, 0},
        {"grown past the cap over two datagrams", {Hex("02 11 31") + a300, a300}, 0},
        {"past the cap, kept from the 0x02 in its tail",
         {Hex("02 11 31") + a300 + Hex("02 12 31") + std::string(Cap - 10, '7')},
         Cap - 7},
        {"a 4,096-byte datagram of junk after a partial", {Hex("02 11 31 '1'"), std::string(4096, 'j')}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TypObiektNasluchujacy fresh{endpoint, RecordingCallbacks()};
        for (const auto &d : c.datagrams)
            fresh.OdebranoDane(T, d);
        const auto &kept = fresh.DajKanal(T).Bufor();
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_TRUE(kept.empty() || kept.front() == 0x02);
        EXPECT_LE(kept.capacity(), std::max<std::size_t>(c.kept, std::string().capacity())) << "no spare memory";
        EXPECT_EQ(fresh.Buforowane(), c.kept);
    }
    EXPECT_TRUE(Recorder::events.empty());

    // A frame of up to the cap arrives in pieces and is delivered; a longer one in one
    // datagram is delivered too: only what waits is bounded.
    Receive(Hex("02 11 31") + std::string(200, '1'));
    Receive(std::string(200, '2') + Hex("03"));
    Receive(Hex("02 12 31") + std::string(2000, '3') + Hex("03 02 13 31 '4'"));
    ASSERT_EQ(Recorder::events.size(), 2u);
    EXPECT_EQ(Recorder::events[0].text, (std::string(200, '1') + std::string(54, '2')));
    EXPECT_EQ(Recorder::events[1].text, std::string(254, '3'));
    EXPECT_EQ(ToHex(channel().Bufor()), "02 13 31 34") << "the bytes after the frame wait";
}

TEST_F(Channel, AnEmptiedBufferGivesItsMemoryBack)
{
    Receive(Hex("02 11 31") + std::string(400, '7'));
    EXPECT_EQ(service.Buforowane(), 403u);
    Receive(Hex("03"));
    EXPECT_EQ(Recorder::events.size(), 1u);
    EXPECT_TRUE(channel().Bufor().empty());
    EXPECT_LE(channel().Bufor().capacity(), std::string().capacity()) << "back to the object's own room";
    EXPECT_EQ(service.Buforowane(), 0u);
}

// All channels together keep at most the service's budget; a channel's bytes beyond it
// are dropped and counted, and bytes given back make room again.
TEST_F(Channel, PartialFramesOfAllChannelsShareABudget)
{
    EXPECT_EQ(TypObiektNasluchujacy::BudzetBuforow, 4u * 1024 * 1024);
    service.UstawBudzetBuforow(1000);
    const std::string partial = Hex("02 11 31") + std::string(397, '7'); // 400 bytes
    service.OdebranoDane("10.0.0.1", partial);
    service.OdebranoDane("10.0.0.2", partial);
    service.OdebranoDane("10.0.0.3", partial);
    EXPECT_EQ(service.Buforowane(), 800u);
    EXPECT_EQ(service.OdrzuconeBajty(), 400u);
    EXPECT_TRUE(service.DajKanal("10.0.0.3").Bufor().empty());
    // The end of the first frame frees its bytes: the third channel may keep its own.
    service.OdebranoDane("10.0.0.1", Hex("03"));
    service.OdebranoDane("10.0.0.3", partial);
    EXPECT_EQ(service.Buforowane(), 800u);
    EXPECT_EQ(service.DajKanal("10.0.0.3").Bufor().size(), 400u);
    // A channel that grows within the budget only books the difference.
    service.OdebranoDane("10.0.0.2", std::string(100, '8'));
    EXPECT_EQ(service.Buforowane(), 900u);
    service.OdebranoDane("10.0.0.3", std::string(101, '8'));
    EXPECT_EQ(service.Buforowane(), 500u) << "501 bytes would pass the budget: the channel keeps none";
    EXPECT_EQ(service.OdrzuconeBajty(), 400u + 501u);
    // Whole frames need no buffer and pass whatever the budget.
    service.OdebranoDane("10.0.0.4", Hex("02 21 31 '5' 03"));
    EXPECT_EQ(Recorder::events.back(), Barcode("10.0.0.4", "5", 0));
}

// Requests of different slots carry the same sequence byte (each slot counts on its own).
// An acknowledgement that settled a request sent more than once may come again, as
// the answer to a copy: in that tick's period it settles no request sent after it, so
// a request sent then is settled by the answer to its resend.
TEST_F(Channel, AnEchoedAcknowledgementSettlesNoLaterRequest)
{
    service.UstawZdarzeniePotwierdzenia(RecordAcknowledged);
    struct Case {
        const char *what;
        std::vector<std::string> steps; // a command, "tick", or the terminal's "ack XX"
        std::vector<Event> heard;
        int requestsSent; // copies of all requests
    };
    const Case cases[] = {
        {"the echo is ignored, the answer to the resend settles",
         {"display", "tick", "ack 81", "fixed", "ack 81", "busy?", "tick", "ack 81"},
         {Acknowledged(T, 2), Acknowledged(T, 3)},
         4},
        {"two echoes of a request sent three times",
         {"display", "tick", "tick", "ack 81", "sound", "ack 81", "ack 81", "tick", "ack 81"},
         {Acknowledged(T, 2), Acknowledged(T, 7)},
         5},
        {"no answer after the echo: a timeout, not a success",
         {"display", "tick", "ack 81", "fixed", "ack 81", "tick", "tick", "tick"},
         {Acknowledged(T, 2), Error(T, 3, 8, PL_TIMEOUT)},
         5},
        {"settled by its first copy: nothing to echo",
         {"display", "ack 81", "fixed", "ack 81"},
         {Acknowledged(T, 2), Acknowledged(T, 3)},
         2},
        {"sent after the next tick: the echo's time is over",
         {"display", "tick", "ack 81", "tick", "fixed", "ack 81"},
         {Acknowledged(T, 2), Acknowledged(T, 3)},
         3},
        {"another sequence byte is no echo",
         {"fixed", "ack 81", "display", "tick", "ack 81", "fixed", "ack 82"},
         {Acknowledged(T, 3), Acknowledged(T, 2), Acknowledged(T, 3)},
         4},
        {"a memory write after an echo-prone sound",
         {"sound", "tick", "ack 81", "memory", "ack 81", "tick", "ack 81"},
         {Acknowledged(T, 7), Acknowledged(T, 5)},
         4},
        {"the settled request's own resend answered late changes nothing",
         {"display", "tick", "ack 81", "ack 81", "ack 81"},
         {Acknowledged(T, 2)},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::events.clear();
        FakeEndpoint net;
        TypObiektNasluchujacy fresh{net, RecordingCallbacks()};
        fresh.UstawZdarzeniePotwierdzenia(RecordAcknowledged);
        for (const auto &step : c.steps) {
            SCOPED_TRACE(step);
            if (step == "display")
                fresh.WpiszTekstNaWyswietlacz(T, "x", 0);
            else if (step == "fixed")
                fresh.WpiszTekstStaly(T, 0, "x");
            else if (step == "sound")
                fresh.Dzwiek(T, 1);
            else if (step == "memory")
                fresh.WpiszTekstDoPamieci(T, 1, "x");
            else if (step == "tick")
                fresh.TaktZegara();
            else if (step == "busy?")
                EXPECT_TRUE(fresh.DajKanal(T).Zajety()) << "an ignored echo leaves the channel busy";
            else
                fresh.OdebranoDane(T, Hex("02 " + step.substr(4) + " 06 03"));
        }
        EXPECT_EQ(Recorder::events, c.heard);
        EXPECT_EQ(static_cast<int>(net.sent.size()), c.requestsSent);
    }
}

TEST_F(Channel, SequenceCounterWrapsPerSlot)
{
    for (int i = 0; i < 128; ++i) {
        service.Dzwiek(T, 0);
        Receive(endpoint.sent.back().bytes.substr(0, 2) + Hex("06 03"));
    }
    EXPECT_EQ(static_cast<unsigned char>(endpoint.sent[126].bytes[1]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(endpoint.sent[127].bytes[1]), 0x80);
    service.OdczytajStatus(T);
    EXPECT_EQ(static_cast<unsigned char>(endpoint.sent.back().bytes[1]), 0x81) << "counters are per slot";
    EXPECT_TRUE(Recorder::events.empty());
}

TEST_F(Channel, AcknowledgementCallbackNamesTheSettledSlotOnly)
{
    service.UstawZdarzeniePotwierdzenia(RecordAcknowledged);
    struct Case {
        const char *what;
        std::function<void()> command;
        const char *answer;
        std::vector<Event> heard;
    };
    const Case cases[] = {
        {"fixed text", [&] { service.WpiszTekstStaly(T, 1, "x"); }, "02 81 06 03", {Acknowledged(T, 3)}},
        {"display text", [&] { service.WpiszTekstNaWyswietlacz(T, "x", 0); }, "02 81 06 03", {Acknowledged(T, 2)}},
        {"memory write", [&] { service.WpiszTekstDoPamieci(T, 1, "x"); }, "02 81 06 03", {Acknowledged(T, 5)}},
        {"sound", [&] { service.Dzwiek(T, 1); }, "02 81 06 03", {Acknowledged(T, 7)}},
        {"ack matching no slot", [&] { service.Dzwiek(T, 1); }, "02 99 06 03", {}},
        {"status reply", [&] { service.OdczytajStatus(T); }, "02 81 38 '0' 80 0D 03", {Status(T, 0, 0, "")}},
        {"memory reply", [&] { service.OdczytajTekstZPamieci(T, 1); }, "02 82 47 'm' 0D 03", {Memory(T, "m")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::events.clear();
        c.command();
        Receive(Hex(c.answer));
        EXPECT_EQ(Recorder::events, c.heard);
        EXPECT_FALSE(channel().Zajety());
        Tick(3); // settled requests are not retransmitted or timed out; the unmatched one times out
    }
}

TEST_F(Channel, CommandInsideTheAcknowledgementCallbackIsAccepted)
{
    service.UstawZdarzeniePotwierdzenia(RecordAcknowledged);
    bool again = true;
    Recorder::inside = [&](const Event &e) {
        if (e.callback == "ack" && again) {
            again = false;
            service.WpiszTekstStaly(T, 2, "next");
        }
    };
    service.WpiszTekstStaly(T, 1, "first");
    Receive(Hex("02 81 06 03"));
    EXPECT_EQ(Recorder::events, std::vector<Event>{Acknowledged(T, 3)}) << "no busy refusal";
    EXPECT_EQ(ToHex(endpoint.sent.back().bytes), ToHex(Hex("02 82 41 32 'next' 0A 03")));

    service.UstawZdarzeniePotwierdzenia(nullptr);
    Receive(Hex("02 82 06 03"));
    EXPECT_EQ(Recorder::events.size(), 1u) << "removed callback is not called";
}
