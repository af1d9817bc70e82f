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

// The address is kept beside the request so that one list shows the order of sends across all
// terminals, as BusyIsPerTerminal needs for "a A1", "b B1", "a A2".
struct Sent {
    std::string address;
    TerminalRequest request;
};

// Nothing is acknowledged by itself here. A request that was accepted stays under way until the
// test calls Acknowledged, StatusReply or Failed on the sessions, so each test decides when a
// terminal's channel becomes free.
class FakeLibrary : public TerminalApi {
public:
    void Send(const std::string &address, const TerminalRequest &request) override
    {
        sent.push_back({address, request});
        if (refuseNext) {
            // The flag is cleared and the entry removed before Failed is called, because Failed
            // runs session code inside this Send. If that code sent again, a flag still set would
            // refuse the nested request too, and a later pop_back would remove the wrong entry.
            refuseNext = false;
            sent.pop_back();
            sessions->Failed(address, VELQUARD_BUSY, now); // at once, inside the call
        }
    }
    std::vector<Sent> sent;
    // Set in Make() once the sessions exist, since their constructor already needs the library.
    // Not owned, and read only on a refusal, so it must be set before refuseNext is used.
    Sessions *sessions = nullptr;
    bool refuseNext = false;
    // Send is given no time, so a refusal takes it from here. At() keeps it equal to the fixture's
    // now_.
    Time now{};
};

// The number and the text carry the same n, so "a T1" in Texts() identifies the request with
// number 1.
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
    // The idle request has to be in settings_ before Make() hands them to the constructor. The
    // idle time is left at its default, which the tests below take to be 5 s.
    SessionsTest()
    {
        settings_.idle = TerminalRequest::Display("IDLE", 0);
        Make();
        // Levels other than Error are marked "I ", so a test can pick out the errors by the prefix
        // "E ".
        SetLogSink([this](LogLevel level, std::string_view line) {
            log_.push_back(std::string(level == LogLevel::Error ? "E " : "I ") + std::string(line));
        });
    }
    // The sink holds a pointer to this fixture, so it is replaced before the members go. A line
    // logged later would otherwise be written to a destroyed log_.
    ~SessionsTest() override { SetLogSink({}); }
    void Make()
    {
        // The lookup callback only queues the scan and reports it as taken. No answer comes until
        // the test calls Answer, so a test can finish lookups late or in another order than the
        // scans.
        sessions_ = std::make_unique<Sessions>(
            library_,
            [this](ScanRequest r) {
                lookups_.push_back(r);
                return true;
            },
            settings_);
        library_.sessions = sessions_.get();
    }
    // Sets an absolute time counted from the zero of the clock and does not add to the current
    // one: At(3s) then At(5s) ends at 5 s. Both clocks move together, so a refusal inside Send
    // sees the same time as the test.
    void At(std::chrono::milliseconds t) { library_.now = now_ = Time{} + t; }
    // The lookup of the given scan finishes (found, with `text`).
    void Answer(const ScanRequest &scan, const std::string &text,
                ScanAnswer::Outcome outcome = ScanAnswer::Outcome::Found)
    {
        // Terminal and scan number are copied from the queued lookup, because they are what ties
        // an answer to its scan. The error text is filled in for each outcome, but only the test
        // of failed lookups expects to see it in the log.
        ScanAnswer a;
        a.terminal = scan.terminal;
        a.scan = scan.scan;
        a.text = text;
        a.sound = 1;
        a.outcome = outcome;
        a.error = "disk I/O error";
        sessions_->Answer(a, now_);
    }
    // An address proves to be a terminal: it answers the status request that its first
    // datagram (not a scan) brings.
    void Prove(const std::string &address)
    {
        // The status request sent here has an empty text and stays in the list, so Texts() shows
        // it as "a " ahead of whatever the reply releases.
        sessions_->Contact(address, now_);
        ASSERT_TRUE(sessions_->StatusReply(address, now_));
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const Sent &s : library_.sent)
            out.push_back(s.address + " " + s.request.text);
        return out;
    }

    SessionSettings settings_;
    FakeLibrary library_;
    // Declared after library_, to which it keeps a reference, so that it is destroyed first.
    std::unique_ptr<Sessions> sessions_;
    std::vector<ScanRequest> lookups_;
    std::vector<std::string> log_;
    Time now_{};
};

