// The terminal's own events: numbering, resending until acknowledged, the queue, the
// connection test, and the advertisement rotation that runs on the same timer.
#include "helpers.h"
#include "terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::Bytes;
using test::Frame;
using test::kPc;
using test::kTerminal;
using test::Lines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test drives one terminal by hand: now_ is the clock, and out_ gathers the datagrams and
// notes of the calls made since it was last emptied. No real time passes, so a deadline can be
// checked to the millisecond.
class EventsTest : public ::testing::Test {
protected:
    EventsTest()
    {
        // The constructor body runs after terminal_ was built from config_, so these values count
        // only because the terminal reads the config it was given, not a copy. Two retries make
        // three sendings: at 0, 1000 and 2000 ms, with the event given up at 3000.
        config_.eventRetries = 2;
        config_.eventInterval = 1000;
        config_.adIdle = 5000;
    }
    std::vector<std::string> Sent()
    {
        std::vector<std::string> s;
        for (const auto &d : out_.datagrams) {
            EXPECT_EQ(d.to, kPc);
            s.push_back(d.bytes);
        }
        // This empties the notes as well as the datagrams, so a test that wants the notes must
        // look at them before it calls Sent.
        out_ = Output{};
        return s;
    }
    void Tick(Millis t)
    {
        now_ = t;
        terminal_.Tick(now_, out_);
    }
    void Receive(const std::string &bytes) { terminal_.Receive(bytes, kPc, now_, out_); }

    // Members are built in the order they are declared, so config_ must stay above terminal_,
    // which takes it in its constructor.
    TerminalConfig config_;
    Terminal terminal_{kTerminal, config_};
    Output out_;
    Millis now_ = 0;
};

TEST_F(EventsTest, AScanGoesOutAndItsAcknowledgementEndsIt)
{
    ASSERT_TRUE(terminal_.Scan("590123", now_, out_));
    EXPECT_THAT(Sent(), ElementsAre(Bytes({2, 0x20, 0x31, '5', '9', '0', '1', '2', '3', 0x0D, 3})));
    // Sent at 0 and due again one eventInterval later, at 0 + 1000.
    EXPECT_EQ(terminal_.Deadline(), 1000);
    // The acknowledgement carries the event's own sequence byte, 0x20, and command 6; that byte is
    // what ties it to the event.
    Receive(Bytes({2, 0x20, 6, 3}));
    EXPECT_THAT(Lines(out_.notes), ElementsAre("rx 198.18.0.10 seq=20 cmd=06 kind=ack of=barcode"));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(terminal_.LastEventOutcome(), EventOutcome::Acked);
    EXPECT_EQ(terminal_.EventsOutstanding(), 0u);
    EXPECT_EQ(terminal_.Deadline(), kNever);
    // 5000 lies past both resend times, 1000 and 2000, so a resend left behind by the
    // acknowledgement would show here.
    Tick(5000);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EventsTest, AnUnacknowledgedEventIsResentUnchangedThenGivenUp)
{
    terminal_.Press('a', now_, out_);
    std::string first = Sent().at(0);
    EXPECT_EQ(first, Bytes({2, 0x20, 0x32, 'a', 3}));
    Tick(999);
    EXPECT_TRUE(Sent().empty());
    Tick(1000);
    EXPECT_THAT(Sent(), ElementsAre(first));
    EXPECT_THAT(out_.notes, ::testing::IsEmpty());
    Tick(2000);
    EXPECT_THAT(Sent(), ElementsAre(first));
    // The last resend also gets a full interval to be answered. tries=3 counts the first sending
    // and the two resends.
    Tick(3000);
    EXPECT_THAT(Lines(out_.notes), ElementsAre("gave-up 198.18.0.10 seq=20 kind=key tries=3"));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(terminal_.LastEventOutcome(), EventOutcome::GaveUp);
}

