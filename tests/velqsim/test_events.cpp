// The terminal's own events: numbering, resending until acknowledged, the queue, the
// connection test, and the advertisement rotation that runs on the same timer.
#include "helpers.h"
#include "terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::bytes;
using test::frame;
using test::kPc;
using test::kTerminal;
using test::lines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class EventsTest : public ::testing::Test {
protected:
    EventsTest()
    {
        config.event_retries = 2;
        config.event_interval = 1000;
        config.ad_idle = 5000;
    }
    std::vector<std::string> sent()
    {
        std::vector<std::string> s;
        for (const auto &d : out.datagrams) {
            EXPECT_EQ(d.to, kPc);
            s.push_back(d.bytes);
        }
        out = Output{};
        return s;
    }
    void tick(Millis t)
    {
        now = t;
        terminal.tick(now, out);
    }
    void receive(const std::string &bytes) { terminal.receive(bytes, kPc, now, out); }

    TerminalConfig config;
    Terminal terminal{kTerminal, config};
    Output out;
    Millis now = 0;
};

TEST_F(EventsTest, AScanGoesOutAndItsAcknowledgementEndsIt)
{
    ASSERT_TRUE(terminal.scan("590123", now, out));
    EXPECT_THAT(sent(), ElementsAre(bytes({2, 0x20, 0x31, '5', '9', '0', '1', '2', '3', 0x0D, 3})));
    EXPECT_EQ(terminal.deadline(), 1000);
    receive(bytes({2, 0x20, 6, 3}));
    EXPECT_THAT(lines(out.notes), ElementsAre("rx 198.18.0.10 seq=20 cmd=06 kind=ack of=barcode"));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(terminal.last_event_outcome(), EventOutcome::Acked);
    EXPECT_EQ(terminal.events_outstanding(), 0u);
    EXPECT_EQ(terminal.deadline(), kNever);
    tick(5000);
    EXPECT_TRUE(sent().empty());
}

TEST_F(EventsTest, AnUnacknowledgedEventIsResentUnchangedThenGivenUp)
{
    terminal.press('a', now, out);
    std::string first = sent().at(0);
    EXPECT_EQ(first, bytes({2, 0x20, 0x32, 'a', 3}));
    tick(999);
    EXPECT_TRUE(sent().empty());
    tick(1000);
    EXPECT_THAT(sent(), ElementsAre(first));
    EXPECT_THAT(out.notes, ::testing::IsEmpty());
    tick(2000);
    EXPECT_THAT(sent(), ElementsAre(first));
    tick(3000);
    EXPECT_THAT(lines(out.notes), ElementsAre("gave-up 198.18.0.10 seq=20 kind=key tries=3"));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(terminal.last_event_outcome(), EventOutcome::GaveUp);
}

TEST_F(EventsTest, EventsQueueBehindTheOneInFlight)
{
    terminal.press('1', now, out);
    terminal.press('2', now, out);
    terminal.scan("77", now, out);
    EXPECT_THAT(sent(), ElementsAre(bytes({2, 0x20, 0x32, '1', 3})));
    EXPECT_EQ(terminal.events_outstanding(), 3u);
    receive(bytes({2, 0x20, 6, 3}));
    EXPECT_THAT(sent(), ElementsAre(bytes({2, 0x21, 0x32, '2', 3})));
    // Given up, the next one goes.
    tick(1000);
    tick(2000);
    tick(3000);
    EXPECT_THAT(sent(), ElementsAre(bytes({2, 0x21, 0x32, '2', 3}), bytes({2, 0x21, 0x32, '2', 3}),
                                    bytes({2, 0x22, 0x31, '7', '7', 0x0D, 3})));
}

TEST_F(EventsTest, TheQueueIsBounded)
{
    config.event_queue_limit = 2;
    EXPECT_TRUE(terminal.press('1', now, out));
    EXPECT_TRUE(terminal.press('2', now, out));
    EXPECT_FALSE(terminal.press('3', now, out));
    EXPECT_THAT(lines(out.notes).back(), "refused 198.18.0.10 kind=key reason=queue-full");
}

TEST_F(EventsTest, SequenceBytesRunFrom0x20To0x7FAndWrap)
{
    std::vector<int> seqs;
    for (int i = 0; i < 97; ++i) {
        terminal.press('k', now, out);
        auto s = sent();
        ASSERT_EQ(s.size(), 1u);
        seqs.push_back(static_cast<std::uint8_t>(s[0][1]));
        receive(bytes({2, seqs.back(), 6, 3}));
    }
    EXPECT_EQ(seqs.front(), 0x20);
    EXPECT_EQ(seqs[95], 0x7F);
    EXPECT_EQ(seqs[96], 0x20);
}

