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
        settings_.statusRequests = true;
        settings_.statusEvery = 60s;
        settings_.idleAfter = 0ms;
        sessions_ = std::make_unique<Sessions>(
            library_, [this](ScanRequest r) { lookups_.push_back(r); }, settings_);
    }
    ~SessionsStatus() override { SetLogSink({}); }
    std::vector<Kind> Kinds() const
    {
        std::vector<Kind> k;
        for (const auto &s : library_.sent)
            k.push_back(s.second);
        return k;
    }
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
    // It times out: a silent terminal is still asked after the next interval.
    sessions_->Failed("10.0.0.1", VELQUARD_TIMEOUT, t0_ + 63s);
    sessions_->Tick(t0_ + 123s);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Status, Kind::Status, Kind::Status));
}

TEST_F(SessionsStatus, AScanAnsweredBeforeTheFirstStatus)
{
    sessions_->Barcode("10.0.0.1", "5901234100007", t0_); // the first datagram is a scan
    EXPECT_TRUE(library_.sent.empty()) << "the status request waits for the scan's answer";
    AnswerLatest(t0_ + 1ms);
    sessions_->Acknowledged("10.0.0.1", t0_ + 2ms);
    EXPECT_THAT(Kinds(), ::testing::ElementsAre(Kind::Display, Kind::Status));
}

TEST_F(SessionsStatus, TestTextOnlyForKnownTerminalsAndBehindAnAnswer)
{
    EXPECT_FALSE(sessions_->SendTest("10.0.0.9", TerminalRequest::Display("TEST", 0), t0_));
    EXPECT_TRUE(library_.sent.empty());
    sessions_->Contact("10.0.0.1", t0_);
    sessions_->StatusReply("10.0.0.1", t0_);
    sessions_->Barcode("10.0.0.1", "5901234100007", t0_);
    AnswerLatest(t0_); // the answer is under way
    EXPECT_TRUE(sessions_->SendTest("10.0.0.1", TerminalRequest::Display("TEST", 0), t0_));
    EXPECT_EQ(library_.sent.size(), 2u) << "one request at a time";
    sessions_->Acknowledged("10.0.0.1", t0_ + 1ms);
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
