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
        : metrics(false),
          board(
              &metrics, 130s, [this] { return now; },
              [](Time t) {
                  // Days of 24 "hours" of one second each from the epoch: easy to cross.
                  const long long s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
                  return std::pair<std::string, int>(std::to_string(s / 24), static_cast<int>(s % 24));
              })
    {
    }
    Metrics metrics;
    Time now = Time(std::chrono::seconds(48)); // day 2, hour 0
    TerminalBoard board;
};

TEST_F(Board, AnsweringOrSilent)
{
    struct Case {
        const char *what;
        std::chrono::seconds heard_ago;
        bool timeout_after_last_datagram;
        bool answering;
    } cases[] = {
        {"heard just now", 0s, false, true},
        {"heard at the limit", 130s, false, true},
        {"not heard for longer", 131s, false, false},
        {"heard, then a request timed out", 1s, true, false},
    };
    for (const Case &c : cases) {
        TerminalInfo t;
        t.last_datagram = now - c.heard_ago;
        if (c.timeout_after_last_datagram)
            t.last_timeout_at = t.last_datagram + 500ms;
        EXPECT_EQ(t.Answering(now + 0s, 130s), c.answering) << c.what;
    }
    // A datagram after the timeout makes it answering again.
    board.Datagram("10.0.0.1");
    board.Error("10.0.0.1", VELQUARD_TIMEOUT, "timeout");
    EXPECT_EQ(board.Take().Answering(), 0u);
    now += 1s;
    board.Datagram("10.0.0.1");
    EXPECT_EQ(board.Take().Answering(), 1u);
}

TEST_F(Board, ScansPerHourOfToday)
{
    board.Scanned("10.0.0.1", "1"); // hour 0
    now += 3s;
    board.Scanned("10.0.0.1", "2"); // hour 3
    board.Scanned("10.0.0.2", "3");
    TerminalBoard::Snapshot s = board.Take();
    EXPECT_EQ(s.scans_by_hour[0], 1u);
    EXPECT_EQ(s.scans_by_hour[3], 2u);
    EXPECT_EQ(s.terminals.size(), 2u);
    EXPECT_EQ(s.terminals[0].last_code, "2");
    EXPECT_EQ(s.terminals[0].scans, 2u);
    // The next day starts with an empty chart, also before its first scan.
    now += 24s;
    EXPECT_EQ(board.Take().scans_by_hour, (std::array<std::uint64_t, 24>{}));
    board.Scanned("10.0.0.1", "4");
    EXPECT_EQ(board.Take().scans_by_hour[3], 1u);
}

TEST_F(Board, StatusErrorsAndCounters)
{
    board.Status("10.0.0.1", 0, TerminalInfo::kDisplayDamaged | 0x08, "FW 1.0");
    board.Error("10.0.0.1", VELQUARD_BUSY, "busy");
    board.Error("10.0.0.1", VELQUARD_TIMEOUT, "no acknowledgement");
    board.Acknowledged("10.0.0.1");
    board.Scanned("10.0.0.1", "5901234100007");
    for (auto outcome : {ScanAnswer::Outcome::Found, ScanAnswer::Outcome::NotFound, ScanAnswer::Outcome::BadCheckDigit,
                         ScanAnswer::Outcome::Failed, ScanAnswer::Outcome::Found}) {
        ScanAnswer a;
        a.terminal = "10.0.0.1";
        a.outcome = outcome;
        board.Answered(a);
    }
    const TerminalInfo t = board.Take().terminals.at(0);
    EXPECT_EQ(t.firmware, "FW 1.0");
    EXPECT_EQ(t.flags, 0x18);
    EXPECT_EQ(t.last_error, "no acknowledgement");
    EXPECT_EQ(t.last_error_code, VELQUARD_TIMEOUT);
    EXPECT_EQ(t.last_outcome, ScanAnswer::Outcome::Found);
    EXPECT_EQ(metrics.scans->Value(), 1);
    EXPECT_EQ(metrics.found->Value(), 2);
    EXPECT_EQ(metrics.not_found->Value(), 1);
    EXPECT_EQ(metrics.invalid_code->Value(), 1);
    EXPECT_EQ(metrics.lookup_failed->Value(), 1);
    EXPECT_EQ(metrics.timeouts->Value(), 1);
    EXPECT_EQ(metrics.busy_retries->Value(), 1);
    EXPECT_EQ(metrics.acknowledged->Value(), 1);
    EXPECT_TRUE(board.Knows("10.0.0.1"));
    EXPECT_FALSE(board.Knows("10.0.0.2"));
}

TEST_F(Board, TerminalsInAddressOrder)
{
    for (const char *address : {"198.18.0.10", "198.18.1.2", "198.18.0.9", "10.0.0.200"})
        board.Datagram(address);
    std::vector<std::string> order;
    for (const TerminalInfo &t : board.Take().terminals)
        order.push_back(t.address);
    EXPECT_THAT(order, ::testing::ElementsAre("10.0.0.200", "198.18.0.9", "198.18.0.10", "198.18.1.2"));
}

} // namespace
} // namespace velqserve
