// The frame trace (VELQUARD_TRACE=1): one line per frame, in velqsim's words, and
// nothing at all without the variable.
#include "support.h"
#include "trace.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace testy;
using velquard::trace::Describe;
using velquard::trace::Direction;

// Checks the text that Describe makes of raw bytes, then the same text as a started service writes
// it to stderr. The first two tests call Describe directly, on single frames and on a datagram
// with loose bytes around its frames. The fixture then runs a command and its answer over the fake
// platform and captures stderr. VELQUARD_TRACE belongs to the whole process, so these tests settle
// it before the service starts and the fixture unsets it afterwards.
TEST(Trace, OneLinePerFrameInVelqsimsWords)
{
    struct Case {
        Direction direction;
        const char *bytes;
        const char *line; // after "velquard: in|out 198.18.0.10 "
    };
    // Single parameter bytes travel with the top bit set and are traced without it: 83 gives
    // sound=3, FF gives code=127 and 8E gives flags=0E. A control byte, quote or backslash in a
    // text is written as \x and two hex digits. The closing 0D of a barcode, firmware or memory
    // reply is left out, while 0A in an outgoing text stays visible.
    const Case cases[] = {
        {Direction::Out, "02 81 06 03", "seq=81 cmd=06 kind=ack"},
        {Direction::Out, "02 81 38 03", "seq=81 cmd=38 kind=status-read"},
        {Direction::Out, "02 82 34 'HELLO' 0A 0A 83 03",
         "seq=82 cmd=34 kind=display-text text=\"HELLO\\x0A\\x0A\" sound=3"},
        {Direction::Out, "02 81 35 '0112' 'AB' 80 03",
         "seq=81 cmd=35 kind=display-write start=1 cursor=12 text=\"AB\" sound=0"},
        {Direction::Out, "02 81 41 32 'ABC' 0A 03", "seq=81 cmd=41 kind=fixed-text n=2 text=\"ABC\\x0A\""},
        {Direction::Out, "02 81 39 30 '05' 81 'T' 0A 03",
         "seq=81 cmd=39 kind=ad-text n=0 time=5 attr=1 text=\"T\\x0A\""},
        // An attribute of 0xB3 goes out as the digit "3": still two digits of time.
        {Direction::Out, "02 81 39 31 '12' '3' 'T' 0A 03",
         "seq=81 cmd=39 kind=ad-text n=1 time=12 attr=179 text=\"T\\x0A\""},
        {Direction::Dropped, "02 81 38 03", "seq=81 cmd=38 kind=status-read"},
        {Direction::Out, "02 81 46 '03' 'mem' 03", "seq=81 cmd=46 kind=memory-write bank=3 text=\"mem\""},
        {Direction::Out, "02 81 47 '42' 03", "seq=81 cmd=47 kind=memory-read bank=42"},
        {Direction::Out, "02 81 45 31 03", "seq=81 cmd=45 kind=backlight value=1"},
        {Direction::Out, "02 81 36 FF 03", "seq=81 cmd=36 kind=sound code=127"},
        {Direction::Out, "02 81 37 03", "seq=81 cmd=37 kind=display-read"},
        {Direction::In, "02 81 06 03", "seq=81 cmd=06 kind=ack"},
        {Direction::In, "02 11 31 '5901234123457' 0D 03", "seq=11 cmd=31 kind=barcode code=\"5901234123457\""},
        {Direction::In, "02 12 32 'X' 03", "seq=12 cmd=32 kind=key key=\"X\""},
        {Direction::In, "02 81 38 '0' 8E 'FW 1' 0D 03", "seq=81 cmd=38 kind=status digit=0 flags=0E firmware=\"FW 1\""},
        {Direction::In, "02 81 37 'AB' '12' 03", "seq=81 cmd=37 kind=display text=\"AB\" cursor=12"},
        {Direction::In, "02 81 47 'm\"\\' 0D 03", "seq=81 cmd=47 kind=memory text=\"m\\x22\\x5C\""},
        {Direction::In, "02 20 55 03", "seq=20 cmd=55 kind=other bytes=\"\\x02 U\\x03\""},
        {Direction::In, "'junk' 02 20 31", "kind=incomplete bytes=\"junk\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string prefix = c.direction == Direction::In    ? "velquard: in 198.18.0.10 "
                                   : c.direction == Direction::Out ? "velquard: out 198.18.0.10 "
                                                                   : "velquard: dropped 198.18.0.10 ";
        const std::string lines = Describe(c.direction, "198.18.0.10", Hex(c.bytes));
        // Compares the first line with its newline and ignores what follows, such as a line for
        // the unfinished 02 20 31 of the last case. With no newline at all, npos + 1 wraps to 0
        // and the empty string fails the comparison.
        EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), prefix + c.line + "\n");
    }
}

