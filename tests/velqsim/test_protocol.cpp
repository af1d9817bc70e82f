#include "bytes.h"
#include "helpers.h"
#include "protocol.h"
#include "request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::Bytes;
using test::Frame;
using ::testing::ElementsAre;

TEST(Builders, FramesAsTheTerminalSendsThem)
{
    // The rows give each frame byte by byte, and what names the row when one fails.
    struct Case {
        const char *what;
        // The flags go out with bit 7 set: 0x0E becomes 0x8E, and 0xBF, which has it already,
        // stays as it is. So no combination of flags can look like the 0x03 that ends a frame. The
        // cursor follows the 40 display characters as two digits, with 0 written as 00. Texts of
        // free length end with a CR even when they are empty, while a key is a single byte and has
        // none.
        std::string built;
        std::string expected;
    } cases[] = {
        {"ack", BuildAck(0x81), Bytes({2, 0x81, 6, 3})},
        {"status: digit, flags with bit 7, firmware, CR", BuildStatusReply(0x82, 0, 0x0E, "FW"),
         Bytes({2, 0x82, 0x38, '0', 0x8E, 'F', 'W', 0x0D, 3})},
        {"status flags already marked stay so", BuildStatusReply(0x82, 3, 0xBF, ""),
         Bytes({2, 0x82, 0x38, '3', 0xBF, 0x0D, 3})},
        {"memory", BuildMemoryReply(0x90, "ab"), Bytes({2, 0x90, 0x47, 'a', 'b', 0x0D, 3})},
        {"empty memory", BuildMemoryReply(0x90, ""), Bytes({2, 0x90, 0x47, 0x0D, 3})},
        {"display with cursor 12", BuildDisplayReply(0x83, std::string(40, 'x'), 12),
         "\x02\x83\x37" + std::string(40, 'x') + "12\x03"},
        {"display with cursor 0", BuildDisplayReply(0x83, std::string(40, ' '), 0),
         "\x02\x83\x37" + std::string(40, ' ') + "00\x03"},
        {"last key", BuildLastKeyReply(0xA0, '5'), Bytes({2, 0xA0, 0x48, '5', 3})},
        {"last barcode", BuildLastBarcodeReply(0xA1, "590"), Bytes({2, 0xA1, 0x49, '5', '9', '0', 0x0D, 3})},
        {"barcode event", BuildBarcodeEvent(0x20, "12"), Bytes({2, 0x20, 0x31, '1', '2', 0x0D, 3})},
        {"key event", BuildKeyEvent(0x21, 'X'), Bytes({2, 0x21, 0x32, 'X', 3})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.built, c.expected) << c.what;
}

TEST(FrameCutter, CutsFramesOutOfAStream)
{
    struct Case {
        const char *what;
        std::vector<std::string> chunks;
        std::vector<std::string> frames;
        // Bytes thrown away because no frame had begun. In the second row these are 'j' and a
        // stray 0x03, so 2.
        std::size_t discarded;
        // Bytes still held at the end: a frame without its 0x03 is neither returned nor counted as
        // discarded, but waits for the next datagram.
        std::size_t left;
    } cases[] = {
        {"one frame", {Bytes({2, 0x81, 0x38, 3})}, {Bytes({2, 0x81, 0x38, 3})}, 0, 0},
        {"bytes before 0x02 are dropped", {Bytes({'j', 3, 2, 0x81, 0x38, 3})}, {Bytes({2, 0x81, 0x38, 3})}, 2, 0},
        {"two frames in one datagram both come out",
         {Bytes({2, 0x81, 0x38, 3, 2, 0x82, 0x37, 3})},
         {Bytes({2, 0x81, 0x38, 3}), Bytes({2, 0x82, 0x37, 3})},
         0,
         0},
        {"a frame split over two datagrams", {Bytes({2, 0x81}), Bytes({0x38, 3})}, {Bytes({2, 0x81, 0x38, 3})}, 0, 0},
        {"a second 0x02 inside is payload",
         {Bytes({2, 0x81, 0x41, 2, 'A', 3})},
         {Bytes({2, 0x81, 0x41, 2, 'A', 3})},
         0,
         0},
        {"a partial frame waits", {Bytes({2, 0x81, 0x34, 'A'})}, {}, 0, 4},
        {"nothing but junk", {Bytes({'a', 'b', 3})}, {}, 3, 0},
    };
    for (const auto &c : cases) {
        FrameCutter cutter;
        std::vector<std::string> got;
        for (const auto &chunk : c.chunks) {
            cutter.Append(chunk);
            // The cutter is emptied after each chunk, because one chunk may complete two frames or
            // none. Next returns nothing once no whole frame is left.
            while (auto f = cutter.Next())
                got.push_back(*f);
        }
        EXPECT_EQ(got, c.frames) << c.what;
        EXPECT_EQ(cutter.TakeDiscarded(), c.discarded) << c.what;
        EXPECT_EQ(cutter.Pending(), c.left) << c.what;
    }
}

TEST(FrameCutter, ThrowsAwayAPartialFrameThatNeverEnds)
{
    FrameCutter cutter;
    // The start byte and kLimit + 10 letters make kLimit + 11 bytes. All of them are dropped and
    // counted, the 0x02 included, so a sender that never ends its frame cannot make the buffer
    // grow without limit.
    cutter.Append("\x02" + std::string(FrameCutter::kLimit + 10, 'A'));
    EXPECT_FALSE(cutter.Next());
    EXPECT_EQ(cutter.Pending(), 0u);
    EXPECT_EQ(cutter.TakeDiscarded(), FrameCutter::kLimit + 11);
    // The buffer works again afterwards.
    cutter.Append(Bytes({2, 0x81, 0x38, 3}));
    EXPECT_TRUE(cutter.Next());
}

// The requests exactly as the library builds them, decoded.
TEST(DecodeRequest, EveryRequestKind)
{
    // Numbers come as decimal digits of fixed width: "0112AB" is start 01, cursor 12 and then the
    // text. The sound is the last byte and is taken relative to 0x80, so 0x85 gives 5 and 0x00
    // wraps round to 128. That zero byte needs std::string(1, '\0'), as a plain literal would end
    // before it. An acknowledgement is recognised whatever payload it carries.
    struct Case {
        std::string frame;
        std::string described;
    } cases[] = {
        {Frame(0x81, 0x38), "seq=81 cmd=38 kind=status-read"},
        {Frame(0x81, 0x45, "1"), "seq=81 cmd=45 kind=backlight value=1"},
        {Frame(0x81, 0x43, "0"), "seq=81 cmd=43 kind=scanner-handling value=0"},
        {Frame(0x81, 0x44, "1"), "seq=81 cmd=44 kind=scanner-power value=1"},
        {Frame(0x81, 0x42, "1"), "seq=81 cmd=42 kind=ads-on value=1"},
        {Frame(0x81, 0x36, "\x85"), "seq=81 cmd=36 kind=sound code=5"},
        {Frame(0x81, 0x36, std::string(1, '\0')), "seq=81 cmd=36 kind=sound code=128"},
        {Frame(0x81, 0x47, "07"), "seq=81 cmd=47 kind=memory-read bank=7"},
        {Frame(0x81, 0x41, "2ABC\n"), "seq=81 cmd=41 kind=fixed-text n=2 text=\"ABC\\x0A\""},
        {Frame(0x81, 0x34, "HELLO\n\n\x83"), "seq=81 cmd=34 kind=display-text text=\"HELLO\\x0A\\x0A\" sound=3"},
        {Frame(0x81, 0x34, "\n\n\n\x80"), "seq=81 cmd=34 kind=display-text text=\"\\x0A\\x0A\\x0A\" sound=0"},
        {Frame(0x81, 0x35, "0112AB\x80"), "seq=81 cmd=35 kind=display-write start=1 cursor=12 text=\"AB\" sound=0"},
        {Frame(0x81, 0x35, "0000\x81"), "seq=81 cmd=35 kind=display-write start=0 cursor=0 text=\"\" sound=1"},
        {Frame(0x81, 0x39, "005\x81T\n"), "seq=81 cmd=39 kind=ad-text n=0 time=5 attr=1 text=\"T\\x0A\""},
        {Frame(0x81, 0x39, "000\x80\n\n"), "seq=81 cmd=39 kind=ad-text n=0 time=0 attr=0 text=\"\\x0A\\x0A\""},
        {Frame(0x81, 0x46, "03xyz"), "seq=81 cmd=46 kind=memory-write bank=3 text=\"xyz\""},
        {Frame(0x81, 0x37), "seq=81 cmd=37 kind=display-read"},
        {Frame(0x81, 0x48), "seq=81 cmd=48 kind=last-key-read"},
        {Frame(0x81, 0x49), "seq=81 cmd=49 kind=last-barcode-read"},
        {Frame(0x21, 0x06), "seq=21 cmd=06 kind=ack"},
        {Frame(0x21, 0x06, "xx"), "seq=21 cmd=06 kind=ack"},
        {Frame(0x81, 0x50, "q"), "seq=81 cmd=50 kind=unknown payload=\"q\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DescribeRequest(DecodeRequest(c.frame)), c.described) << Quote(c.frame);
}

TEST(DecodeRequest, FramesThatDoNotReadAreBad)
{
    // Some of these fail by shape and some by value. "7" has too few digits for a bank, while
    // "123" is read as a number and found too large. ':' is the character after '9', so it counts
    // as 10 and the range check catches it.
    struct Case {
        std::string frame;
        const char *problem;
    } cases[] = {
        {Bytes({2, 3}), "no command byte"},
        {Bytes({2, 0x81, 3}), "no command byte"},
        {Frame(0x81, 0x47, "123"), "bank 123 is not 0..99"},
        {Frame(0x81, 0x47, "7"), "bank number is not two digits"},
        {Frame(0x81, 0x47, "a1"), "bank number is not two digits"},
        {Frame(0x81, 0x46, "x1abc"), "bank number is not two digits"},
        {Frame(0x81, 0x41, "7T\n"), "fixed text number 7 is not 0..3"},
        {Frame(0x81, 0x41), "no text number"},
        {Frame(0x81, 0x39, ":05\x80T\n"), "advertisement number 10 is not 0..9"},
        {Frame(0x81, 0x39, "0x5\x80T\n"), "display time is not two digits"},
        {Frame(0x81, 0x39, "00"), "advertisement fields missing"},
        {Frame(0x81, 0x34), "no sound byte"},
        {Frame(0x81, 0x35, "01A\x80"), "display write fields missing"},
        {Frame(0x81, 0x35, "0a12AB\x80"), "start position is not two digits"},
        {Frame(0x81, 0x45), "no setting byte"},
        {Frame(0x81, 0x36), "no sound byte"},
    };
    for (const auto &c : cases) {
        // A frame that can't be read still gives a Request, of kind Bad and with the reason in
        // problem, so the caller can report it.
        Request r = DecodeRequest(c.frame);
        EXPECT_EQ(r.kind, RequestKind::Bad) << Quote(c.frame);
        EXPECT_EQ(r.problem, c.problem) << Quote(c.frame);
    }
}

TEST(DescribeTerminalFrame, RepliesAndEvents)
{
    // The description takes bit 7 off again: the byte on the wire is 0x8E, and the line says 0E.
    EXPECT_EQ(DescribeTerminalFrame(BuildStatusReply(0x81, 0, 0x0E, "FW 1")),
              "seq=81 cmd=38 kind=status digit=0 flags=0E firmware=\"FW 1\"");
    // The cursor is sent as "07" but printed as a plain number, 7.
    EXPECT_EQ(DescribeTerminalFrame(BuildDisplayReply(0x82, std::string(40, 'a'), 7)),
              "seq=82 cmd=37 kind=display text=\"" + std::string(40, 'a') + "\" cursor=7");
    // Quote marks and backslashes inside a text are written as hex codes, so the closing quote
    // mark is the only bare one after the opening.
    EXPECT_EQ(DescribeTerminalFrame(BuildBarcodeEvent(0x20, "A\"\\")),
              "seq=20 cmd=31 kind=barcode code=\"A\\x22\\x5C\"");
    EXPECT_EQ(DescribeTerminalFrame(BuildKeyEvent(0x21, 'f')), "seq=21 cmd=32 kind=key key=\"f\"");
    EXPECT_EQ(DescribeTerminalFrame(BuildAck(0x81)), "seq=81 cmd=06 kind=ack");
}

TEST(Bytes, QuoteAndUnquote)
{
    EXPECT_EQ(Quote(Bytes({'a', 0, 0x0A, 0xFF, '"', '\\', 0x7F, ' '})), "\"a\\x00\\x0A\\xFF\\x22\\x5C\\x7F \"");
    // Text may come bare or in quote marks, and the marks keep blanks at the end. Nothing is
    // returned for a broken escape, a mark left open or a bare mark in the middle. In the last row
    // the final mark is escaped, so it doesn't close the text.
    struct Case {
        const char *input;
        std::optional<std::string> result;
    } cases[] = {
        {"plain text", "plain text"},
        {"\"quoted  \"", "quoted  "},
        {"\"\"", ""},
        {"\"a\\x0Ab\"", "a\nb"},
        {"a\\x41\\n\\\\\\\"", "aA\n\\\""},
        {"\"\\xA5\\x86\"", Bytes({0xA5, 0x86})},
        {"\"open", std::nullopt},
        {"\"a\"b\"", std::nullopt},
        {"\\x4", std::nullopt},
        {"\\xZZ", std::nullopt},
        {"\\q", std::nullopt},
        {"end\\", std::nullopt},
        {"\"end\\\"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Unquote(c.input), c.result) << c.input;
    // What quote writes, unquote reads back.
    std::string all;
    // The counter is an int because a byte could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    // The round trip covers every byte value, including zero, CR and the two characters that
    // quoting treats specially.
    EXPECT_EQ(Unquote(Quote(all)), all);
}

// --utf8's lines: the display's code page 852 bytes as their characters, nothing else.
TEST(DisplayTextsInUtf8, OnlyTheBytesOfCodePage852Change)
{
    struct Case {
        std::string line, utf8;
    } cases[] = {
        {"display 198.18.0.1 line1=\"Mas\\x88o\" line2=\"z\\x88\"",
         "display 198.18.0.1 line1=\"Mas\u0142o\" line2=\"z\u0142\""},
        {Quote("\xA5\xA4\x86\x8F\xA9\xA8\x9D\x8D\x82"), "\"\u0105\u0104\u0107\u0106\u0119\u0118\u0141\u0179\u00E9\""},
        {Quote("a\"b\\c\nd\x7F"), "\"a\\x22b\\x5Cc\\x0Ad\\x7F\""}, // control bytes, quote, backslash
        {Quote("\\x88"), "\"\\x5Cx88\""},                          // a backslash and x88: no escape
        {"text=\\x8", "text=\\x8"},
        {"\\xG8 \\x", "\\xG8 \\x"}, // not an escape
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayTextsInUtf8(c.line), c.utf8) << c.line;
}

} // namespace
} // namespace velqsim