TEST_F(SessionsTest, ScanIsLookedUpAnsweredAndThenIdle)
{
    sessions_->Barcode("10.0.0.1", "5901234123457", now_);
    ASSERT_EQ(lookups_.size(), 1u);
    EXPECT_EQ(lookups_[0].code, "5901234123457");
    EXPECT_TRUE(library_.sent.empty()) << "nothing is sent before the answer";

    Answer(lookups_[0], "MILK");
    ASSERT_EQ(library_.sent.size(), 1u);
    EXPECT_EQ(library_.sent[0].request, TerminalRequest::Display("MILK", 1));
    EXPECT_FALSE(sessions_->NextDeadline()) << "the idle time starts with the acknowledgement";

    At(100ms);
    sessions_->Acknowledged("10.0.0.1", now_);
    // The acknowledgement at 100 ms plus the 5 s idle time gives 5100 ms. Counting from the answer
    // at 0 would give 5000 ms. The two ticks below pin the edge: 5099 ms sends nothing, and 5100
    // ms itself is already due.
    ASSERT_EQ(sessions_->NextDeadline(), Time{} + 5100ms);
    At(5099ms);
    sessions_->Tick(now_);
    EXPECT_EQ(library_.sent.size(), 1u);
    At(5100ms);
    sessions_->Tick(now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("10.0.0.1 MILK", "10.0.0.1 IDLE"));
    EXPECT_THAT(log_, ::testing::Contains("I terminal 10.0.0.1 first seen"));
}