TEST_F(EventsTest, EventsQueueBehindTheOneInFlight)
{
    terminal_.Press('1', now_, out_);
    terminal_.Press('2', now_, out_);
    terminal_.Scan("77", now_, out_);
    EXPECT_THAT(Sent(), ElementsAre(Bytes({2, 0x20, 0x32, '1', 3})));
    // The count takes in the event in flight as well as the two waiting behind it.
    EXPECT_EQ(terminal_.EventsOutstanding(), 3u);
    // The acknowledgement sends the next event within the same call, without a tick. Its own retry
    // times therefore count from 0 again: 1000, 2000, and given up at 3000, when the scan follows
    // in the same tick.
    Receive(Bytes({2, 0x20, 6, 3}));
    EXPECT_THAT(Sent(), ElementsAre(Bytes({2, 0x21, 0x32, '2', 3})));
    // Given up, the next one goes.
    Tick(1000);
    Tick(2000);
    Tick(3000);
    EXPECT_THAT(Sent(), ElementsAre(Bytes({2, 0x21, 0x32, '2', 3}), Bytes({2, 0x21, 0x32, '2', 3}),
                                    Bytes({2, 0x22, 0x31, '7', '7', 0x0D, 3})));
}

TEST_F(EventsTest, TheQueueIsBounded)
{
    // The event in flight counts towards the limit: '1' is on its way, '2' waits, and with a limit
    // of 2 there is no room for '3'.
    config_.eventQueueLimit = 2;
    EXPECT_TRUE(terminal_.Press('1', now_, out_));
    EXPECT_TRUE(terminal_.Press('2', now_, out_));
    EXPECT_FALSE(terminal_.Press('3', now_, out_));
    EXPECT_THAT(Lines(out_.notes).back(), "refused 198.18.0.10 kind=key reason=queue-full");
}

TEST_F(EventsTest, SequenceBytesRunFrom0x20To0x7FAndWrap)
{
    std::vector<int> seqs;
    // 0x20 to 0x7F are 96 values, so index 95 holds the last one and the 97th press starts over.
    // Each press is acknowledged before the next, as otherwise it would only queue and Sent would
    // be empty.
    for (int i = 0; i < 97; ++i) {
        terminal_.Press('k', now_, out_);
        auto s = Sent();
        ASSERT_EQ(s.size(), 1u);
        seqs.push_back(static_cast<std::uint8_t>(s[0][1]));
        Receive(Bytes({2, seqs.back(), 6, 3}));
    }
    EXPECT_EQ(seqs.front(), 0x20);
    EXPECT_EQ(seqs[95], 0x7F);
    EXPECT_EQ(seqs[96], 0x20);
}

TEST_F(EventsTest, AnAcknowledgementOfAReplyDoesNotEndAnEvent)
{
    terminal_.Scan("1", now_, out_);
    Sent();
    Receive(Frame(0x81, 0x38)); // status request: answered with 0x81
    Sent();
    // 0x81 belongs to the status reply and 0x99 to nothing the terminal sent, so the scan with
    // 0x20 stays outstanding.
    Receive(Bytes({2, 0x81, 6, 3}));
    Receive(Bytes({2, 0x99, 6, 3}));
    EXPECT_THAT(Lines(out_.notes), ElementsAre(HasSubstr("rx 198.18.0.10 seq=81 cmd=06 kind=ack of=reply"),
                                               HasSubstr("rx 198.18.0.10 seq=99 cmd=06 kind=ack of=none")));
    EXPECT_EQ(terminal_.EventsOutstanding(), 1u);
}

TEST_F(EventsTest, ASilentTerminalStillTakesTheAcknowledgementOfItsEvent)
{
    terminal_.SetSilent(true);
    terminal_.Scan("1", now_, out_);
    Sent();
    Receive(Bytes({2, 0x20, 6, 3}));
    EXPECT_EQ(terminal_.LastEventOutcome(), EventOutcome::Acked);
}

