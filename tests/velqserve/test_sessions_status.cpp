// Status requests and the staff's test text in the terminals' sessions: a status
// request on first contact and after each interval, ended by its reply (never by an
// acknowledgement) or error 8; a test text before the texts, never ahead of an answer.
#include "log.h"
#include "sessions.h"

#include <velquard.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqserve {
namespace {

using namespace std::chrono_literals;
using Kind = TerminalRequest::Kind;
using Time = Sessions::Time;

// Only the address and the kind are kept, and Send never calls back into the sessions. A request
// therefore stays under way until the test ends it with a reply, an acknowledgement or a failure.
class Recorder : public TerminalApi {
public:
    void Send(const std::string &address, const TerminalRequest &request) override
    {
        sent.emplace_back(address, request.kind);
    }
    std::vector<std::pair<std::string, Kind>> sent;
};

// The idle screen is switched off by the zero time, so the deadlines and sends seen in these tests
// come from the status requests, the answers and the test texts alone.
class SessionsStatus : public ::testing::Test {
protected:
    SessionsStatus()
    {
        // The sessions log while they work, and these tests do not look at the lines, so an empty
        // sink swallows them. The destructor sets the sink back for the tests that follow.
        SetLogSink([](LogLevel, std::string_view) {});
        settings_.statusRequests = true;
        settings_.statusEvery = 60s;
        settings_.idleAfter = 0ms;
        sessions_ = std::make_unique<Sessions>(
            library_,
            [this](ScanRequest r) {
                lookups_.push_back(r);
                return true;
            },
            settings_);
    }
    ~SessionsStatus() override { SetLogSink({}); }
    // Leaves out the addresses, which is enough because these tests send to one terminal each.
    std::vector<Kind> Kinds() const
    {
        std::vector<Kind> k;
        for (const auto &s : library_.sent)
            k.push_back(s.second);
        return k;
    }
    // Answers the scan queued last, so a scan must have been queued before: back() on an empty
    // vector is undefined.
    void AnswerLatest(Time now)
    {
        ScanAnswer a;
        a.terminal = lookups_.back().terminal;
        a.scan = lookups_.back().scan;
        a.text = std::string(40, 'x');
        sessions_->Answer(a, now);
    }

    Recorder library_;
    SessionSettings settings_;
    std::vector<ScanRequest> lookups_;
    std::unique_ptr<Sessions> sessions_;
    Time t0_{};
};

// The test text has to wait behind the status request. The acknowledgement leaves that request
// under way, so the count stays at one, and only the reply frees the channel and lets the text
// out.
TEST_F(SessionsStatus, FirstContactAsksForStatusAndTheReplyEndsIt)
{
    sessions_->Contact("10.0.0.1", t0_);
    ASSERT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status));
    // An acknowledgement is not the end of a status request: nothing else may go out.
    sessions_->SendTest("10.0.0.1", TerminalRequest::Display("TEST", 0), t0_);
    sessions_->Acknowledged("10.0.0.1", t0_);
    EXPECT_EQ(library_.sent.size(), 1u);
    sessions_->StatusReply("10.0.0.1", t0_ + 5ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Display));
}

