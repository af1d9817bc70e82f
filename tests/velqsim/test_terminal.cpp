// One terminal without sockets: every request kind gets the right answer bytes and
// changes the right state.
#include "bytes.h"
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

class TerminalTest : public ::testing::Test {
protected:
    // Sends `bytes` from `peer` at time `now`; returns what the terminal sent back.
    std::vector<std::string> request(const std::string &bytes, Ipv4 peer = kPc)
    {
        out = Output{};
        terminal.receive(bytes, peer, now, out);
        std::vector<std::string> sent;
        for (const auto &d : out.datagrams) {
            EXPECT_EQ(d.from, kTerminal);
            EXPECT_EQ(d.to, peer);
            sent.push_back(d.bytes);
        }
        return sent;
    }
    std::vector<std::string> answer(const std::string &bytes) { return request(bytes); }

    TerminalConfig config;
    Terminal terminal{kTerminal, config};
    Output out;
    Millis now = 0;
};

TEST_F(TerminalTest, StatusOfANewTerminal)
{
    EXPECT_THAT(answer(frame(0x81, 0x38)), ElementsAre(bytes({2, 0x81, 0x38, '0', 0x8E}) + "VELQSIM 2.00\r\x03"));
}

TEST_F(TerminalTest, StatusFlagsFollowTheSettings)
{
    struct Step {
        std::string request;
        int flags; // without bit 7
    } steps[] = {
        {frame(0x81, 0x45, "0"), 0x06}, // backlight off
        {frame(0x82, 0x43, "0"), 0x04}, // scanner handling off
        {frame(0x83, 0x44, "0"), 0x00}, // scanner power off
        {frame(0x84, 0x42, "1"), 0x01}, // advertisements on
        {frame(0x85, 0x45, "1"), 0x09}, {frame(0x86, 0x43, "1"), 0x0B},
        {frame(0x87, 0x44, "1"), 0x0F}, {frame(0x88, 0x42, "0"), 0x0E},
    };
    for (const auto &s : steps) {
        EXPECT_THAT(answer(s.request), ElementsAre(build_ack(static_cast<std::uint8_t>(s.request[1]))));
        EXPECT_EQ(terminal.status_flags(), s.flags) << quote(s.request);
        auto reply = answer(frame(0xF0, 0x38));
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(static_cast<std::uint8_t>(reply[0][4]), s.flags | 0x80);
    }
    terminal.set_display_damaged(true);
    terminal.set_low_battery(true);
    EXPECT_EQ(terminal.status_flags(), 0x3E);
}

TEST_F(TerminalTest, OptionsGiveDigitFirmwareAndFlags)
{
    config.firmware = "FW 9";
    config.status_digit = 4;
    config.display_damaged = true;
    config.low_battery = true;
    Terminal t(kTerminal, config);
    Output o;
    t.receive(frame(0x99, 0x38), kPc, 0, o);
    ASSERT_EQ(o.datagrams.size(), 1u);
    EXPECT_EQ(o.datagrams[0].bytes, bytes({2, 0x99, 0x38, '4', 0xBE, 'F', 'W', ' ', '9', 0x0D, 3}));
}