// The first acknowledgement at 0 makes the idle screen due at 5 s. The scan at 3 s cancels that,
// and only the acknowledgement of TWO at 5 s starts a new wait, which ends at 10 s.
TEST_F(SessionsTest, AScanBeforeTheIdleTimeMovesIt)
{
    sessions_->Barcode("a", "1", now_);
    Answer(lookups_[0], "ONE");
    sessions_->Acknowledged("a", now_);
    At(3s);
    sessions_->Barcode("a", "2", now_);
    At(5s);
    sessions_->Tick(now_); // the first idle time has passed, but a scan came since
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    Answer(lookups_[1], "TWO");
    sessions_->Acknowledged("a", now_);
    At(10s);
    sessions_->Tick(now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a TWO", "a IDLE"));
}

TEST_F(SessionsTest, AnAnswersScreensInTurnUntilIdleOrTheNextScan)
{
    sessions_->Barcode("a", "1", now_);
    ScanAnswer a;
    a.terminal = "a";
    a.scan = lookups_[0].scan;
    a.text = "S1";
    a.more = {"S2", "S3"};
    a.sound = 1;
    sessions_->Answer(a, now_);
    sessions_->Acknowledged("a", now_);
    for (auto t : {1999ms, 2000ms, 4000ms, 4500ms}) {
        At(t);
        sessions_->Tick(now_);
        if (library_.sent.back().request.text != "S1" || library_.sent.size() == 1)
            sessions_->Acknowledged("a", now_);
    }
    // Further screens make no sound; the idle screen (5 s after the answer) ends the turns.
    EXPECT_EQ(library_.sent[1].request, TerminalRequest::Display("S2", 0));
    At(5000ms);
    sessions_->Tick(now_);
    sessions_->Acknowledged("a", now_);
    At(6000ms);
    sessions_->Tick(now_);
    At(20s);
    sessions_->Tick(now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a S1", "a S2", "a S3", "a IDLE"));

    // A scan while they turn stops them: only the new answer follows.
    sessions_->Barcode("a", "2", now_);
    a.scan = lookups_[1].scan;
    sessions_->Answer(a, now_);
    sessions_->Acknowledged("a", now_);
    At(22s);
    sessions_->Tick(now_);
    sessions_->Acknowledged("a", now_);
    sessions_->Barcode("a", "3", now_);
    At(30s);
    sessions_->Tick(now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a S1", "a S2", "a S3", "a IDLE", "a S1", "a S2"));
}

// An answer is judged against the latest scan when its lookup finishes. TWO arrives when scan 3 is
// already known, so it is counted as dropped, while THREE is held and goes out within the call
// that acknowledges ONE.
TEST_F(SessionsTest, BusyTerminalGetsOnlyTheLatestAnswer)
{
    sessions_->Barcode("a", "1", now_);
    Answer(lookups_[0], "ONE"); // sent; the channel is busy until its acknowledgement
    sessions_->Barcode("a", "2", now_);
    sessions_->Barcode("a", "3", now_);
    Answer(lookups_[1], "TWO");   // older than the latest scan: dropped
    Answer(lookups_[2], "THREE"); // waits for the channel
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    sessions_->Acknowledged("a", now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a THREE"));
    EXPECT_EQ(sessions_->Counts().answersDropped, 1u);
}

TEST_F(SessionsTest, AWaitingAnswerIsDroppedByANewScanAndATimeoutFreesTheChannel)
{
    sessions_->Barcode("a", "1", now_);
    Answer(lookups_[0], "ONE");
    sessions_->Barcode("a", "2", now_);
    Answer(lookups_[1], "TWO");         // waiting for the channel
    // TWO was still the latest when its lookup finished, so it was held. This scan discards it,
    // which is why the timeout below frees the channel and yet sends nothing.
    sessions_->Barcode("a", "3", now_); // TWO is stale now
    At(3s);
    sessions_->Failed("a", VELQUARD_TIMEOUT, now_); // ONE was never acknowledged
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    Answer(lookups_[2], "THREE");
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a THREE"));
    EXPECT_EQ(sessions_->Counts().timeouts, 1u);
    // "a" never proved to be a terminal (any source address can be forged): no line.
    EXPECT_THAT(log_, ::testing::Not(::testing::Contains(::testing::HasSubstr("does not acknowledge"))));
    sessions_->Acknowledged("a", now_); // THREE: now it is one
    sessions_->Barcode("a", "4", now_);
    Answer(lookups_[3], "FOUR");
    sessions_->Failed("a", VELQUARD_TIMEOUT, now_);
    EXPECT_THAT(log_, ::testing::Contains(::testing::HasSubstr("terminal a does not acknowledge")));
}

// Here the order of the scans counts, not the order in which lookups finish. ONE is dropped and
// not held, so the acknowledgement of TWO releases nothing.
TEST_F(SessionsTest, AnswersFinishingOutOfOrderShowTheLatestScan)
{
    sessions_->Barcode("a", "1", now_);
    sessions_->Barcode("a", "2", now_);
    Answer(lookups_[1], "TWO");
    Answer(lookups_[0], "ONE"); // a slower lookup of an earlier scan
    sessions_->Acknowledged("a", now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a TWO"));
}

// The queue holds a's first scan, b's scan and a's second scan, in that order. A2 has to wait for
// A1 to be acknowledged, while B1 goes out at once on b's own channel.
TEST_F(SessionsTest, BusyIsPerTerminal)
{
    sessions_->Barcode("a", "1", now_);
    sessions_->Barcode("b", "1", now_);
    Answer(lookups_[0], "A1");
    sessions_->Barcode("a", "2", now_);
    Answer(lookups_[1], "B1");
    Answer(lookups_[2], "A2");
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a A1", "b B1"));
    sessions_->Acknowledged("b", now_); // b's acknowledgement does not free a
    EXPECT_EQ(library_.sent.size(), 2u);
    sessions_->Acknowledged("a", now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a A1", "b B1", "a A2"));
}

TEST_F(SessionsTest, FirstContactTextsOneAfterAnotherAfterTheAnswer)
{
    sessions_->SetTexts({Text(0), Text(1), Text(2)});
    sessions_->Barcode("a", "1", now_);
    EXPECT_TRUE(library_.sent.empty()) << "the scan's answer goes first";
    Answer(lookups_[0], "ONE");
    sessions_->Acknowledged("a", now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0"));
    // The acknowledgement of ONE has released T0. These three end T0, T1 and T2 in turn, each but
    // the last releasing the next text, so the fourth finds nothing under way.
    sessions_->Acknowledged("a", now_);
    sessions_->Acknowledged("a", now_);
    sessions_->Acknowledged("a", now_);
    sessions_->Acknowledged("a", now_); // a stray acknowledgement changes nothing
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0", "a T1", "a T2"));
    EXPECT_EQ(sessions_->Counts().textsSent, 3u);

    // A key (the connection test) brings a status request; its reply proves the
    // terminal, and the texts follow.
    sessions_->Contact("b", now_);
    // The entry "b " is the status request with its empty text. No text goes to b before the
    // reply.
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0", "a T1", "a T2", "b "));
    EXPECT_EQ(library_.sent.back().request.kind, TerminalRequest::Kind::Status);
    sessions_->StatusReply("b", now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE", "a T0", "a T1", "a T2", "b ", "b T0"));
}

// What goes next is chosen each time the channel becomes free. ONE cannot interrupt T0, which is
// already under way, but it goes before T1, and the texts then carry on where they stopped.
TEST_F(SessionsTest, AnAnswerOvertakesTheTextsStillToGo)
{
    sessions_->SetTexts({Text(0), Text(1)});
    Prove("a");
    sessions_->Barcode("a", "1", now_);
    Answer(lookups_[0], "ONE");
    sessions_->Acknowledged("a", now_); // T0 done
    sessions_->Acknowledged("a", now_); // ONE done
    sessions_->Acknowledged("a", now_); // T1 done
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ", "a T0", "a ONE", "a T1"));
}

TEST_F(SessionsTest, ATextTimeoutStopsThePushUntilTheTerminalIsBack)
{
    sessions_->SetTexts({Text(0), Text(1), Text(2)});
    Prove("a");
    sessions_->Acknowledged("a", now_);
    // Neither T1 again nor T2 follows the timeout. The push starts over from T0 at the next
    // contact, not from the text that was lost.
    sessions_->Failed("a", VELQUARD_TIMEOUT, now_); // T1 lost
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ", "a T0", "a T1"));
    sessions_->Contact("a", now_); // the terminal speaks again: all texts again
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ", "a T0", "a T1", "a T0"));
    EXPECT_THAT(log_, ::testing::Contains("I terminal a answers again"));
}

TEST_F(SessionsTest, PushGoesToEveryKnownTerminal)
{
    Prove("a");
    Prove("b");
    sessions_->Barcode("b", "1", now_);
    Answer(lookups_[0], "B1"); // b is busy with its answer
    sessions_->Contact("d", now_);
    sessions_->Barcode("e", "1", now_);
    // At this point a is proven and free, b is proven and busy, d has not replied to its status
    // request and e has acknowledged nothing. Clearing the list leaves only what the push sends.
    library_.sent.clear();
    sessions_->Push({Text(5), Text(6)}, now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a T5")) << "b is busy; not to d and e: no terminals yet";
    sessions_->Acknowledged("b", now_); // B1
    sessions_->Acknowledged("a", now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a T5", "b T5", "a T6"));
    // SetTexts was never called in this test, so T5 shows that Push also keeps its texts for
    // terminals that prove themselves later.
    Prove("c"); // a new terminal gets the pushed texts
    EXPECT_EQ(library_.sent.back().address + library_.sent.back().request.text, "cT5");
}

TEST_F(SessionsTest, RefusedAtOnceIsTriedAgainLater)
{
    sessions_->Barcode("a", "1", now_);
    library_.refuseNext = true;
    // The library refuses inside this call and reports VELQUARD_BUSY through Failed. The answer is
    // kept and sent again 1 s later without a new lookup, and the event counts as a refusal.
    Answer(lookups_[0], "ONE");
    EXPECT_TRUE(library_.sent.empty());
    ASSERT_EQ(sessions_->NextDeadline(), Time{} + 1s);
    At(999ms);
    sessions_->Tick(now_);
    EXPECT_TRUE(library_.sent.empty());
    At(1s);
    sessions_->Tick(now_);
    EXPECT_THAT(Texts(), ::testing::ElementsAre("a ONE"));
    EXPECT_EQ(sessions_->Counts().refusals, 1u);
}

TEST_F(SessionsTest, FailedLookupsShowAskStaffAndAreLoggedOnceAMinute)
{
    // The failure at 0 s is logged, those at 10 s and 30 s fall within its minute, the one at 61 s
    // is logged with "2 more", and the one at 62 s is held back again. Each answer is acknowledged
    // so that the next can go out at once, which makes five sends. No Tick runs, so no idle screen
    // is among them.
    for (auto t : {0s, 10s, 30s, 61s, 62s}) {
        At(t);
        sessions_->Barcode("a", "1", now_);
        Answer(lookups_.back(), "ASK STAFF", ScanAnswer::Outcome::Failed);
        sessions_->Acknowledged("a", now_);
    }
    EXPECT_EQ(library_.sent.size(), 5u);
    EXPECT_EQ(library_.sent.back().request.text, "ASK STAFF");
    std::vector<std::string> errors;
    for (const std::string &line : log_)
        if (line.starts_with("E "))
            errors.push_back(line);
    EXPECT_THAT(errors, ::testing::ElementsAre(
                            "E price lookup failed: disk I/O error",
                            "E price lookup failed: disk I/O error (2 more failed lookups since the last report)"));
}

TEST(SessionsIdle, AdvertisementsOrNone)
{
    Config config;
    config.idleScreen = IdleScreen::Advertisements;
    SessionSettings ads = SettingsFrom(config);
    ASSERT_TRUE(ads.idle);
    EXPECT_EQ(ads.idle->kind, TerminalRequest::Kind::AdvertisementsOn);
    config.idleScreen = IdleScreen::None;
    EXPECT_FALSE(SettingsFrom(config).idle);
    config.idleScreen = IdleScreen::Lines;
    EXPECT_EQ(SettingsFrom(config).idle->text.size(), 40u);

    FakeLibrary library;
    std::vector<ScanRequest> lookups;
    Sessions sessions(
        library,
        [&](ScanRequest r) {
            lookups.push_back(r);
            return true;
        },
        SettingsFrom(config));
    library.sessions = &sessions;
    // idleScreen is still Lines, so the settings do carry an idle request. Only the zero time
    // keeps the deadline from being set after the acknowledgement.
    config.idleAfter = 0s;
    Sessions never(
        library,
        [&](ScanRequest r) {
            lookups.push_back(r);
            return true;
        },
        SettingsFrom(config));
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