// The waits are counted from the moment a request ends, not from when it was sent. The reply at 0
// gives 60 s. The timeout at 63 s doubles the interval to 120 s, giving 183 s, and the one at 186
// s doubles it to 240 s, giving 426 s.
TEST_F(SessionsStatus, AskedAgainAfterTheIntervalAnsweredOrNot)
{
    sessions_->Contact("10.0.0.1", t0_);
    sessions_->StatusReply("10.0.0.1", t0_);
    ASSERT_TRUE(sessions_->NextDeadline());
    EXPECT_EQ(*sessions_->NextDeadline(), t0_ + 60s);
    sessions_->Tick(t0_ + 59s);
    EXPECT_EQ(library_.sent.size(), 1u);
    sessions_->Tick(t0_ + 60s);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Status));
    // It times out: a silent terminal is still asked, after twice the interval, then
    // four times...
    sessions_->Failed("10.0.0.1", VELQUARD_TIMEOUT, t0_ + 63s);
    sessions_->Tick(t0_ + 182s);
    EXPECT_EQ(library_.sent.size(), 2u);
    sessions_->Tick(t0_ + 183s);
    EXPECT_EQ(library_.sent.size(), 3u);
    sessions_->Failed("10.0.0.1", VELQUARD_TIMEOUT, t0_ + 186s);
    EXPECT_EQ(*sessions_->NextDeadline(), t0_ + 186s + 240s);
    // ... up to an hour.
    Time at = t0_ + 426s;
    // Each turn sends at the deadline and fails at the same moment, so the gap is the bare wait.
    // Doubling on from 240 s would give 480, 960, 1920 and then 3840 s, so the bound of 3600 s is
    // reached within a few turns and the rest must stay at it.
    for (int i = 0; i < 10; ++i) {
        sessions_->Tick(at);
        sessions_->Failed("10.0.0.1", VELQUARD_TIMEOUT, at);
        ASSERT_TRUE(sessions_->NextDeadline());
        const auto gap = *sessions_->NextDeadline() - at;
        EXPECT_LE(gap, std::chrono::seconds(3600));
        at = *sessions_->NextDeadline();
    }
    EXPECT_EQ(*sessions_->NextDeadline() - (at - 3600s), 3600s);
    // Heard again (a key): asked at once, then at the usual interval.
    const std::size_t before = library_.sent.size();
    // This contact comes 100 s before the deadline, so the extra request is due to the contact and
    // not to the timer. The reply one second later then brings back the plain 60 s interval in
    // place of the hour.
    sessions_->Contact("10.0.0.1", at - 100s);
    EXPECT_EQ(library_.sent.size(), before + 1);
    sessions_->StatusReply("10.0.0.1", at - 99s);
    EXPECT_EQ(*sessions_->NextDeadline(), at - 99s + 60s);
}

// A reply counts only while a status request to that address is under way, and it uses that
// request up. Of the three replies here, the first has no request and the third comes after the
// request was used, which makes two unsolicited ones.
TEST_F(SessionsStatus, AReplyThatNoRequestWaitsForIsNotTakenAndProvesNothing)
{
    // Anyone can send a status reply from any address.
    EXPECT_FALSE(sessions_->StatusReply("10.0.0.1", t0_));
    EXPECT_FALSE(sessions_->Proven("10.0.0.1"));
    EXPECT_TRUE(library_.sent.empty()) << "no status request to an address that sent only a reply";
    sessions_->Contact("10.0.0.1", t0_);
    ASSERT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status));
    EXPECT_TRUE(sessions_->StatusReply("10.0.0.1", t0_));
    EXPECT_TRUE(sessions_->Proven("10.0.0.1"));
    EXPECT_FALSE(sessions_->StatusReply("10.0.0.1", t0_)) << "a second reply to one request";
    EXPECT_EQ(sessions_->Counts().unsolicitedStatus, 2u);
}

// A scan as first contact turns the order round: the answer goes first, and the status request
// waits until the answer has been acknowledged, not just sent.
TEST_F(SessionsStatus, AScanAnsweredBeforeTheFirstStatus)
{
    sessions_->Barcode("10.0.0.1", "5901234100007", t0_); // the first datagram is a scan
    EXPECT_TRUE(library_.sent.empty()) << "the status request waits for the scan's answer";
    AnswerLatest(t0_ + 1ms);
    sessions_->Acknowledged("10.0.0.1", t0_ + 2ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Display, Kind::Status));
}

// For an address never heard from, SendTest returns false and sends nothing. For a known but busy
// terminal it returns true and holds the text, so true means accepted and not yet sent.
TEST_F(SessionsStatus, TestTextOnlyForKnownTerminalsAndBehindAnAnswer)
{
    EXPECT_FALSE(sessions_->SendTest("10.0.0.9", TerminalRequest::Display("TEST", 0), t0_));
    EXPECT_TRUE(library_.sent.empty());
    sessions_->Contact("10.0.0.1", t0_);
    sessions_->StatusReply("10.0.0.1", t0_);
    sessions_->Barcode("10.0.0.1", "5901234100007", t0_);
    AnswerLatest(t0_); // the answer is under way
    EXPECT_TRUE(sessions_->SendTest("10.0.0.1", TerminalRequest::Display("TEST", 0), t0_));
    // The two sends are the status request from the first contact and the answer. The test text
    // becomes the third once the answer is acknowledged.
    EXPECT_EQ(library_.sent.size(), 2u) << "one request at a time";
    sessions_->Acknowledged("10.0.0.1", t0_ + 1ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Display, Kind::Display));
}

