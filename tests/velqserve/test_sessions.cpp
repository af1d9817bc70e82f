// The terminals' sessions driven by hand: a fake of the library (it records what is
// sent and can refuse at once, as the library does with error 10), a hand-set clock and
// a hand-run lookup queue.
#include "log.h"
#include "sessions.h"

#include <velquard.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqserve {
namespace {

using namespace std::chrono_literals;
using Time = Sessions::Time;

struct Sent {
    std::string address;
    TerminalRequest request;
};

class FakeLibrary : public TerminalApi {
public:
    void Send(const std::string &address, const TerminalRequest &request) override
    {
        sent.push_back({address, request});
        if (refuse_next) {
            refuse_next = false;
            sent.pop_back();
            sessions->Failed(address, VELQUARD_BUSY, now); // at once, inside the call
        }
    }
    std::vector<Sent> sent;
    Sessions *sessions = nullptr;
    bool refuse_next = false;
    Time now{};
};

TerminalRequest Text(std::uint8_t n)
{
    TerminalRequest r;
    r.kind = TerminalRequest::Kind::FixedText;
    r.number = n;
    r.text = "T" + std::to_string(n);
    return r;
}

class SessionsTest : public ::testing::Test {
protected:
    SessionsTest()
    {
        settings.idle = TerminalRequest::Display("IDLE", 0);
        Make();
        SetLogSink([this](LogLevel level, std::string_view line) {
            log.push_back(std::string(level == LogLevel::Error ? "E " : "I ") + std::string(line));
        });
    }
    ~SessionsTest() override { SetLogSink({}); }
    void Make()
    {
        sessions = std::make_unique<Sessions>(
            library, [this](ScanRequest r) { lookups.push_back(r); }, settings);
        library.sessions = sessions.get();
    }
    void At(std::chrono::milliseconds t) { library.now = now = Time{} + t; }
    // The lookup of the given scan finishes (found, with `text`).
    void Answer(const ScanRequest &scan, const std::string &text,
                ScanAnswer::Outcome outcome = ScanAnswer::Outcome::Found)
    {
        ScanAnswer a;
        a.terminal = scan.terminal;
        a.scan = scan.scan;
        a.text = text;
        a.sound = 1;
        a.outcome = outcome;
        a.error = "disk I/O error";
        sessions->Answer(a, now);
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const Sent &s : library.sent)
            out.push_back(s.address + " " + s.request.text);
        return out;
    }

    SessionSettings settings;
    FakeLibrary library;
    std::unique_ptr<Sessions> sessions;
    std::vector<ScanRequest> lookups;
    std::vector<std::string> log;
    Time now{};
};

TEST_F(SessionsTest, ScanIsLookedUpAnsweredAndThenIdle)
{
    sessions->Barcode("10.0.0.1", "5901234123457", now);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].code, "5901234123457");
    EXPECT_TRUE(library.sent.empty()) << "nothing is sent before the answer";

    Answer(lookups[0], "MILK");
    ASSERT_EQ(library.sent.size(), 1u);
    EXPECT_EQ(library.sent[0].request, TerminalRequest::Display("MILK", 1));
    EXPECT_FALSE(sessions->NextDeadline()) << "the idle time starts with the acknowledgement";

    At(100ms);
    sessions->Acknowledged("10.0.0.1", now);
    ASSERT_EQ(sessions->NextDeadline(), Time{} + 5100ms);
    At(5099ms);
    sessions->Tick(now);
    EXPECT_EQ(library.sent.size(), 1u);
    At(5100ms);
    sessions->Tick(now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("10.0.0.1 MILK", "10.0.0.1 IDLE"));
    EXPECT_THAT(log, ::testing::Contains("I terminal 10.0.0.1 first seen"));
}

