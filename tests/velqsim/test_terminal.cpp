// One terminal without sockets: every request kind gets the right answer bytes and
// changes the right state.
#include "bytes.h"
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

// Calls one terminal directly, with the clock held at 0. Send() starts each call with an empty
// out_, so the datagrams and notes read afterwards belong to that call alone.
class TerminalTest : public ::testing::Test {
protected:
    // Sends `bytes` from `peer` at time `now`; returns what the terminal sent back.
    std::vector<std::string> Send(const std::string &bytes, Ipv4 peer = kPc)
    {
        out_ = Output{};
        terminal_.Receive(bytes, peer, now_, out_);
        std::vector<std::string> sent;
        for (const auto &d : out_.datagrams) {
            // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile
            // in a function that has to return one.
            EXPECT_EQ(d.from, kTerminal);
            EXPECT_EQ(d.to, peer);
            sent.push_back(d.bytes);
        }
        return sent;
    }
    std::vector<std::string> Answer(const std::string &bytes) { return Send(bytes); }

    TerminalConfig config_;
    // Members are built in the order of their declaration, so config_ has to stay above terminal_,
    // whose constructor takes it.
    Terminal terminal_{kTerminal, config_};
    Output out_;
    Millis now_ = 0;
};

TEST_F(TerminalTest, StatusOfANewTerminal)
{
    // The reply is made of 2, the sequence byte, the command, the status digit, the flags, the
    // firmware text, a carriage return and 3. The flags 0x8E are bit 7 plus 0x0E: scanner
    // handling, scanner power and backlight on.
    EXPECT_THAT(Answer(Frame(0x81, 0x38)), ElementsAre(Bytes({2, 0x81, 0x38, '0', 0x8E}) + "VELQSIM 2.00\r\x03"));
}

TEST_F(TerminalTest, StatusFlagsFollowTheSettings)
{
    // The steps build on each other, starting from 0x0E. Advertisements are bit 0, scanner
    // handling bit 1, scanner power bit 2 and backlight bit 3, so backlight off gives 0x0E - 0x08
    // = 0x06. Moving a step changes the flags expected after it.
    struct Step {
        std::string request;
        int flags; // without bit 7
    } steps[] = {
        {Frame(0x81, 0x45, "0"), 0x06}, // backlight off
        {Frame(0x82, 0x43, "0"), 0x04}, // scanner handling off
        {Frame(0x83, 0x44, "0"), 0x00}, // scanner power off
        {Frame(0x84, 0x42, "1"), 0x01}, // advertisements on
        {Frame(0x85, 0x45, "1"), 0x09}, {Frame(0x86, 0x43, "1"), 0x0B},
        {Frame(0x87, 0x44, "1"), 0x0F}, {Frame(0x88, 0x42, "0"), 0x0E},
    };
    for (const auto &s : steps) {
        EXPECT_THAT(Answer(s.request), ElementsAre(BuildAck(static_cast<std::uint8_t>(s.request[1]))));
        EXPECT_EQ(terminal_.StatusFlags(), s.flags) << Quote(s.request);
        // The same status request, byte for byte, is sent in each round, and its answer has to
        // show the flags as they are now.
        auto reply = Answer(Frame(0xF0, 0x38));
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(static_cast<std::uint8_t>(reply[0][4]), s.flags | 0x80);
    }
    terminal_.SetDisplayDamaged(true);
    terminal_.SetLowBattery(true);
    // The two conditions add bits 4 and 5: 0x0E + 0x30 = 0x3E.
    EXPECT_EQ(terminal_.StatusFlags(), 0x3E);
}

TEST_F(TerminalTest, OptionsGiveDigitFirmwareAndFlags)
{
    config_.firmware = "FW 9";
    config_.statusDigit = 4;
    config_.displayDamaged = true;
    config_.lowBattery = true;
    // The test builds a terminal of its own, since terminal_ was constructed before these options
    // were set.
    Terminal t(kTerminal, config_);
    Output o;
    t.Receive(Frame(0x99, 0x38), kPc, 0, o);
    ASSERT_EQ(o.datagrams.size(), 1u);
    EXPECT_EQ(o.datagrams[0].bytes, Bytes({2, 0x99, 0x38, '4', 0xBE, 'F', 'W', ' ', '9', 0x0D, 3}));
}