// The terminals of the last run are asked for their status at start, paced, and prove
// themselves by the reply before any text goes to them.
TEST_F(SessionsStatus, RecalledTerminalsAreAskedOneAfterAnotherAndProveThemselvesByTheReply)
{
    std::vector<std::string> lines;
    SetLogSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    sessions_->SetTexts({TerminalRequest::Display("FIXED", 0)});
    sessions_->Recall({"10.0.0.1", "10.0.0.2", "10.0.0.3"}, t0_);
    EXPECT_TRUE(library_.sent.empty()) << "nothing before the first tick";
    ASSERT_TRUE(sessions_->NextDeadline());
    EXPECT_EQ(*sessions_->NextDeadline(), t0_);
    sessions_->Tick(t0_);
    ASSERT_THAT(library_.sent, ::testing::ElementsAre(std::pair{std::string("10.0.0.1"), Kind::Status}));
    EXPECT_EQ(*sessions_->NextDeadline(), t0_ + 5ms);
    sessions_->Tick(t0_ + 4ms);
    EXPECT_EQ(library_.sent.size(), 1u);
    sessions_->Tick(t0_ + 10ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Status, Kind::Status));
    EXPECT_FALSE(sessions_->Proven("10.0.0.2"));
    EXPECT_FALSE(sessions_->SendTest("10.0.0.9", TerminalRequest::Display("TEST", 0), t0_));

    // 10.0.0.2 answers: proven, then its texts.
    EXPECT_TRUE(sessions_->StatusReply("10.0.0.2", t0_ + 20ms));
    EXPECT_TRUE(sessions_->Proven("10.0.0.2"));
    ASSERT_EQ(library_.sent.size(), 4u);
    EXPECT_EQ(library_.sent[3], (std::pair{std::string("10.0.0.2"), Kind::Display}));
    sessions_->Acknowledged("10.0.0.2", t0_ + 30ms);
    // 10.0.0.1 and 10.0.0.3 are off (a closed store): asked again ever less often, as a
    // silent proven terminal is, never forgotten, and given nothing else.
    sessions_->Failed("10.0.0.1", VELQUARD_TIMEOUT, t0_ + 3s);
    sessions_->Failed("10.0.0.3", VELQUARD_TIMEOUT, t0_ + 3s);
    const auto silentOnes = [&] {
        std::vector<std::pair<std::string, Kind>> to;
        for (const auto &sent : library_.sent)
            if (sent.first != "10.0.0.2") // proven: asked every 60 s
                to.push_back(sent);
        return to;
    };
    library_.sent.clear();
    sessions_->Tick(t0_ + 122s);
    EXPECT_TRUE(silentOnes().empty());
    sessions_->Tick(t0_ + 123s); // twice the 60 s interval after the timeout
    EXPECT_THAT(silentOnes(), ::testing::UnorderedElementsAre(std::pair{std::string("10.0.0.1"), Kind::Status},
                                                              std::pair{std::string("10.0.0.3"), Kind::Status}));
    sessions_->Failed("10.0.0.1", VELQUARD_TIMEOUT, t0_ + 126s);
    sessions_->Tick(t0_ + 600s);
    EXPECT_EQ(sessions_->TerminalCount(), 3u) << "not forgotten for their silence";
    // Switched on in the morning: 10.0.0.3 answers its request and gets its texts.
    library_.sent.clear();
    EXPECT_TRUE(sessions_->StatusReply("10.0.0.3", t0_ + 601s));
    EXPECT_TRUE(sessions_->Proven("10.0.0.3"));
    EXPECT_THAT(silentOnes(), ::testing::ElementsAre(std::pair{std::string("10.0.0.3"), Kind::Display}));
    EXPECT_FALSE(sessions_->Proven("10.0.0.1"));

    // A terminal of the last run is not "first seen"; a new one is.
    sessions_->Contact("10.0.0.7", t0_ + 602s);
    sessions_->StatusReply("10.0.0.7", t0_ + 602s);
    EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr("terminal 10.0.0.7 first seen")));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("10.0.0.2 first seen"))));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("10.0.0.3 first seen"))));
    SetLogSink([](LogLevel, std::string_view) {});
}