TEST_F(SessionsTest, AScanBeforeTheIdleTimeMovesIt)
{
    sessions->Barcode("a", "1", now);
    Answer(lookups[0], "ONE");
    sessions->Acknowledged("a", now);
    At(3s);
    sessions->Barcode("a", "2", now);
    At(5s);
    sessions->Tick(now); // the first idle time has passed, but a scan came since
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    Answer(lookups[1], "TWO");
    sessions->Acknowledged("a", now);
    At(10s);
    sessions->Tick(now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a TWO", "a IDLE"));
}

TEST_F(SessionsTest, BusyTerminalGetsOnlyTheLatestAnswer)
{
    sessions->Barcode("a", "1", now);
    Answer(lookups[0], "ONE"); // sent; the channel is busy until its acknowledgement
    sessions->Barcode("a", "2", now);
    sessions->Barcode("a", "3", now);
    Answer(lookups[1], "TWO");   // older than the latest scan: dropped
    Answer(lookups[2], "THREE"); // waits for the channel
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    sessions->Acknowledged("a", now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a THREE"));
    EXPECT_EQ(sessions->counters().answers_dropped, 1u);
}

TEST_F(SessionsTest, AWaitingAnswerIsDroppedByANewScanAndATimeoutFreesTheChannel)
{
    sessions->Barcode("a", "1", now);
    Answer(lookups[0], "ONE");
    sessions->Barcode("a", "2", now);
    Answer(lookups[1], "TWO");        // waiting for the channel
    sessions->Barcode("a", "3", now); // TWO is stale now
    At(3s);
    sessions->Failed("a", VELQUARD_TIMEOUT, now); // ONE was never acknowledged
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    Answer(lookups[2], "THREE");
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a THREE"));
    EXPECT_THAT(log, ::testing::Contains(::testing::HasSubstr("terminal a does not acknowledge")));
}

TEST_F(SessionsTest, AnswersFinishingOutOfOrderShowTheLatestScan)
{
    sessions->Barcode("a", "1", now);
    sessions->Barcode("a", "2", now);
    Answer(lookups[1], "TWO");
    Answer(lookups[0], "ONE"); // a slower lookup of an earlier scan
    sessions->Acknowledged("a", now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a TWO"));
}

TEST_F(SessionsTest, BusyIsPerTerminal)
{
    sessions->Barcode("a", "1", now);
    sessions->Barcode("b", "1", now);
    Answer(lookups[0], "A1");
    sessions->Barcode("a", "2", now);
    Answer(lookups[1], "B1");
    Answer(lookups[2], "A2");
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a A1", "b B1"));
    sessions->Acknowledged("b", now); // b's acknowledgement does not free a
    EXPECT_EQ(library.sent.size(), 2u);
    sessions->Acknowledged("a", now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a A1", "b B1", "a A2"));
}

TEST_F(SessionsTest, FirstContactTextsOneAfterAnotherAfterTheAnswer)
{
    sessions->SetTexts({Text(0), Text(1), Text(2)});
    sessions->Barcode("a", "1", now);
    EXPECT_TRUE(library.sent.empty()) << "the scan's answer goes first";
    Answer(lookups[0], "ONE");
    sessions->Acknowledged("a", now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0"));
    sessions->Acknowledged("a", now);
    sessions->Acknowledged("a", now);
    sessions->Acknowledged("a", now);
    sessions->Acknowledged("a", now); // a stray acknowledgement changes nothing
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0", "a T1", "a T2"));
    EXPECT_EQ(sessions->counters().texts_sent, 3u);

    // A key (the connection test) is a first contact too: texts at once.
    sessions->Contact("b", now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0", "a T1", "a T2", "b T0"));
}

TEST_F(SessionsTest, AnAnswerOvertakesTheTextsStillToGo)
{
    sessions->SetTexts({Text(0), Text(1)});
    sessions->Contact("a", now);
    sessions->Barcode("a", "1", now);
    Answer(lookups[0], "ONE");
    sessions->Acknowledged("a", now); // T0 done
    sessions->Acknowledged("a", now); // ONE done
    sessions->Acknowledged("a", now); // T1 done
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a T0", "a ONE", "a T1"));
}

TEST_F(SessionsTest, ATextTimeoutStopsThePushUntilTheTerminalIsBack)
{
    sessions->SetTexts({Text(0), Text(1), Text(2)});
    sessions->Contact("a", now);
    sessions->Acknowledged("a", now);
    sessions->Failed("a", VELQUARD_TIMEOUT, now); // T1 lost
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a T0", "a T1"));
    sessions->Contact("a", now); // the terminal speaks again: all texts again
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a T0", "a T1", "a T0"));
    EXPECT_THAT(log, ::testing::Contains("I terminal a answers again"));
}

TEST_F(SessionsTest, PushGoesToEveryKnownTerminal)
{
    sessions->Contact("a", now);
    sessions->Contact("b", now);
    sessions->Barcode("b", "1", now);
    Answer(lookups[0], "B1"); // b is busy with its answer
    sessions->Push({Text(5), Text(6)}, now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("b B1", "a T5"));
    sessions->Acknowledged("b", now);
    sessions->Acknowledged("a", now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("b B1", "a T5", "b T5", "a T6"));
    sessions->Contact("c", now); // a new terminal gets the pushed texts
    EXPECT_EQ(library.sent.back().address + library.sent.back().request.text, "cT5");
}

TEST_F(SessionsTest, RefusedAtOnceIsTriedAgainLater)
{
    sessions->Barcode("a", "1", now);
    library.refuse_next = true;
    Answer(lookups[0], "ONE");
    EXPECT_TRUE(library.sent.empty());
    ASSERT_EQ(sessions->NextDeadline(), Time{} + 1s);
    At(999ms);
    sessions->Tick(now);
    EXPECT_TRUE(library.sent.empty());
    At(1s);
    sessions->Tick(now);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    EXPECT_EQ(sessions->counters().refusals, 1u);
}

TEST_F(SessionsTest, FailedLookupsShowAskStaffAndAreLoggedOnceAMinute)
{
    for (auto t : {0s, 10s, 30s, 61s, 62s}) {
        At(t);
        sessions->Barcode("a", "1", now);
        Answer(lookups.back(), "ASK STAFF", ScanAnswer::Outcome::Failed);
        sessions->Acknowledged("a", now);
    }
    EXPECT_EQ(library.sent.size(), 5u);
    EXPECT_EQ(library.sent.back().request.text, "ASK STAFF");
    std::vector<std::string> errors;
    for (const std::string &line : log)
        if (line.starts_with("E "))
            errors.push_back(line);
    EXPECT_THAT(errors, ::testing::ElementsAre(
                            "E price lookup failed: disk I/O error",
                            "E price lookup failed: disk I/O error (2 more failed lookups since the last report)"));
}

TEST(SessionsIdle, AdvertisementsOrNone)
{
    Config config;
    config.idle_screen = IdleScreen::Advertisements;
    SessionSettings ads = SettingsFrom(config);
    ASSERT_TRUE(ads.idle);
    EXPECT_EQ(ads.idle->kind, TerminalRequest::Kind::AdvertisementsOn);
    config.idle_screen = IdleScreen::None;
    EXPECT_FALSE(SettingsFrom(config).idle);
    config.idle_screen = IdleScreen::Lines;
    EXPECT_EQ(SettingsFrom(config).idle->text.size(), 40u);

    FakeLibrary library;
    std::vector<ScanRequest> lookups;
    Sessions sessions(
        library, [&](ScanRequest r) { lookups.push_back(r); }, SettingsFrom(config));
    library.sessions = &sessions;
    config.idle_after = 0s;
    Sessions never(
        library, [&](ScanRequest r) { lookups.push_back(r); }, SettingsFrom(config));
    never.Barcode("a", "1", Time{});
    ScanAnswer a;
    a.terminal = "a";
    a.scan = 1;
    never.Answer(a, Time{});
    never.Acknowledged("a", Time{});
    EXPECT_FALSE(never.NextDeadline()) << "idle_seconds = 0: no idle screen";
}

} // namespace
} // namespace velqserve