TEST_F(EventsTest, AnAcknowledgementOfAReplyDoesNotEndAnEvent)
{
    terminal.scan("1", now, out);
    sent();
    receive(frame(0x81, 0x38)); // status request: answered with 0x81
    sent();
    receive(bytes({2, 0x81, 6, 3}));
    receive(bytes({2, 0x99, 6, 3}));
    EXPECT_THAT(lines(out.notes), ElementsAre(HasSubstr("rx 198.18.0.10 seq=81 cmd=06 kind=ack of=reply"),
                                              HasSubstr("rx 198.18.0.10 seq=99 cmd=06 kind=ack of=none")));
    EXPECT_EQ(terminal.events_outstanding(), 1u);
}

TEST_F(EventsTest, ASilentTerminalStillTakesTheAcknowledgementOfItsEvent)
{
    terminal.set_silent(true);
    terminal.scan("1", now, out);
    sent();
    receive(bytes({2, 0x20, 6, 3}));
    EXPECT_EQ(terminal.last_event_outcome(), EventOutcome::Acked);
}

TEST_F(EventsTest, NoScanWhileTheScannerIsOff)
{
    receive(frame(0x81, 0x44, "0"));
    EXPECT_FALSE(terminal.scan("1", now, out));
    receive(frame(0x82, 0x44, "1"));
    receive(frame(0x83, 0x43, "0"));
    EXPECT_FALSE(terminal.scan("1", now, out));
    EXPECT_FALSE(terminal.scan(bytes({'1', 3}), now, out));
    std::vector<std::string> refused;
    for (const auto &l : lines(out.notes)) {
        if (l.rfind("refused", 0) == 0)
            refused.push_back(l);
    }
    EXPECT_THAT(refused, ElementsAre("refused 198.18.0.10 kind=barcode reason=scanner-power-off",
                                     "refused 198.18.0.10 kind=barcode reason=scanner-handling-off",
                                     "refused 198.18.0.10 kind=barcode reason=code-holds-03"));
    EXPECT_EQ(terminal.last_barcode(), "");
    receive(frame(0x84, 0x43, "1"));
    sent();
    EXPECT_TRUE(terminal.scan("1", now, out));
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(EventsTest, TheConnectionTestPressesXRegularly)
{
    config.connection_test = 30000;
    Terminal t(kTerminal, config);
    EXPECT_EQ(t.deadline(), 30000);
    t.tick(30000, out);
    EXPECT_THAT(sent(), ElementsAre(bytes({2, 0x20, 0x32, 'X', 3})));
    t.receive(bytes({2, 0x20, 6, 3}), kPc, 30001, out);
    EXPECT_EQ(t.deadline(), 60000);
}

TEST_F(EventsTest, AdvertisementsShowInTurnWhileIdle)
{
    receive(frame(0x81, 0x39,
                  "002\x80"
                  "AD ZERO\n"));
    receive(frame(0x82, 0x39,
                  "300\x80"
                  "NEVER SHOWN\n")); // time 0
    receive(frame(0x83, 0x39,
                  "701\x83"
                  "AD SEVEN\n"));
    EXPECT_EQ(terminal.deadline(), kNever); // advertisements still off
    receive(frame(0x84, 0x42, "1"));
    EXPECT_EQ(terminal.showing_ad(), 0);
    EXPECT_EQ(terminal.display().line(1), "AD ZERO             ");
    EXPECT_EQ(terminal.deadline(), 2000);
    tick(2000);
    EXPECT_EQ(terminal.showing_ad(), 7);
    EXPECT_THAT(lines(out.notes), ::testing::Contains("ad 198.18.0.10 n=7 time=1 attr=3"));
    tick(3000);
    EXPECT_EQ(terminal.showing_ad(), 0);
    // A display text interrupts them for ad_idle.
    receive(frame(0x85, 0x34, "PRICE 1.99\n\n\x80"));
    EXPECT_EQ(terminal.showing_ad(), -1);
    tick(7999);
    EXPECT_EQ(terminal.display().line(1), "PRICE 1.99          ");
    tick(8000);
    EXPECT_EQ(terminal.showing_ad(), 7);
    // So does a key.
    terminal.press('1', now, out);
    receive(bytes({2, 0x20, 6, 3}));
    EXPECT_EQ(terminal.deadline(), 13000);
    // Switched off, they stop.
    receive(frame(0x86, 0x42, "0"));
    EXPECT_EQ(terminal.deadline(), kNever);
    EXPECT_EQ(terminal.status_flags() & flag::kAdsOn, 0);
}

} // namespace
} // namespace velqsim