TEST_F(SessionsStatus, ARecalledTerminalHeardBeforeItsTurnIsAskedOnce)
{
    sessions_->Recall({"10.0.0.1", "10.0.0.2"}, t0_);
    sessions_->Contact("10.0.0.2", t0_); // it scanned or keyed first
    sessions_->StatusReply("10.0.0.2", t0_);
    sessions_->Tick(t0_);
    sessions_->Tick(t0_ + 5ms);
    EXPECT_THAT(library_.sent, ::testing::ElementsAre(std::pair{std::string("10.0.0.2"), Kind::Status},
                                                      std::pair{std::string("10.0.0.1"), Kind::Status}));
}

// Past the table's bound the unproven addresses go first, then the terminals of the last
// run not heard yet, the proven ones last.
TEST_F(SessionsStatus, TheBoundTakesTheUnprovenBeforeTheTerminalsOfTheLastRun)
{
    settings_.maxTerminals = 3;
    sessions_ = std::make_unique<Sessions>(
        library_, [](ScanRequest) { return true; }, settings_);
    sessions_->Contact("10.0.0.1", t0_);
    sessions_->StatusReply("10.0.0.1", t0_); // proven
    sessions_->Recall({"10.0.0.2"}, t0_);
    sessions_->Tick(t0_);
    sessions_->Contact("10.0.0.3", t0_ + 1s); // unproven
    sessions_->Contact("10.0.0.4", t0_ + 2s); // past the bound: 10.0.0.3 goes
    EXPECT_EQ(sessions_->TerminalCount(), 3u);
    EXPECT_EQ(sessions_->Counts().droppedByBound, 1u);
    sessions_->StatusReply("10.0.0.4", t0_ + 2s);
    sessions_->Contact("10.0.0.5", t0_ + 3s); // no unproven one left but itself: 10.0.0.2 goes
    EXPECT_EQ(sessions_->Counts().droppedByBound, 2u);
    EXPECT_TRUE(sessions_->Proven("10.0.0.1"));
    EXPECT_TRUE(sessions_->Proven("10.0.0.4"));
    EXPECT_FALSE(sessions_->StatusReply("10.0.0.2", t0_ + 4s)) << "dropped: its reply waits for no request";
}

TEST_F(SessionsStatus, AFullTableOfRecalledTerminalsMakesNoBurst)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 65536; ++i)
        addresses.push_back("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    sessions_->Recall(std::move(addresses), t0_);
    // Ticked every millisecond for a second: 200 requests, never more than one per tick.
    std::size_t most = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        const std::size_t before = library_.sent.size();
        sessions_->Tick(t0_ + std::chrono::milliseconds(ms));
        most = std::max(most, library_.sent.size() - before);
    }
    EXPECT_EQ(library_.sent.size(), 200u);
    EXPECT_EQ(most, 1u);
    // A tick a whole second late catches up with a few, not with 200.
    const std::size_t before = library_.sent.size();
    sessions_->Tick(t0_ + 2s);
    EXPECT_LE(library_.sent.size() - before, 11u);
    // At the pace, the whole table is asked within 5.5 minutes.
    for (Time at = t0_ + 2s; sessions_->RecallsWaiting() > 0 && at < t0_ + 330s; at += 5ms)
        sessions_->Tick(at);
    EXPECT_EQ(sessions_->RecallsWaiting(), 0u);
}

// Even with polling off, one status request is needed to prove an address that did not begin with
// a scan. After that, neither two hours of silence nor a new contact brings another.
TEST(SessionsStatusOff, NoStatusRequestsUnlessAsked)
{
    Recorder library;
    SessionSettings settings; // as the core's own tests make them
    Sessions sessions(
        library, [](ScanRequest) { return true; }, settings);
    // Its first datagram brings the one status request by which it proves itself,
    // then none.
    sessions.Contact("10.0.0.1", Time{});
    ASSERT_TRUE(sessions.StatusReply("10.0.0.1", Time{}));
    sessions.Tick(Time{} + std::chrono::hours(2));
    sessions.Contact("10.0.0.1", Time{} + std::chrono::hours(2));
    EXPECT_THAT(library.sent, ::testing::ElementsAre(std::pair{std::string("10.0.0.1"), Kind::Status}));
}

} // namespace
} // namespace velqserve