TEST_F(TerminalTest, WriteRequestsAreAcknowledgedAndApplied)
{
    EXPECT_THAT(Answer(Frame(0x81, 0x41, "2ABC\n")), ElementsAre(Bytes({2, 0x81, 6, 3})));
    ASSERT_NE(terminal_.FixedText(2), nullptr);
    EXPECT_EQ(*terminal_.FixedText(2), "ABC");

    // The digits carry number 0 and time 5; 0x81 without its top bit is attribute 1.
    EXPECT_THAT(Answer(Frame(0x82, 0x39, "005\x81T\n")), ElementsAre(Bytes({2, 0x82, 6, 3})));
    ASSERT_NE(terminal_.AdText(0), nullptr);
    EXPECT_EQ(terminal_.AdText(0)->text, "T");
    EXPECT_EQ(terminal_.AdText(0)->time, 5);
    EXPECT_EQ(terminal_.AdText(0)->attribute, 1);
    // Two line feeds delete it.
    EXPECT_THAT(Answer(Frame(0x83, 0x39, "000\x80\n\n")), ElementsAre(Bytes({2, 0x83, 6, 3})));
    EXPECT_EQ(terminal_.AdText(0), nullptr);

    EXPECT_THAT(Answer(Frame(0x84, 0x34, "HELLO\n\n\x83")), ElementsAre(Bytes({2, 0x84, 6, 3})));
    EXPECT_EQ(terminal_.Display().Line(1), "HELLO               ");
    EXPECT_EQ(terminal_.LastSound(), 3);
    EXPECT_EQ(terminal_.SoundsPlayed(), 1u);

    EXPECT_THAT(Answer(Frame(0x85, 0x35, "2112AB\x80")), ElementsAre(Bytes({2, 0x85, 6, 3})));
    EXPECT_EQ(terminal_.Display().Line(2), "AB                  ");
    EXPECT_EQ(terminal_.Display().Line(1), "HELLO               ");
    EXPECT_EQ(terminal_.Display().Cursor(), 12);
    EXPECT_EQ(terminal_.SoundsPlayed(), 1u); // sound code 0 plays nothing

    EXPECT_THAT(Answer(Frame(0x86, 0x36, "\xFF")), ElementsAre(Bytes({2, 0x86, 6, 3})));
    EXPECT_EQ(terminal_.LastSound(), 127);

    std::string text128(128, 'm');
    EXPECT_THAT(Answer(Frame(0x87, 0x46, "03" + text128)), ElementsAre(Bytes({2, 0x87, 6, 3})));
    EXPECT_EQ(terminal_.Bank(3), text128);
    // Longer texts keep their first 128 bytes.
    Answer(Frame(0x88, 0x46, "04" + text128 + "zz"));
    EXPECT_EQ(terminal_.Bank(4), text128);
}

TEST_F(TerminalTest, ADisplayTextClearsTheDisplayAndTheCursor)
{
    Answer(Frame(0x81, 0x35, "0105ABCDEFGHIJKLMNOPQRSTUVWXYZ\x80"));
    EXPECT_EQ(terminal_.Display().Cursor(), 5);
    Answer(Frame(0x82, 0x34, "Hi\n\n\x80"));
    EXPECT_EQ(terminal_.Display().Content(), "Hi" + std::string(38, ' '));
    EXPECT_EQ(terminal_.Display().Cursor(), 0);
}

TEST_F(TerminalTest, ReadsAreAnsweredWithTheRequestsSequenceByte)
{
    Answer(Frame(0x81, 0x34, "LINE ONE\nLINE TWO\n\n\x80"));
    // Start 1, cursor 7 and no text: only the cursor moves, and both lines stay for the read
    // below.
    Answer(Frame(0x82, 0x35, "0107\x80"));
    Answer(Frame(0x83, 0x46, "42bank text"));
    struct Case {
        std::string request;
        std::string reply;
    } cases[] = {
        {Frame(0xA1, 0x37), "\x02\xA1\x37LINE ONE            LINE TWO            07\x03"},
        {Frame(0xA2, 0x47, "42"), "\x02\xA2\x47"
                                  "bank text\r\x03"},
        {Frame(0xA3, 0x47, "41"), Bytes({2, 0xA3, 0x47, 0x0D, 3})},
        {Frame(0xA4, 0x48), Bytes({2, 0xA4, 0x48, ' ', 3})},  // no key yet: a blank
        {Frame(0xA5, 0x49), Bytes({2, 0xA5, 0x49, 0x0D, 3})}, // no barcode yet
    };
    for (const auto &c : cases)
        EXPECT_THAT(Answer(c.request), ElementsAre(c.reply)) << Quote(c.request);

    // Press() and Scan() put their events into out_ as well; Answer() replaces it before the reads
    // are checked. The PC acknowledges neither event, yet both reads give the new values.
    terminal_.Press('5', now_, out_);
    ASSERT_TRUE(terminal_.Scan("5901234123457", now_, out_));
    EXPECT_THAT(Answer(Frame(0xB0, 0x48)), ElementsAre(Bytes({2, 0xB0, 0x48, '5', 3})));
    // The literal is cut after \x49 because a hex escape takes in every hex digit that follows,
    // here the whole barcode.
    EXPECT_THAT(Answer(Frame(0xB1, 0x49)), ElementsAre("\x02\xB1\x49"
                                                       "5901234123457\r\x03"));
}