TEST_F(EventsTest, NoScanWhileTheScannerIsOff)
{
    Receive(Frame(0x81, 0x44, "0"));
    EXPECT_FALSE(terminal_.Scan("1", now_, out_));
    Receive(Frame(0x82, 0x44, "1"));
    Receive(Frame(0x83, 0x43, "0"));
    EXPECT_FALSE(terminal_.Scan("1", now_, out_));
    // Handling is still off here, yet the reason given is the 0x03 in the code, so the content is
    // checked before that switch. A 0x03 inside the code would end the frame early.
    EXPECT_FALSE(terminal_.Scan(Bytes({'1', 3}), now_, out_));
    std::vector<std::string> refused;
    for (const auto &l : Lines(out_.notes)) {
        if (l.rfind("refused", 0) == 0)
            refused.push_back(l);
    }
    EXPECT_THAT(refused, ElementsAre("refused 198.18.0.10 kind=barcode reason=scanner-power-off",
                                     "refused 198.18.0.10 kind=barcode reason=scanner-handling-off",
                                     "refused 198.18.0.10 kind=barcode reason=code-holds-03"));
    EXPECT_EQ(terminal_.LastBarcode(), "");
    Receive(Frame(0x84, 0x43, "1"));
    // Clears away what the setting requests were answered with, so that the count below covers the
    // scan alone.
    Sent();
    EXPECT_TRUE(terminal_.Scan("1", now_, out_));
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(EventsTest, TheConnectionTestPressesXRegularly)
{
    config_.connectionTest = 30000;
    // A second terminal, built with the test interval already set, so that its first deadline
    // counts from 0.
    Terminal t(kTerminal, config_);
    EXPECT_EQ(t.Deadline(), 30000);
    t.Tick(30000, out_);
    EXPECT_THAT(Sent(), ElementsAre(Bytes({2, 0x20, 0x32, 'X', 3})));
    t.Receive(Bytes({2, 0x20, 6, 3}), kPc, 30001, out_);
    // The next press counts from the last one, 30000 + 30000, and not from the acknowledgement at
    // 30001.
    EXPECT_EQ(t.Deadline(), 60000);
}

TEST_F(EventsTest, AdvertisementsShowInTurnWhileIdle)
{
    // The payload is one digit for the number, two for the seconds, an attribute byte and the
    // text. The literal is split because A and D are hex digits and would otherwise be read as
    // part of \x80.
    Receive(Frame(0x81, 0x39,
                  "002\x80"
                  "AD ZERO\n"));
    Receive(Frame(0x82, 0x39,
                  "300\x80"
                  "NEVER SHOWN\n")); // time 0
    Receive(Frame(0x83, 0x39,
                  "701\x83"
                  "AD SEVEN\n"));
    EXPECT_EQ(terminal_.Deadline(), kNever); // advertisements still off
    Receive(Frame(0x84, 0x42, "1"));
    EXPECT_EQ(terminal_.ShowingAd(), 0);
    EXPECT_EQ(terminal_.Display().Line(1), "AD ZERO             ");
    EXPECT_EQ(terminal_.Deadline(), 2000);
    Tick(2000);
    EXPECT_EQ(terminal_.ShowingAd(), 7);
    EXPECT_THAT(Lines(out_.notes), ::testing::Contains("ad 198.18.0.10 n=7 time=1 attr=3"));
    // Number 7 has one second, so the turn comes back to 0 at 3000, passing over number 3 with its
    // time of 0.
    Tick(3000);
    EXPECT_EQ(terminal_.ShowingAd(), 0);
    // A display text interrupts them for adIdle.
    Receive(Frame(0x85, 0x34, "PRICE 1.99\n\n\x80"));
    EXPECT_EQ(terminal_.ShowingAd(), -1);
    Tick(7999);
    EXPECT_EQ(terminal_.Display().Line(1), "PRICE 1.99          ");
    // The text came at 3000, so the idle time ends at 3000 + 5000. The rotation goes on with 7,
    // the one after the interrupted 0, and does not start over.
    Tick(8000);
    EXPECT_EQ(terminal_.ShowingAd(), 7);
    // So does a key.
    terminal_.Press('1', now_, out_);
    // Without this acknowledgement the key's resend at 9000 would be the nearest deadline and hide
    // the 13000, which is 8000 + adIdle.
    Receive(Bytes({2, 0x20, 6, 3}));
    EXPECT_EQ(terminal_.Deadline(), 13000);
    // Switched off, they stop.
    Receive(Frame(0x86, 0x42, "0"));
    EXPECT_EQ(terminal_.Deadline(), kNever);
    EXPECT_EQ(terminal_.StatusFlags() & flag::kAdsOn, 0);
}

} // namespace
} // namespace velqsim