namespace velqserve {
namespace {

// Deliveries are kept apart from the other events, so tests can compare the whole event list
// without an entry for each answer. A reason other than Bound is written as "silent".
struct Watcher : SessionObserver {
    void Proven(const std::string &address) override { events.push_back("proven " + address); }
    void Dropped(const std::string &address, Drop why) override
    {
        events.push_back(std::string(why == Drop::Bound ? "bound " : "silent ") + address);
    }
    void LookupRefused(const std::string &address) override { events.push_back("refused " + address); }
    void AnswerDelivered(const std::string &address, bool delivered) override
    {
        answers.push_back(address + (delivered ? " delivered" : " not delivered"));
    }
    std::vector<std::string> events, answers;
};

// Status polling, an idle screen and a text are all switched on here. When an unproven address
// gets none of them, the cause is the missing proof and not a setting.
class Unproven : public ::testing::Test {
protected:
    Unproven()
    {
        SetLogSink([](LogLevel, std::string_view) {});
        settings_.statusRequests = true;
        settings_.statusEvery = 60s;
        settings_.idleAfter = 1s;
        settings_.idle = TerminalRequest::Display("IDLE", 0);
        // Small enough to fill by hand: one proven terminal and two unproven addresses, and the
        // next new address pushes one out.
        settings_.maxTerminals = 3;
        settings_.unprovenSilence = 120s;
        settings_.overloaded = TerminalRequest::Display("STAFF", 2);
        sessions_ = std::make_unique<Sessions>(
            library_,
            [this](ScanRequest r) {
                // The scan is recorded even when the queue is said to be full. Returning false is
                // what tells the sessions that no answer will come for it.
                lookups_.push_back(r);
                return !queueFull_;
            },
            settings_);
        sessions_->SetObserver(&watcher_);
        sessions_->SetTexts({TerminalRequest::Display("TEXT", 0)});
    }
    ~Unproven() override { SetLogSink({}); }
    void Prove(const std::string &address, Time now)
    {
        sessions_->Contact(address, now);
        ASSERT_TRUE(sessions_->StatusReply(address, now));
    }
    // Counts the sends to one address, whatever their kind, so a test can show that an address got
    // nothing beyond its answer.
    std::size_t SentTo(const std::string &address) const
    {
        return static_cast<std::size_t>(std::count_if(library_.sent.begin(), library_.sent.end(),
                                                      [&](const auto &s) { return s.first == address; }));
    }