TEST_F(TerminalTest, AnswersGoToWhoeverAsked)
{
    // The count matters: with no answer at all, the loop in Send() would compare nothing and the
    // test would pass.
    EXPECT_EQ(Send(Frame(0x81, 0x38), test::kOtherPc).size(), 1u); // checked in Send()
}

TEST_F(TerminalTest, FramesThatDoNotReadGetNoAnswer)
{
    for (const std::string &f : {Frame(0x81, 0x47, "123"), Frame(0x81, 0x41, "7T\n"), Frame(0x81, 0x50),
                                 Bytes({2, 0x81, 3}), Frame(0x81, 0x34)}) {
        EXPECT_TRUE(Answer(f).empty()) << Quote(f);
        ASSERT_EQ(out_.notes.size(), 1u);
        EXPECT_THAT(out_.notes[0].line, ::testing::AnyOf(HasSubstr("kind=bad"), HasSubstr("kind=unknown")));
    }
    EXPECT_EQ(terminal_.FixedText(7), nullptr);
}

TEST_F(TerminalTest, SeveralFramesInOneDatagramAreAllAnswered)
{
    // The flags 0x86 in the second answer lack the backlight bit 0x08, so the first frame is
    // applied before the second is answered.
    EXPECT_THAT(Answer(Frame(0x81, 0x45, "0") + Frame(0x82, 0x38)),
                ElementsAre(Bytes({2, 0x81, 6, 3}), Bytes({2, 0x82, 0x38, '0', 0x86}) + "VELQSIM 2.00\r\x03"));
}

TEST_F(TerminalTest, AFrameSplitOverTwoDatagramsIsAnsweredWhenComplete)
{
    // The 'z' before the start byte 2 is dropped and reported at once; the three bytes after it
    // are kept until the next datagram brings the rest.
    EXPECT_TRUE(Answer(Bytes({'z', 2, 0x81, 0x45})).empty());
    EXPECT_THAT(Lines(out_.notes), ElementsAre("discarded 198.18.0.10 bytes=1"));
    EXPECT_THAT(Answer(Bytes({'0', 3})), ElementsAre(Bytes({2, 0x81, 6, 3})));
    EXPECT_FALSE(terminal_.Backlight());
}

TEST_F(TerminalTest, ARepeatedRequestIsAnsweredAgainButNotAppliedAgain)
{
    // The sound is what reveals a second application, as writing AB twice leaves the same display.
    std::string displayWrite = Frame(0x81, 0x35, "0100AB\x85");
    EXPECT_THAT(Answer(displayWrite), ElementsAre(Bytes({2, 0x81, 6, 3})));
    EXPECT_EQ(terminal_.SoundsPlayed(), 1u);
    EXPECT_THAT(Answer(displayWrite), ElementsAre(Bytes({2, 0x81, 6, 3})));
    EXPECT_EQ(terminal_.SoundsPlayed(), 1u);
    EXPECT_THAT(out_.notes[0].line, HasSubstr("repeat=1"));
    // The same request with the next sequence byte is a new one.
    Answer(Frame(0x82, 0x35, "0100AB\x85"));
    EXPECT_EQ(terminal_.SoundsPlayed(), 2u);
}

TEST_F(TerminalTest, ASilentTerminalNeitherAppliesNorAnswers)
{
    terminal_.SetSilent(true);
    EXPECT_TRUE(Answer(Frame(0x81, 0x45, "0")).empty());
    EXPECT_TRUE(Answer(Frame(0x82, 0x38)).empty());
    EXPECT_TRUE(terminal_.Backlight());
    EXPECT_THAT(out_.notes[0].line, HasSubstr("ignored=silent"));
    terminal_.SetSilent(false);
    EXPECT_EQ(Answer(Frame(0x83, 0x38)).size(), 1u);
}

TEST_F(TerminalTest, OutputLines)
{
    Answer(Frame(0x81, 0x34, "HELLO\n\n\x83"));
    // The order is part of the check: request, changed display, sound, and the acknowledgement
    // last. Line feeds are escaped in the text, and the sound byte 0x83 appears as 3.
    EXPECT_THAT(
        Lines(out_.notes),
        ElementsAre("rx 198.18.0.10 seq=81 cmd=34 kind=display-text text=\"HELLO\\x0A\\x0A\" sound=3",
                    "display 198.18.0.10 line1=\"HELLO               \" line2=\"                    \" cursor=0",
                    "sound 198.18.0.10 code=3", "tx 198.18.0.10 seq=81 cmd=06 kind=ack"));
    EXPECT_EQ(out_.notes[0].type, NoteType::Received);
    EXPECT_EQ(out_.notes[0].kind, "display-text");
    EXPECT_EQ(out_.notes[1].type, NoteType::Display);
    EXPECT_EQ(out_.notes[3].type, NoteType::Sent);
}

} // namespace
} // namespace velqsim
