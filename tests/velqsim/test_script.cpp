// The headless commands: parsing, and a runner driven by a hand-made clock.
#include "helpers.h"
#include "script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqsim {
namespace {

using test::Bytes;
using test::Frame;
using test::kPc;
using test::kTerminal;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ParseCommand, GoodLines)
{
    std::string error;
    // name holds what is looked at and value what is expected there. For a state the name is two
    // words, "state backlight". Numbers go into fields of their own, so "fault drop-in 25" leaves
    // value empty. Quote marks keep the blanks at the end of a text.
    struct Case {
        const char *line;
        CommandType type;
        std::string name;
        std::string value;
    } cases[] = {
        {"scan 5901234123457", CommandType::Scan, "", "5901234123457"},
        {"scan \"with blanks  \"", CommandType::Scan, "", "with blanks  "},
        {"scan a\\x0Db", CommandType::Scan, "", "a\rb"},
        {"key f", CommandType::Key, "", "f"},
        {"key \\x58", CommandType::Key, "", "X"},
        {"key \" \"", CommandType::Key, "", " "},
        {"expect line1 HELLO", CommandType::Expect, "line1", "HELLO"},
        {"expect line2 \"KEY:  5\"", CommandType::Expect, "line2", "KEY:  5"},
        {"expect display \"\\xA5\"", CommandType::Expect, "display", Bytes({0xA5})},
        {"expect request display-text", CommandType::Expect, "request", "display-text"},
        {"expect event gave-up", CommandType::Expect, "event", "gave-up"},
        {"expect state backlight 0", CommandType::Expect, "state backlight", "0"},
        {"expect state bank.3 \"\"", CommandType::Expect, "state bank.3", ""},
        {"expect cursor 12", CommandType::Expect, "cursor", "12"},
        {"fault drop-in 25", CommandType::Fault, "drop-in", ""},
        {"flag battery on", CommandType::Flag, "battery", ""},
        {"mark step two", CommandType::Mark, "", "step two"},
        {"  quit  ", CommandType::Quit, "", ""},
    };
    for (const auto &c : cases) {
        auto command = ParseCommand(c.line, error);
        // This must stop the test, because the lines below read through command.
        ASSERT_TRUE(command) << c.line << ": " << error;
        EXPECT_EQ(command->type, c.type) << c.line;
        EXPECT_EQ(command->name, c.name) << c.line;
        EXPECT_EQ(command->value, c.value) << c.line;
    }
    auto delay = ParseCommand("fault delay 10-40", error);
    ASSERT_TRUE(delay);
    // A delay fills both limits, where the other faults have a single share.
    EXPECT_EQ(delay->ms, 10);
    EXPECT_EQ(delay->msMax, 40);
    // The percent sign may be written or left out; 12.5 becomes the share 0.125.
    EXPECT_DOUBLE_EQ(ParseCommand("fault split 12.5%", error)->share, 0.125);
    EXPECT_EQ(ParseCommand("terminal 198.18.0.11", error)->address, kTerminal + 1);
    // The CR at the end is what a line from a file with CR LF endings still carries, and it must
    // not spoil the number.
    EXPECT_EQ(ParseCommand("wait 250\r", error)->ms, 250);
}