    Recorder library_;
    SessionSettings settings_;
    // Declared before sessions_, which is given a pointer to it, so that it outlives them.
    Watcher watcher_;
    std::vector<ScanRequest> lookups_;
    bool queueFull_ = false;
    std::unique_ptr<Sessions> sessions_;
    Time t0_{};
};

TEST_F(Unproven, AScanIsAnsweredAndNothingElseUntilTheAddressProvesItself)
{
    sessions_->Barcode("10.9.0.1", "1", t0_);
    ScanAnswer a;
    a.terminal = "10.9.0.1";
    a.scan = lookups_.back().scan;
    sessions_->Answer(a, t0_);
    EXPECT_EQ(SentTo("10.9.0.1"), 1u) << "the answer";
    sessions_->Failed("10.9.0.1", VELQUARD_TIMEOUT, t0_ + 3s); // nobody there: a forged source
    // Two hours in steps of 10 s go well past the idle time of 1 s, the status interval of 60 s
    // and the silence limit of 120 s, so each of these timers had its chance to send something.
    for (auto t = t0_; t < t0_ + 2h; t += 10s)
        sessions_->Tick(t);
    EXPECT_EQ(SentTo("10.9.0.1"), 1u) << "no idle screen, texts or status polling for an unproven address";
    EXPECT_FALSE(sessions_->Proven("10.9.0.1"));

    // A real terminal acknowledges its answer: texts and status follow.
    sessions_->Barcode("10.9.0.2", "1", t0_);
    a.terminal = "10.9.0.2";
    a.scan = lookups_.back().scan;
    sessions_->Answer(a, t0_);
    // The acknowledgement of an answer proves an address just as a status reply does. It also
    // reports the answer as delivered, while the timeout of the first address was reported as not
    // delivered.
    sessions_->Acknowledged("10.9.0.2", t0_);
    EXPECT_TRUE(sessions_->Proven("10.9.0.2"));
    EXPECT_THAT(watcher_.events, ::testing::Contains("proven 10.9.0.2"));
    EXPECT_EQ(SentTo("10.9.0.2"), 2u) << "the answer, then the first text";
    EXPECT_THAT(watcher_.answers, ::testing::ElementsAre("10.9.0.1 not delivered", "10.9.0.2 delivered"));
}

// The table is full with p, u1 and u2. When u3 comes, u1 was last heard at 3 s and u2 at 2 s, so
// u2 goes. When u4 comes, u1 at 3 s is older than u3 at 4 s, so u1 goes. p was last heard at 0,
// before all of them, and stays because it is proven.
TEST_F(Unproven, TheTableIsBoundedLeastRecentlyHeardUnprovenFirst)
{
    Prove("p", t0_);
    sessions_->Barcode("u1", "1", t0_ + 1s);
    sessions_->Barcode("u2", "1", t0_ + 2s);
    sessions_->Contact("u1", t0_ + 3s); // heard again: u2 is now the least recent
    sessions_->Barcode("u3", "1", t0_ + 4s);
    sessions_->Barcode("u4", "1", t0_ + 5s);
    EXPECT_EQ(sessions_->TerminalCount(), 3u);
    EXPECT_THAT(watcher_.events, ::testing::ElementsAre("proven p", "bound u2", "bound u1"));
    EXPECT_EQ(sessions_->Counts().droppedByBound, 2u);
    EXPECT_TRUE(sessions_->Proven("p")) << "a proven terminal outlasts a flood of unproven addresses";
    for (int i = 0; i < 1000; ++i)
        sessions_->Barcode(std::string("f").append(std::to_string(i)), "1", t0_ + 6s);
    EXPECT_EQ(sessions_->TerminalCount(), 3u);
    EXPECT_TRUE(sessions_->Proven("p"));
    // An answer for a dropped address goes nowhere.
    ScanAnswer late;
    late.terminal = "u2";
    late.scan = 1;
    sessions_->Answer(late, t0_ + 7s);
    EXPECT_EQ(SentTo("u2"), 0u);
}

// u1, heard at 0, is still there at 119 s and gone at 120 s, so the limit itself counts as silent.
// u2, heard at 60 s, is kept by that same tick and has gone by the one at 10 h.
TEST_F(Unproven, SilentUnprovenAddressesAreForgotten)
{
    Prove("p", t0_);
    sessions_->Barcode("u1", "1", t0_);
    sessions_->Barcode("u2", "1", t0_ + 60s);
    sessions_->Tick(t0_ + 119s);
    EXPECT_EQ(sessions_->TerminalCount(), 3u);
    sessions_->Tick(t0_ + 120s);
    EXPECT_EQ(sessions_->TerminalCount(), 2u);
    sessions_->Tick(t0_ + 10h);
    EXPECT_EQ(sessions_->TerminalCount(), 1u) << "the proven terminal stays, silent or not";
    EXPECT_THAT(watcher_.events, ::testing::ElementsAre("proven p", "silent u1", "silent u2"));
    EXPECT_EQ(sessions_->Counts().droppedSilent, 2u);
}

// No Answer is called here: the one request goes out within Barcode itself, since a refused lookup
// will never finish. The refusal is both counted and reported to the observer.
TEST_F(Unproven, AFullLookupQueueAsksForStaffAtOnce)
{
    queueFull_ = true;
    sessions_->Barcode("10.9.0.1", "1", t0_);
    ASSERT_EQ(library_.sent.size(), 1u);
    EXPECT_EQ(sessions_->Counts().lookupsRefused, 1u);
    EXPECT_THAT(watcher_.events, ::testing::ElementsAre("refused 10.9.0.1"));
}

} // namespace
} // namespace velqserve
