// The board of terminals behind /api/terminals and the page: answering or silent,
// today's scans per hour, status flags, and the counters of /metrics.
#include "terminal_board.h"

#include <velquard.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqserve {
namespace {

using namespace std::chrono_literals;
using Time = TerminalBoard::Time;

class Board : public ::testing::Test {
protected:
    Board()
        : metrics_(false),
          board_(
              &metrics_, 130s, [this] { return now_; },
              [](Time t) {
                  // Days of 24 "hours" of one second each from the epoch: easy to cross.
                  const long long s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
                  return std::pair<std::string, int>(std::to_string(s / 24), static_cast<int>(s % 24));
              })
    {
    }
    Metrics metrics_;
    Time now_ = Time(std::chrono::seconds(48)); // day 2, hour 0
    TerminalBoard board_;
};

TEST_F(Board, AnsweringOrSilent)
{
    struct Case {
        const char *what;
        std::chrono::seconds heardAgo;
        bool timeoutAfterLastDatagram;
        bool answering;
    } cases[] = {
        {"heard just now", 0s, false, true},
        {"heard at the limit", 130s, false, true},
        {"not heard for longer", 131s, false, false},
        {"heard, then a request timed out", 1s, true, false},
    };
    for (const Case &c : cases) {
        TerminalInfo t;
        t.lastDatagram = now_ - c.heardAgo;
        if (c.timeoutAfterLastDatagram)
            t.lastTimeoutAt = t.lastDatagram + 500ms;
        EXPECT_EQ(t.Answering(now_ + 0s, 130s), c.answering) << c.what;
    }
    // A datagram after the timeout makes it answering again.
    board_.Datagram("10.0.0.1");
    board_.Error("10.0.0.1", VELQUARD_TIMEOUT, "timeout");
    EXPECT_EQ(board_.Take().Answering(), 0u);
    now_ += 1s;
    board_.Datagram("10.0.0.1");
    EXPECT_EQ(board_.Take().Answering(), 1u);
}

TEST_F(Board, ScansPerHourOfToday)
{
    board_.Scanned("10.0.0.1", "1"); // hour 0
    now_ += 3s;
    board_.Scanned("10.0.0.1", "2"); // hour 3
    board_.Scanned("10.0.0.2", "3");
    TerminalBoard::Snapshot s = board_.Take();
    EXPECT_EQ(s.scansByHour[0], 1u);
    EXPECT_EQ(s.scansByHour[3], 2u);
    EXPECT_EQ(s.terminals.size(), 2u);
    EXPECT_EQ(s.terminals[0].lastCode, "2");
    EXPECT_EQ(s.terminals[0].scans, 2u);
    // The next day starts with an empty chart, also before its first scan.
    now_ += 24s;
    EXPECT_EQ(board_.Take().scansByHour, (std::array<std::uint64_t, 24>{}));
    board_.Scanned("10.0.0.1", "4");
    EXPECT_EQ(board_.Take().scansByHour[3], 1u);
}

// After a restart the chart starts with the day's scans from the reports: only those of
// today, added to what is scanned since.
TEST_F(Board, ScansBeforeTheStartOnTodaysChart)
{
    now_ += 5s;                        // day 2, hour 5
    board_.CountEarlier(Time(47s), 7); // yesterday's last hour: not today's
    board_.CountEarlier(Time(48s), 3); // hour 0
    board_.CountEarlier(Time(50s), 4); // hour 2
    board_.Scanned("10.0.0.1", "1");   // hour 5, since the start
    board_.CountEarlier(Time(53s), 2); // hour 5 before the start too
    TerminalBoard::Snapshot s = board_.Take();
    std::array<std::uint64_t, 24> expected{};
    expected[0] = 3;
    expected[2] = 4;
    expected[5] = 3;
    EXPECT_EQ(s.scansByHour, expected);
    EXPECT_EQ(board_.Count().scansByHour, expected);
}

TEST_F(Board, StatusErrorsAndCounters)
{
    board_.Status("10.0.0.1", 0, TerminalInfo::kDisplayDamaged | 0x08, "FW 1.0");
    board_.Error("10.0.0.1", VELQUARD_BUSY, "busy");
    board_.Error("10.0.0.1", VELQUARD_TIMEOUT, "no acknowledgement");
    board_.Acknowledged("10.0.0.1");
    board_.Scanned("10.0.0.1", "5901234100007");
    for (auto outcome : {ScanAnswer::Outcome::Found, ScanAnswer::Outcome::NotFound, ScanAnswer::Outcome::BadCheckDigit,
                         ScanAnswer::Outcome::Failed, ScanAnswer::Outcome::Found}) {
        ScanAnswer a;
        a.terminal = "10.0.0.1";
        a.outcome = outcome;
        board_.Answered(a);
    }
    const TerminalInfo t = board_.Take().terminals.at(0);
    EXPECT_EQ(t.firmware, "FW 1.0");
    EXPECT_EQ(t.flags, 0x18);
    EXPECT_EQ(t.lastError, "no acknowledgement");
    EXPECT_EQ(t.lastErrorCode, VELQUARD_TIMEOUT);
    EXPECT_EQ(t.lastOutcome, ScanAnswer::Outcome::Found);
    EXPECT_EQ(metrics_.scans->Value(), 1);
    EXPECT_EQ(metrics_.found->Value(), 2);
    EXPECT_EQ(metrics_.notFound->Value(), 1);
    EXPECT_EQ(metrics_.invalidCode->Value(), 1);
    EXPECT_EQ(metrics_.lookupFailed->Value(), 1);
    EXPECT_EQ(metrics_.timeouts->Value(), 1);
    EXPECT_EQ(metrics_.busyRetries->Value(), 1);
    EXPECT_EQ(metrics_.acknowledged->Value(), 1);
    EXPECT_TRUE(board_.Knows("10.0.0.1"));
    EXPECT_FALSE(board_.Knows("10.0.0.2"));
}

TEST_F(Board, TerminalsInAddressOrder)
{
    for (const char *address : {"198.18.0.10", "198.18.1.2", "198.18.0.9", "10.0.0.200"})
        board_.Datagram(address);
    std::vector<std::string> order;
    for (const TerminalInfo &t : board_.Take().terminals)
        order.push_back(t.address);
    EXPECT_THAT(order, ::testing::ElementsAre("10.0.0.200", "198.18.0.9", "198.18.0.10", "198.18.1.2"));
}

TEST_F(Board, RememberedAndListedTerminalsOutliveTheSessions)
{
    const Time before = now_ - 10s;      // heard just before a restart
    board_.Remember("10.0.0.1", before); // proven in an earlier run
    board_.Expect("10.0.0.2");           // in [server] terminals, never heard
    board_.Expect("10.0.0.1");           // both
    board_.Datagram("10.0.0.3");         // an address of this run
    TerminalBoard::Counts c = board_.Count();
    EXPECT_EQ(c.seen, 2u);
    EXPECT_EQ(c.neverHeard, 1u);
    EXPECT_EQ(c.answering, 1u) << "silent until heard, however recent the remembered time";
    auto row = [&](const std::string &address) {
        for (const TerminalInfo &t : board_.Take().terminals)
            if (t.address == address)
                return t;
        ADD_FAILURE() << address << " is not on the board";
        return TerminalInfo{};
    };
    EXPECT_FALSE(row("10.0.0.1").NeverHeard());
    EXPECT_EQ(row("10.0.0.1").lastDatagram, before);
    EXPECT_TRUE(row("10.0.0.2").NeverHeard());
    EXPECT_FALSE(board_.Knows("10.0.0.1")) << "no test text to a terminal not heard since start";
    EXPECT_FALSE(board_.Knows("10.0.0.2"));

    // The sessions drop silent addresses; the board keeps the rows it was given at start.
    for (const char *address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        board_.Dropped(address, SessionObserver::Drop::Silent);
    EXPECT_EQ(board_.Take().total, 2u);

    // Heard again: answering, its first datagram now for the never-heard one.
    now_ += 5s;
    board_.Datagram("10.0.0.1");
    board_.Datagram("10.0.0.2");
    c = board_.Count();
    EXPECT_EQ(c.answering, 2u);
    EXPECT_EQ(c.neverHeard, 0u);
    EXPECT_EQ(row("10.0.0.2").firstSeen, now_);
    EXPECT_TRUE(board_.Knows("10.0.0.1"));
}

TEST_F(Board, OnlyProvenTerminalsHeardSinceTheLastSaveAreTaken)
{
    board_.Remember("10.0.0.1", now_ - 100s);
    board_.Datagram("10.0.0.2"); // never proven: not remembered
    board_.Datagram("10.0.0.3");
    board_.Proven("10.0.0.3");
    using Heard = std::vector<std::pair<std::string, Time>>;
    EXPECT_EQ(board_.TakeHeard(), (Heard{{"10.0.0.3", now_}}));
    EXPECT_TRUE(board_.TakeHeard().empty()) << "nothing new since";
    now_ += 1s;
    board_.Datagram("10.0.0.3");
    board_.Datagram("10.0.0.1"); // remembered, heard, but not proven again yet
    EXPECT_EQ(board_.TakeHeard(), (Heard{{"10.0.0.3", now_}}));
    board_.Proven("10.0.0.1");
    EXPECT_EQ(board_.TakeHeard(), (Heard{{"10.0.0.1", now_}}));
}

} // namespace
} // namespace velqserve