TEST(ParseCommand, BlankLinesCommentsAndErrors)
{
    std::string error;
    // No command with an empty error means there was nothing to do; no command with a message
    // means the line is wrong. A caller has to look at both.
    EXPECT_FALSE(ParseCommand("", error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(ParseCommand("   # a comment", error));
    EXPECT_TRUE(error.empty());
    for (const char *bad :
         {"jump", "key", "key ab", "wait soon", "wait -1", "terminal 198.18.0", "expect", "expect line3 x",
          "expect event maybe", "expect state backlight", "silent maybe", "fault drop-in 101", "fault delay 40-10",
          "fault gremlins 5", "flag damaged", "scan \"open", "scan", "expect line1", "expect line1 \"a\"b\""}) {
        EXPECT_FALSE(ParseCommand(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The tests here feed a script to a runner and call Step with made-up times. There are two
// terminals, so that it shows which commands act on the current one and which on all, and an
// expect gives up after 1000 ms unless the script says otherwise.
class RunnerTest : public ::testing::Test {
protected:
    RunnerTest() : sim_(Config()), runner_(sim_, 1000) {}
    static SimulatorConfig Config()
    {
        SimulatorConfig c;
        c.terminals = {kTerminal, kTerminal + 1};
        return c;
    }
    // Feeds lines and steps at time `t`, passing the simulator's notes on as the front end does.
    std::vector<std::string> Step(Millis t)
    {
        // The simulator is brought up to t first, and its notes go to the runner before the script
        // moves on, so an expect can already match what arrived before this step. These earlier
        // notes are not returned.
        sim_.Advance(t);
        sim_.TakeDue(t);
        runner_.Observe(sim_.TakeNotes());
        std::vector<std::string> out;
        runner_.Step(t, out);
        auto notes = sim_.TakeNotes();
        // What the commands themselves caused is shown to the runner too, for later expects, and
        // is returned after the runner's own lines.
        runner_.Observe(notes);
        for (auto &n : notes)
            out.push_back(n.line);
        return out;
    }
    void Lines(std::initializer_list<const char *> ls)
    {
        for (const char *l : ls)
            runner_.AddLine(l);
    }
    // sim_ must stay above runner_, whose constructor is handed it: members are built in this
    // order and destroyed in reverse.
    Simulator sim_;
    ScriptRunner runner_;
};

TEST_F(RunnerTest, ScanAndKeyActOnTheCurrentTerminal)
{
    // The script starts on the first terminal, so the scan goes out from .10 and the key from .11.
    // Both carry seq=20, as each terminal numbers its own events.
    Lines({"scan 123", "terminal 198.18.0.11", "key 7"});
    auto out = Step(0);
    EXPECT_THAT(out, Contains("tx 198.18.0.10 seq=20 cmd=31 kind=barcode code=\"123\" try=1"));
    EXPECT_THAT(out, Contains("tx 198.18.0.11 seq=20 cmd=32 kind=key key=\"7\" try=1"));
    EXPECT_TRUE(runner_.Idle());
}

TEST_F(RunnerTest, ExpectWaitsForTheDisplayAndTimesOut)
{
    Lines({"expect line1 HELLO", "mark after"});
    // The open expect holds back the mark behind it; its deadline is the first step at 0 plus
    // 1000.
    EXPECT_TRUE(Step(0).empty());
    EXPECT_FALSE(runner_.Idle());
    EXPECT_EQ(runner_.Deadline(), 1000);
    sim_.Receive(kTerminal, kPc, Frame(0x81, 0x34, "HELLO\n\n\x80"), 400);
    auto out = Step(400);
    EXPECT_THAT(out, ElementsAre("expect-ok \"expect line1 HELLO\"", "mark after"));
    EXPECT_EQ(runner_.Failures(), 0);

    Lines({"expect line2 WORLD", "quit"});
    EXPECT_TRUE(Step(500).empty());
    // This expect began at 500, so it fails at 1500. A failed expect is counted and the script
    // goes on, here to quit. got shows the line as it is, 20 blanks.
    out = Step(1500);
    EXPECT_THAT(out, ElementsAre("expect-fail \"expect line2 WORLD\" got=\"                    \""));
    EXPECT_EQ(runner_.Failures(), 1);
    EXPECT_TRUE(runner_.Quit());
}

TEST_F(RunnerTest, ExpectRequestUsesUpWhatItMatched)
{
    sim_.Receive(kTerminal, kPc, Frame(0x81, 0x45, "0"), 0);
    sim_.Receive(kTerminal, kPc, Frame(0x82, 0x38), 0);
    sim_.Receive(kTerminal + 1, kPc, Frame(0x83, 0x38), 0);
    // With a timeout of 0 an expect must match what has been observed already or fail at once, so
    // all three are settled in one step.
    Lines({"timeout 0", "expect request status-read", "expect request backlight", "expect request status-read"});
    auto out = Step(0);
    EXPECT_THAT(out, ElementsAre("expect-ok \"expect request status-read\"",
                                 "expect-fail \"expect request backlight\" got=\"none\"",
                                 "expect-fail \"expect request status-read\" got=\"none\""))
        << "the backlight request came before the status request and was used up with it; "
           "the other terminal's status request does not count";
    EXPECT_EQ(runner_.Failures(), 2);
}

TEST_F(RunnerTest, ExpectEventAndState)
{
    Lines({"scan 9", "expect event acked", "expect state last-barcode 9", "expect state backlight 1",
           "expect state bank.5 \"\"", "expect state nonsense 1"});
    EXPECT_THAT(Step(0), Contains(HasSubstr("kind=barcode")));
    // Acknowledges the scan by its sequence byte 0x20, which is what "expect event acked" has been
    // waiting for.
    sim_.Receive(kTerminal, kPc, Bytes({2, 0x20, 6, 3}), 10);
    auto out = Step(10);
    EXPECT_THAT(out, Contains("expect-ok \"expect event acked\""));
    EXPECT_THAT(out, Contains("expect-ok \"expect state last-barcode 9\""));
    // The line is quoted in the answer, so its own quote marks appear as \x22. A bank that was not
    // written reads as empty text.
    EXPECT_THAT(out, Contains("expect-ok \"expect state bank.5 \\x22\\x22\""));
    // A wrong state name passes the parser. The expect then waits out its time, from 10 to 1010,
    // and fails in this step with the reason in place of a value.
    out = Step(2000);
    EXPECT_THAT(out, Contains("expect-fail \"expect state nonsense 1\" got=\"unknown state name\""));
}

TEST_F(RunnerTest, WaitLetsTimePass)
{
    Lines({"wait 300", "mark done"});
    // The wait starts at the first step, at 0, not when the line was added, and holds back the
    // mark until 300.
    EXPECT_TRUE(Step(0).empty());
    EXPECT_EQ(runner_.Deadline(), 300);
    EXPECT_TRUE(Step(299).empty());
    EXPECT_THAT(Step(300), ElementsAre("mark done"));
}

TEST_F(RunnerTest, FaultsFlagsAndSilence)
{
    // Faults belong to the simulator as a whole and silence reaches both terminals, but a flag is
    // set on the current terminal only. Hence the damaged display shows on .10 and not on .11,
    // which becomes current afterwards.
    Lines({"fault drop-out 100", "fault delay 5-9", "silent on", "flag damaged on", "terminal 198.18.0.11", "show"});
    auto out = Step(0);
    EXPECT_DOUBLE_EQ(sim_.Faults().dropOut, 1.0);
    EXPECT_EQ(sim_.Faults().delayMin, 5);
    EXPECT_EQ(sim_.Faults().delayMax, 9);
    EXPECT_TRUE(sim_.Find(kTerminal)->Silent());
    EXPECT_TRUE(sim_.Find(kTerminal + 1)->Silent());
    EXPECT_EQ(sim_.Find(kTerminal)->StatusFlags() & flag::kDisplayDamaged, flag::kDisplayDamaged);
    EXPECT_EQ(sim_.Find(kTerminal + 1)->StatusFlags() & flag::kDisplayDamaged, 0);
    // The setting commands print nothing, and for a terminal with nothing stored, show gives the
    // state line alone.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_THAT(out[0], HasSubstr("state 198.18.0.11 line1=\"                    \""));
    EXPECT_THAT(out[0], HasSubstr(" silent=1 flags=0E "));
}

TEST_F(RunnerTest, BadLinesAndUnknownTerminalsCountAsFailures)
{
    // A bad line is reported and skipped, and the script goes on. The refused terminal command
    // leaves the current terminal as it was, so the scan still goes out from .10. Each of the two
    // errors counts as a failure.
    Lines({"frobnicate", "terminal 10.0.0.1", "scan ok"});
    auto out = Step(0);
    EXPECT_THAT(out, Contains("error \"unknown command 'frobnicate'\" line=\"frobnicate\""));
    EXPECT_THAT(out, Contains("error \"not a simulated terminal\" line=\"terminal 10.0.0.1\""));
    EXPECT_THAT(out, Contains(HasSubstr("tx 198.18.0.10")));
    EXPECT_EQ(runner_.Failures(), 2);
}

TEST(StateLines, ShowTheStoredTexts)
{
    SimulatorConfig c;
    c.terminals = {kTerminal};
    Simulator sim(c);
    sim.Receive(kTerminal, kPc, Frame(0x81, 0x41, "1FIX\n"), 0);
    // Advertisement 9 for 10 seconds with attribute 2. The text stands in a literal of its own
    // because A and D would otherwise be taken as further digits of \x82.
    sim.Receive(kTerminal, kPc,
                Frame(0x82, 0x39,
                      "910\x82"
                      "AD\n"),
                0);
    sim.Receive(kTerminal, kPc, Frame(0x83, 0x46, "99mem"), 0);
    auto lines = DescribeState(*sim.Find(kTerminal));
    // The state line comes first, then a line for each stored text, here one of each kind. The
    // newline that ended a text in the request is not part of it.
    EXPECT_THAT(lines, ElementsAre(HasSubstr("state 198.18.0.10 "), "fixed 198.18.0.10 n=1 text=\"FIX\"",
                                   "ad-text 198.18.0.10 n=9 time=10 attr=2 text=\"AD\"",
                                   "bank 198.18.0.10 n=99 text=\"mem\""));
    EXPECT_EQ(StateValue(*sim.Find(kTerminal), "fixed.1"), "FIX");
    EXPECT_EQ(StateValue(*sim.Find(kTerminal), "ad.9"), "AD");
    EXPECT_EQ(StateValue(*sim.Find(kTerminal), "bank.99"), "mem");
    // Banks end at 99, so 100 is not a name at all and gives no value, unlike an unused bank,
    // which gives empty text.
    EXPECT_EQ(StateValue(*sim.Find(kTerminal), "bank.100"), std::nullopt);
}

} // namespace
} // namespace velqsim
