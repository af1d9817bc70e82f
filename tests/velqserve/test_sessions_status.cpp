// Status requests and the staff's test text in the terminals' sessions: a status
// request on first contact and after each interval, ended by its reply (never by an
// acknowledgement) or error 8; a test text before the texts, never ahead of an answer.
#include "log.h"
#include "sessions.h"

#include <velquard.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqserve {
namespace {

using namespace std::chrono_literals;
using Kind = TerminalRequest::Kind;
using Time = Sessions::Time;

class Recorder : public TerminalApi {
public:
    void Send(const std::string &address, const TerminalRequest &request) override
    {
        sent.emplace_back(address, request.kind);
    }
    std::vector<std::pair<std::string, Kind>> sent;
};

class SessionsStatus : public ::testing::Test {
protected:
    SessionsStatus()
    {
        SetLogSink([](LogLevel, std::string_view) {});
        settings.status_requests = true;
        settings.status_every = 60s;
        settings.idle_after = 0ms;
        sessions = std::make_unique<Sessions>(
            library, [this](ScanRequest r) { lookups.push_back(r); }, settings);
    }
    ~SessionsStatus() override { SetLogSink({}); }
    std::vector<Kind> Kinds() const
    {
        std::vector<Kind> k;
        for (const auto &s : library.sent)
            k.push_back(s.second);
        return k;
    }
    void AnswerLatest(Time now)
    {
        ScanAnswer a;
        a.terminal = lookups.back().terminal;
        a.scan = lookups.back().scan;
        a.text = std::string(40, 'x');
        sessions->Answer(a, now);
    }

    Recorder library;
    SessionSettings settings;
    std::vector<ScanRequest> lookups;
    std::unique_ptr<Sessions> sessions;
    Time t0{};
};

TEST_F(SessionsStatus, FirstContactAsksForStatusAndTheReplyEndsIt)
{
    sessions->Contact("10.0.0.1", t0);
    ASSERT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status));
    // An acknowledgement is not the end of a status request: nothing else may go out.
    sessions->SendTest("10.0.0.1", TerminalRequest::Display("TEST", 0), t0);
    sessions->Acknowledged("10.0.0.1", t0);
    EXPECT_EQ(library.sent.size(), 1u);
    sessions->StatusReply("10.0.0.1", t0 + 5ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Display));
}

TEST_F(SessionsStatus, AskedAgainAfterTheIntervalAnsweredOrNot)
{
    sessions->Contact("10.0.0.1", t0);
    sessions->StatusReply("10.0.0.1", t0);
    ASSERT_TRUE(sessions->NextDeadline());
    EXPECT_EQ(*sessions->NextDeadline(), t0 + 60s);
    sessions->Tick(t0 + 59s);
    EXPECT_EQ(library.sent.size(), 1u);
    sessions->Tick(t0 + 60s);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Status));
    // It times out: a silent terminal is still asked after the next interval.
    sessions->Failed("10.0.0.1", VELQUARD_TIMEOUT, t0 + 63s);
    sessions->Tick(t0 + 123s);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Status, Kind::Status));
}

TEST_F(SessionsStatus, AScanAnsweredBeforeTheFirstStatus)
{
    sessions->Barcode("10.0.0.1", "5901234100007", t0); // the first datagram is a scan
    EXPECT_TRUE(library.sent.empty()) << "the status request waits for the scan's answer";
    AnswerLatest(t0 + 1ms);
    sessions->Acknowledged("10.0.0.1", t0 + 2ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Display, Kind::Status));
}

TEST_F(SessionsStatus, TestTextOnlyForKnownTerminalsAndBehindAnAnswer)
{
    EXPECT_FALSE(sessions->SendTest("10.0.0.9", TerminalRequest::Display("TEST", 0), t0));
    EXPECT_TRUE(library.sent.empty());
    sessions->Contact("10.0.0.1", t0);
    sessions->StatusReply("10.0.0.1", t0);
    sessions->Barcode("10.0.0.1", "5901234100007", t0);
    AnswerLatest(t0); // the answer is under way
    EXPECT_TRUE(sessions->SendTest("10.0.0.1", TerminalRequest::Display("TEST", 0), t0));
    EXPECT_EQ(library.sent.size(), 2u) << "one request at a time";
    sessions->Acknowledged("10.0.0.1", t0 + 1ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Display, Kind::Display));
}

TEST(SessionsStatusOff, NoStatusRequestsUnlessAsked)
{
    Recorder library;
    SessionSettings settings; // as the core's own tests make them
    Sessions sessions(
        library, [](ScanRequest) {}, settings);
    sessions.Contact("10.0.0.1", Time{});
    EXPECT_TRUE(library.sent.empty());
}

} // namespace
} // namespace velqserve