TEST(Trace, EveryFrameOfADatagramAndWhatIsLeftOver)
{
    // From left to right: 'x' lies before a start byte, two whole frames follow, and 02 13 has no
    // end byte, so four lines come out in the order of the bytes.
    EXPECT_EQ(Describe(Direction::In, "198.18.0.10", Hex("'x' 02 11 31 '1' 03 02 12 32 '5' 03 02 13")),
              "velquard: in 198.18.0.10 kind=incomplete bytes=\"x\"\n"
              "velquard: in 198.18.0.10 seq=11 cmd=31 kind=barcode code=\"1\"\n"
              "velquard: in 198.18.0.10 seq=12 cmd=32 kind=key key=\"5\"\n"
              "velquard: in 198.18.0.10 kind=incomplete bytes=\"\\x02\\x13\"\n");
    EXPECT_EQ(Describe(Direction::In, "a", ""), "");
    // A start and an end byte alone hold neither sequence nor command, so this is no frame.
    EXPECT_EQ(Describe(Direction::In, "a", Hex("02 03")), "velquard: in a kind=incomplete bytes=\"\\x02\\x03\"\n");
}

namespace {

class TraceOfTheService : public WithFakePlatform {
protected:
    void TearDown() override
    {
        ::unsetenv("VELQUARD_TRACE");
        WithFakePlatform::TearDown();
    }
    // What the service writes on stderr for one command and the terminal's answer.
    std::string Exchange()
    {
        ::testing::internal::CaptureStderr();
        // A plain if, since ASSERT macros need a function that returns void; after a failed start
        // the capture is still ended below.
        if (Start() == 1) {
            WpiszTekstNaWyswietlacz("198.18.0.10", "HI", 0);
            FakePlatform::latest->Inject("198.18.0.10", Hex("02 81 06 03"));
            ObsluzZdarzenia(0);
        }
        TerminalServiceStop();
        return ::testing::internal::GetCapturedStderr();
    }
};

} // namespace

TEST_F(TraceOfTheService, FramesInAndOutWithTheVariable)
{
    ::setenv("VELQUARD_TRACE", "1", 1);
    EXPECT_EQ(Exchange(), "velquard: out 198.18.0.10 seq=81 cmd=34 kind=display-text text=\"HI\\x0A\\x0A\" sound=0\n"
                          "velquard: in 198.18.0.10 seq=81 cmd=06 kind=ack\n");
}

// A send that the platform drops (to 0.0.0.0, this host itself) is traced as dropped.
TEST_F(TraceOfTheService, ASendToThisHostItselfIsTracedAsDropped)
{
    ::setenv("VELQUARD_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Start(), 1);
    for (const char *address : {"0.0.0.0", "0", "198.18.0.10"})
        OdczytajStatus(address);
    TerminalServiceStop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "velquard: dropped 0.0.0.0 seq=81 cmd=38 kind=status-read\n"
                                                        "velquard: out 198.18.0.10 seq=81 cmd=38 kind=status-read\n");
}

TEST_F(TraceOfTheService, NothingWithoutIt)
{
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile. Unset, "0" and empty all mean no trace.
    for (const char *value : {static_cast<const char *>(nullptr), "0", ""}) {
        SCOPED_TRACE(value ? value : "unset");
        if (value)
            ::setenv("VELQUARD_TRACE", value, 1);
        else
            ::unsetenv("VELQUARD_TRACE");
        EXPECT_EQ(Exchange(), "");
    }
}