TEST_F(TerminalTest, WriteRequestsAreAcknowledgedAndApplied)
{
    EXPECT_THAT(answer(frame(0x81, 0x41, "2ABC\n")), ElementsAre(bytes({2, 0x81, 6, 3})));
    ASSERT_NE(terminal.fixed_text(2), nullptr);
    EXPECT_EQ(*terminal.fixed_text(2), "ABC");

    EXPECT_THAT(answer(frame(0x82, 0x39, "005\x81T\n")), ElementsAre(bytes({2, 0x82, 6, 3})));
    ASSERT_NE(terminal.ad_text(0), nullptr);
    EXPECT_EQ(terminal.ad_text(0)->text, "T");
    EXPECT_EQ(terminal.ad_text(0)->time, 5);
    EXPECT_EQ(terminal.ad_text(0)->attribute, 1);
    // Two line feeds delete it.
    EXPECT_THAT(answer(frame(0x83, 0x39, "000\x80\n\n")), ElementsAre(bytes({2, 0x83, 6, 3})));
    EXPECT_EQ(terminal.ad_text(0), nullptr);

    EXPECT_THAT(answer(frame(0x84, 0x34, "HELLO\n\n\x83")), ElementsAre(bytes({2, 0x84, 6, 3})));
    EXPECT_EQ(terminal.display().line(1), "HELLO               ");
    EXPECT_EQ(terminal.last_sound(), 3);
    EXPECT_EQ(terminal.sounds_played(), 1u);

    EXPECT_THAT(answer(frame(0x85, 0x35, "2112AB\x80")), ElementsAre(bytes({2, 0x85, 6, 3})));
    EXPECT_EQ(terminal.display().line(2), "AB                  ");
    EXPECT_EQ(terminal.display().line(1), "HELLO               ");
    EXPECT_EQ(terminal.display().cursor(), 12);
    EXPECT_EQ(terminal.sounds_played(), 1u); // sound code 0 plays nothing

    EXPECT_THAT(answer(frame(0x86, 0x36, "\xFF")), ElementsAre(bytes({2, 0x86, 6, 3})));
    EXPECT_EQ(terminal.last_sound(), 127);

    std::string text128(128, 'm');
    EXPECT_THAT(answer(frame(0x87, 0x46, "03" + text128)), ElementsAre(bytes({2, 0x87, 6, 3})));
    EXPECT_EQ(terminal.bank(3), text128);
    // Longer texts keep their first 128 bytes.
    answer(frame(0x88, 0x46, "04" + text128 + "zz"));
    EXPECT_EQ(terminal.bank(4), text128);
}

TEST_F(TerminalTest, ADisplayTextClearsTheDisplayAndTheCursor)
{
    answer(frame(0x81, 0x35, "0105ABCDEFGHIJKLMNOPQRSTUVWXYZ\x80"));
    EXPECT_EQ(terminal.display().cursor(), 5);
    answer(frame(0x82, 0x34, "Hi\n\n\x80"));
    EXPECT_EQ(terminal.display().content(), "Hi" + std::string(38, ' '));
    EXPECT_EQ(terminal.display().cursor(), 0);
}

TEST_F(TerminalTest, ReadsAreAnsweredWithTheRequestsSequenceByte)
{
    answer(frame(0x81, 0x34, "LINE ONE\nLINE TWO\n\n\x80"));
    answer(frame(0x82, 0x35, "0107\x80"));
    answer(frame(0x83, 0x46, "42bank text"));
    struct Case {
        std::string request;
        std::string reply;
    } cases[] = {
        {frame(0xA1, 0x37), "\x02\xA1\x37LINE ONE            LINE TWO            07\x03"},
        {frame(0xA2, 0x47, "42"), "\x02\xA2\x47"
                                  "bank text\r\x03"},
        {frame(0xA3, 0x47, "41"), bytes({2, 0xA3, 0x47, 0x0D, 3})},
        {frame(0xA4, 0x48), bytes({2, 0xA4, 0x48, ' ', 3})},  // no key yet: a blank
        {frame(0xA5, 0x49), bytes({2, 0xA5, 0x49, 0x0D, 3})}, // no barcode yet
    };
    for (const auto &c : cases)
        EXPECT_THAT(answer(c.request), ElementsAre(c.reply)) << quote(c.request);

    terminal.press('5', now, out);
    ASSERT_TRUE(terminal.scan("5901234123457", now, out));
    EXPECT_THAT(answer(frame(0xB0, 0x48)), ElementsAre(bytes({2, 0xB0, 0x48, '5', 3})));
    EXPECT_THAT(answer(frame(0xB1, 0x49)), ElementsAre("\x02\xB1\x49"
                                                       "5901234123457\r\x03"));
}

TEST_F(TerminalTest, AnswersGoToWhoeverAsked)
{
    EXPECT_EQ(request(frame(0x81, 0x38), test::kOtherPc).size(), 1u); // checked in request()
}

TEST_F(TerminalTest, FramesThatDoNotReadGetNoAnswer)
{
    for (const std::string &f : {frame(0x81, 0x47, "123"), frame(0x81, 0x41, "7T\n"), frame(0x81, 0x50),
                                 bytes({2, 0x81, 3}), frame(0x81, 0x34)}) {
        EXPECT_TRUE(answer(f).empty()) << quote(f);
        ASSERT_EQ(out.notes.size(), 1u);
        EXPECT_THAT(out.notes[0].line, ::testing::AnyOf(HasSubstr("kind=bad"), HasSubstr("kind=unknown")));
    }
    EXPECT_EQ(terminal.fixed_text(7), nullptr);
}

TEST_F(TerminalTest, SeveralFramesInOneDatagramAreAllAnswered)
{
    EXPECT_THAT(answer(frame(0x81, 0x45, "0") + frame(0x82, 0x38)),
                ElementsAre(bytes({2, 0x81, 6, 3}), bytes({2, 0x82, 0x38, '0', 0x86}) + "VELQSIM 2.00\r\x03"));
}

TEST_F(TerminalTest, AFrameSplitOverTwoDatagramsIsAnsweredWhenComplete)
{
    EXPECT_TRUE(answer(bytes({'z', 2, 0x81, 0x45})).empty());
    EXPECT_THAT(lines(out.notes), ElementsAre("discarded 198.18.0.10 bytes=1"));
    EXPECT_THAT(answer(bytes({'0', 3})), ElementsAre(bytes({2, 0x81, 6, 3})));
    EXPECT_FALSE(terminal.backlight());
}

TEST_F(TerminalTest, ARepeatedRequestIsAnsweredAgainButNotAppliedAgain)
{
    std::string display_write = frame(0x81, 0x35, "0100AB\x85");
    EXPECT_THAT(answer(display_write), ElementsAre(bytes({2, 0x81, 6, 3})));
    EXPECT_EQ(terminal.sounds_played(), 1u);
    EXPECT_THAT(answer(display_write), ElementsAre(bytes({2, 0x81, 6, 3})));
    EXPECT_EQ(terminal.sounds_played(), 1u);
    EXPECT_THAT(out.notes[0].line, HasSubstr("repeat=1"));
    // The same request with the next sequence byte is a new one.
    answer(frame(0x82, 0x35, "0100AB\x85"));
    EXPECT_EQ(terminal.sounds_played(), 2u);
}

TEST_F(TerminalTest, ASilentTerminalNeitherAppliesNorAnswers)
{
    terminal.set_silent(true);
    EXPECT_TRUE(answer(frame(0x81, 0x45, "0")).empty());
    EXPECT_TRUE(answer(frame(0x82, 0x38)).empty());
    EXPECT_TRUE(terminal.backlight());
    EXPECT_THAT(out.notes[0].line, HasSubstr("ignored=silent"));
    terminal.set_silent(false);
    EXPECT_EQ(answer(frame(0x83, 0x38)).size(), 1u);
}

TEST_F(TerminalTest, OutputLines)
{
    answer(frame(0x81, 0x34, "HELLO\n\n\x83"));
    EXPECT_THAT(
        lines(out.notes),
        ElementsAre("rx 198.18.0.10 seq=81 cmd=34 kind=display-text text=\"HELLO\\x0A\\x0A\" sound=3",
                    "display 198.18.0.10 line1=\"HELLO               \" line2=\"                    \" cursor=0",
                    "sound 198.18.0.10 code=3", "tx 198.18.0.10 seq=81 cmd=06 kind=ack"));
    EXPECT_EQ(out.notes[0].type, NoteType::Received);
    EXPECT_EQ(out.notes[0].kind, "display-text");
    EXPECT_EQ(out.notes[1].type, NoteType::Display);
    EXPECT_EQ(out.notes[3].type, NoteType::Sent);
}

} // namespace
} // namespace velqsim
