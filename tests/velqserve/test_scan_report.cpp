// The store manager's reports: the bound of the not-found codes, the period asked for,
// the order, the batches of the recorder and the printed tables and CSV.
#include "csv_import.h"
#include "price_store.h"
#include "report_output.h"
#include "scan_recorder.h"
#include "scan_report.h"
#include "still_missing.h"
#include "temp_dir.h"

#include <sqlite3.h>

#include <sched.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace velqserve {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr std::int64_t kHour = 3600, kDay = 86400;
// The value is 3600 * 500000, so it falls exactly on the start of an hour. Scans from kNow up to
// kNow + 3599 share hour 500000, and kNow - 30 still belongs to hour 499999. Tests that count on
// scans being merged by hour depend on this.
constexpr std::int64_t kNow = 1'800'000'000; // some second of 2027

// Builds an event with found false and an empty name. The aggregate's order is code, terminal,
// name, found, time, so a field inserted into ScanEvent would shift the values here and in
// Scanned.
ScanEvent Missing(std::string code, std::int64_t at, std::string terminal = "198.18.0.1")
{
    return {std::move(code), std::move(terminal), "", false, at};
}

ScanEvent Scanned(std::string barcode, std::string name, std::int64_t at)
{
    return {std::move(barcode), "198.18.0.1", std::move(name), true, at};
}

// Gives each test its own temporary directory holding a price list made by PriceStore. Reports are
// opened on that same file, which has no report tables until something opened for writing has made
// them, so a test can look at both states.
class Reports : public ::testing::Test {
protected:
    Reports()
    {
        PriceStore::Opened opened = PriceStore::OpenFile(db_, PriceStore::Open::Create, false);
        EXPECT_TRUE(opened.store) << opened.error;
    }
    std::unique_ptr<ScanReport> Open(bool write = true)
    {
        std::string error;
        auto report = ScanReport::Open(db_, write, error);
        EXPECT_TRUE(report) << error;
        return report;
    }
    // The time passed as now is separate from the times in the events. It decides which old
    // product counts are dropped, so a test can move the clock forward without adding a scan.
    void Record(ScanReport &report, const std::vector<ScanEvent> &events, std::int64_t now = kNow)
    {
        std::string error;
        EXPECT_TRUE(report.Record(events, now, error)) << error;
    }
    // Returns the codes in the order the report gives them, so callers check sorting and limit
    // together. A failed read is reported through the expectation and then becomes an empty list,
    // which keeps the loop from touching an empty optional.
    std::vector<std::string> Codes(ScanReport &report, std::int64_t since = 0, std::size_t limit = 100)
    {
        std::string error;
        auto rows = report.NotFound(since, limit, error);
        EXPECT_TRUE(rows) << error;
        std::vector<std::string> codes;
        for (const NotFoundRow &r : rows.value_or(std::vector<NotFoundRow>{}))
            codes.push_back(r.code);
        return codes;
    }
    // Works like Codes, but keeps the barcode and count. The name is left out, so a test about
    // names has to call ScanReport::Top itself.
    std::vector<std::pair<std::string, std::int64_t>> Top(ScanReport &report, std::int64_t since,
                                                          std::size_t limit = 100)
    {
        std::string error;
        auto rows = report.Top(since, limit, error);
        EXPECT_TRUE(rows) << error;
        std::vector<std::pair<std::string, std::int64_t>> top;
        for (const TopRow &r : rows.value_or(std::vector<TopRow>{}))
            top.emplace_back(r.barcode, r.count);
        return top;
    }

    // Must stay declared before db_, whose initialiser uses it. Members are also destroyed in
    // reverse order, so the directory outlives the path built from it.
    test::TempDir dir_;
    std::filesystem::path db_ = dir_ / "velqserve.db";
};

// The second batch brings a scan at 50 to a row that spans 100 to 300. The count becomes 3 and the
// first time drops to 50, but the last time stays 300, and so the terminal stays that of the scan
// at 300, not that of the scan recorded last.
TEST_F(Reports, ACodeKeepsItsCountFirstAndLastSeenAndLatestTerminal)
{
    auto report = Open();
    Record(*report, {Missing("590123", 100, "198.18.0.1"), Missing("590123", 300, "198.18.0.2")});
    // A batch may hold an older scan after a newer one: first and last seen stay right.
    Record(*report, {Missing("590123", 50, "198.18.0.3")});
    std::string error;
    auto rows = report->NotFound(0, 10, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].count, 3);
    EXPECT_EQ((*rows)[0].firstSeen, 50);
    EXPECT_EQ((*rows)[0].lastSeen, 300);
    EXPECT_EQ((*rows)[0].terminal, "198.18.0.2");
}

TEST_F(Reports, BoundDropsTheLeastRecentlySeen)
{
    struct Step {
        std::vector<ScanEvent> batch;
        std::vector<std::string> kept; // by count, then latest first
    };
    // The steps build on one another: each starts from the rows the previous one left. The last
    // step shows that recency alone decides who goes. With b at 50, d at 40 and e at 60, the
    // newcomers at 80, 90 and 100 take the three places, and b is dropped although its count is 2.
    // The count affects only the order of the listing.
    const Step steps[] = {
        {{Missing("a", 10), Missing("b", 20), Missing("c", 30)}, {"c", "b", "a"}},
        // d is the fourth: a, seen longest ago, goes.
        {{Missing("d", 40)}, {"d", "c", "b"}},
        // b seen again is recent now; the next newcomer drops c, not b.
        {{Missing("b", 50)}, {"b", "d", "c"}},
        {{Missing("e", 60)}, {"b", "e", "d"}},
        // Past the bound within one batch: the batch's own oldest go too.
        {{Missing("f", 70), Missing("g", 80), Missing("h", 90), Missing("i", 100)}, {"i", "h", "g"}},
    };
    auto report = Open();
    report->SetMaxNotFound(3);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        Record(*report, steps[i].batch);
        EXPECT_THAT(Codes(*report), ElementsAreArray(steps[i].kept)) << "step " << i;
    }
}

TEST_F(Reports, NotFoundSinceAndOrder)
{
    auto report = Open();
    Record(*report, {Missing("old", kNow - 8 * kDay), Missing("old", kNow - 8 * kDay), Missing("old", kNow - 8 * kDay),
                     Missing("twice", kNow - 2 * kDay), Missing("twice", kNow - 3 * kHour),
                     Missing("recent", kNow - kHour), Missing("alsorecent", kNow - kHour)});
    // The period selects codes by when they were last seen, but does not cut their counts. With
    // since at three hours ago only one scan of "twice" lies inside the period, yet it still comes
    // before the two codes seen later, because its full count of 2 is used.
    const struct {
        std::int64_t since;
        std::vector<std::string> codes;
    } cases[] = {
        {0, {"old", "twice", "alsorecent", "recent"}}, // most scanned first; equal: latest, then code
        {kNow - 7 * kDay, {"twice", "alsorecent", "recent"}},
        {kNow - 3 * kHour, {"twice", "alsorecent", "recent"}}, // last seen exactly at since counts
        {kNow - 2 * kHour, {"alsorecent", "recent"}},
        {kNow, {}},
    };
    for (const auto &c : cases)
        EXPECT_THAT(Codes(*report, c.since), ElementsAreArray(c.codes)) << "since now-" << kNow - c.since;
    // The limit is applied after sorting. "old" comes first for its three scans although it was
    // last seen longest ago.
    EXPECT_THAT(Codes(*report, 0, 2), ElementsAre("old", "twice"));
}

TEST_F(Reports, TopOfTheDayAndWeek)
{
    auto report = Open();
    std::vector<ScanEvent> scans;
    for (int i = 0; i < 5; ++i)
        scans.push_back(Scanned("111", "Mleko", kNow - 3 * kDay)); // this week, not today
    for (int i = 0; i < 3; ++i)
        scans.push_back(Scanned("222", "Chleb", kNow - 2 * kHour));
    scans.push_back(Scanned("333", "Masło", kNow - kHour));
    scans.push_back(Scanned("333", "Masło extra", kNow - 30));
    scans.push_back(Scanned("444", "Ser", kNow - 10 * kDay)); // before the week
    Record(*report, scans);
    using Count = std::pair<std::string, std::int64_t>;
    // The five scans of "111" are three days old and stay out of the day, so "222" leads. Unlike
    // the not-found report, the sum covers only the hours inside the period.
    EXPECT_THAT(Top(*report, kNow - kDay), ElementsAre(Count{"222", 3}, Count{"333", 2}));
    EXPECT_THAT(Top(*report, kNow - 7 * kDay), ElementsAre(Count{"111", 5}, Count{"222", 3}, Count{"333", 2}));
    EXPECT_THAT(Top(*report, kNow - 7 * kDay, 1), ElementsAre(Count{"111", 5}));
    EXPECT_THAT(Top(*report, 0), ElementsAre(Count{"111", 5}, Count{"222", 3}, Count{"333", 2}, Count{"444", 1}));
    std::string error;
    auto rows = report->Top(kNow - kDay, 10, error);
    ASSERT_TRUE(rows) << error;
    // Both scans of "333" fall in hour 499999 and make one count, and the name comes from the one
    // at kNow - 30.
    EXPECT_EQ((*rows)[1].name, "Masło extra"); // the latest name
    // Counts older than the time kept are gone at the next batch.
    Record(*report, {}, kNow - 9 * kDay + ScanReport::kKeepSeconds);
    // With that clock the oldest time kept is kNow - 9 days. "444", scanned ten days before kNow,
    // is dropped, while "111" at three days stays. The batch was empty, so the clean-up does not
    // depend on there being scans to write.
    EXPECT_THAT(Top(*report, 0), ElementsAre(Count{"111", 5}, Count{"222", 3}, Count{"333", 2}));
}

TEST_F(Reports, CodesKeepTheirBytes)
{
    auto report = Open();
    // The length is given because the text contains a NUL byte. Built from the bare literal, the
    // string would end after "59" and the test would no longer cover binary codes.
    const std::string odd("59\0\x1b[31m\xff", 8);
    Record(*report, {Missing(odd, 10), Missing("590", 20)});
    EXPECT_THAT(Codes(*report), ElementsAre("590", odd));
}

TEST_F(Reports, ADatabaseWithoutTheTablesReportsNothingAndIsNotChanged)
{
    auto reader = Open(false);
    EXPECT_THAT(Codes(*reader), ElementsAre());
    EXPECT_THAT(Top(*reader, 0), ElementsAre());
    std::string error;
    // A report opened for reading refuses to record and says why in error, instead of creating the
    // tables that are missing.
    EXPECT_FALSE(reader->Record({Missing("1", 1)}, kNow, error));
    EXPECT_FALSE(error.empty());
    // A missing file reports nothing when read and is not made by reading; the writer
    // makes it.
    auto none = ScanReport::Open(dir_ / "none.db", false, error);
    ASSERT_TRUE(none) << error;
    EXPECT_THAT(Codes(*none), ElementsAre());
    // Checked after the query as well as the opening, so neither of the two may create the file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.db"));
    auto made = ScanReport::Open(dir_ / "none.db", true, error);
    ASSERT_TRUE(made) << error;
    Record(*made, {Missing("1", 1)});
    EXPECT_THAT(Codes(*Open(false)), ElementsAre()); // the list's file has none
    EXPECT_THAT(Codes(*ScanReport::Open(dir_ / "none.db", false, error)), ElementsAre("1"));
}

// The scans of each hour, found or not, for the page's chart after a restart.
TEST_F(Reports, ScansPerHourFoundOrNot)
{
    auto report = Open();
    const std::int64_t hour = kNow / kHour * kHour;
    Record(*report, {Scanned("1", "A", hour + 10), Scanned("1", "A", hour + 20), Missing("9", hour + 30),
                     Scanned("2", "B", hour - 40 * kDay)});
    Record(*report, {Missing("9", hour + kHour + 1), Scanned("2", "B", hour + kHour + 5)});
    std::string error;
    auto hours = report->ScansByHour(hour - kHour, error);
    ASSERT_TRUE(hours) << error;
    EXPECT_THAT(*hours, ElementsAre(std::pair{hour, std::int64_t{3}}, std::pair{hour + kHour, std::int64_t{2}}));
    auto all = report->ScansByHour(0, error);
    ASSERT_TRUE(all) << error;
    EXPECT_EQ(all->size(), 2u) << "the hour 40 days ago is pruned as the products' counts are";
    // A file without the table (an earlier version's) has none to give.
    report.reset();
    sqlite3 *file = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &file), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(file, "DROP TABLE report_hours", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(file);
    auto reader = Open(false);
    auto none = reader->ScansByHour(0, error);
    ASSERT_TRUE(none) << error;
    EXPECT_TRUE(none->empty());
}

// A code imported since it was scanned is no gap any more: left out of the report, found
// as a terminal's scan would find it.
TEST_F(Reports, CodesTheListHoldsByNowAreLeftOut)
{
    auto list = PriceStore::OpenFile(dir_ / "list.db", PriceStore::Open::Create, false);
    ASSERT_TRUE(list.store) << list.error;
    std::istringstream csv("barcode,name,price,unit\n5901234123457,Mleko,3.99,\n036000291452,Upc,1,\n"
                           "00101,Jablka,4.99,kg\n");
    ImportOptions options;
    ASSERT_TRUE(ImportCsv(csv, *list.store, options).changed);
    std::vector<NotFoundRow> rows;
    for (const char *code : {"5901234123457", // listed now
                             "4006381333931", // still missing
                             "0036000291452", // the UPC-A listed now, scanned as its EAN-13
                             "2000101004561", // weighed: its item 00101 listed now
                             "9780201379624", "\x1b[2J"})
        rows.push_back({code, 1, kNow, kNow, "198.18.0.1"});
    std::string error;
    auto all = rows;
    ASSERT_TRUE(DropListed(all, *list.store, WeighedRules::Default(), 100, error)) << error;
    std::vector<std::string> codes;
    for (const NotFoundRow &r : all)
        codes.push_back(r.code);
    EXPECT_THAT(codes, ElementsAre("4006381333931", "9780201379624", "\x1b[2J"));
    ASSERT_TRUE(DropListed(rows, *list.store, WeighedRules::Default(), 2, error)) << error;
    EXPECT_EQ(rows.size(), 2u) << "the limit counts the rows left";
}

TEST(ReportsFile, BesideTheList)
{
    // The suffix goes before the extension, or at the end when there is none. In the last case
    // only the file name's own extension counts: the dot in the directory "a.b" is left alone.
    EXPECT_EQ(ReportsFileFor("/var/lib/velqserve/velqserve.db"), "/var/lib/velqserve/velqserve-reports.db");
    EXPECT_EQ(ReportsFileFor("prices"), "prices-reports");
    EXPECT_EQ(ReportsFileFor("a.b/copy.sqlite3"), "a.b/copy-reports.sqlite3");
}

// An earlier version kept the reports in the list's own file: moved at the recorder's
// start, the list's tables dropped, rows already moved (a move cut short) not counted twice.
TEST_F(Reports, AnEarlierVersionsReportsMoveOutOfTheList)
{
    {
        auto old = Open(); // the tables in the list's file, as earlier versions made them
        Record(*old, {Missing("590", 100, "198.18.0.1"), Missing("590", 200, "198.18.0.2"),
                      Scanned("111", "Mleko", kNow - kHour)});
    }
    // The target file has to exist with part of the rows before the recorder starts, as that is
    // the state an interrupted move leaves. "590" is then in both files and "111" only in the
    // list's.
    const std::filesystem::path reports = ReportsFileFor(db_);
    std::string error;
    {
        // A move that stopped after the copy: "590" is there already.
        auto cut = ScanReport::Open(reports, true, error);
        ASSERT_TRUE(cut) << error;
        Record(*cut, {Missing("590", 100, "198.18.0.1"), Missing("590", 200, "198.18.0.2")});
    }
    {
        ScanRecorder recorder(reports, std::chrono::hours(1), 2000, {}, db_);
        recorder.Add(Missing("590", 300, "198.18.0.3"));
    } // moved at the start; the scan written at the stop
    auto moved = ScanReport::Open(reports, false, error);
    ASSERT_TRUE(moved) << error;
    auto rows = moved->NotFound(0, 10, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 1u);
    // Two scans were already in the target and one was added to the recorder. Adding the list's
    // row for "590" again would give 5. The product "111" was missing from the target, so its
    // count of 1 below shows that the remaining rows were still moved.
    EXPECT_EQ((*rows)[0].count, 3);
    EXPECT_EQ((*rows)[0].terminal, "198.18.0.3");
    using Count = std::pair<std::string, std::int64_t>;
    EXPECT_THAT(Top(*moved, 0), ElementsAre(Count{"111", 1}));
    sqlite3 *list = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &list), SQLITE_OK);
    // Starts at a value no count can have, so a query that fails leaves -1 and the check for zero
    // tables cannot pass by accident.
    int tables = -1;
    sqlite3_exec(
        list, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'report%'",
        [](void *n, int, char **v, char **) {
            *static_cast<int *>(n) = std::atoi(v[0]);
            return 0;
        },
        &tables, nullptr);
    sqlite3_close(list);
    EXPECT_EQ(tables, 0) << "the list's file keeps no report table";
}

TEST_F(Reports, RecorderWritesWhatGatheredInOneBatch)
{
    {
        ScanRecorder recorder(db_, std::chrono::milliseconds(0)); // no thread: flushed by hand
        recorder.Add(Missing("1", kNow));
        recorder.Add(Missing("1", kNow + 1));
        EXPECT_THAT(Codes(*Open(false)), ElementsAre()); // nothing written on Add
        EXPECT_TRUE(recorder.Flush());
        EXPECT_THAT(Codes(*Open(false)), ElementsAre("1"));
        recorder.Add(Missing("2", kNow + 2));
    } // the last scans are written when the recorder stops
    // "1" comes first because it was scanned twice. With equal counts the later "2" would lead, so
    // the order also shows that both scans of "1" were counted.
    EXPECT_THAT(Codes(*Open(false)), ElementsAre("1", "2"));
}

TEST_F(Reports, ABatchTheFileRefusesWaitsForTheNext)
{
    ScanRecorder recorder(db_, std::chrono::milliseconds(0), 0); // no thread, no wait for the lock
    recorder.Add(Missing("1", kNow));
    ASSERT_TRUE(recorder.Flush()); // the tables exist
    // A second connection holds the write lock. BEGIN IMMEDIATE takes it at once, not at the first
    // write, so the recorder's flush meets a locked file although this connection changes nothing.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK); // as an import does
    recorder.Add(Missing("2", kNow + 1));
    EXPECT_FALSE(recorder.Flush());
    recorder.Add(Missing("3", kNow + 2));
    EXPECT_FALSE(recorder.Flush());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(recorder.Flush());
    // Each code has a count of 1, so the latest comes first. Had a refused batch been written
    // twice, its code would have a higher count and move to the front; had it been lost, its code
    // would be absent.
    EXPECT_THAT(Codes(*Open(false)), ElementsAre("3", "2", "1"));
}

// More rows than one transaction takes, refused twice (the second time with rows kept
// from the first) and then written: every scan counted once, the later scans' terminal
// and name win, the bound applied to the whole.
TEST_F(Reports, RecorderWritesManyRowsInTransactionsAndKeepsWhatTheFileRefused)
{
    // The missing codes alone need more than three transactions, and the loop below adds as many
    // product rows again.
    constexpr int kCodes = 3 * static_cast<int>(ScanRecorder::kRowsPerTransaction) + 17;
    auto code = [](int i) { return std::string("c").append(std::to_string(i)); };
    ScanRecorder recorder(db_, std::chrono::milliseconds(0), 0);
    recorder.Add(Missing("first", kNow));
    ASSERT_TRUE(recorder.Flush()); // the tables exist
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
    // A failed ASSERT inside a lambda returns only from the lambda, and needs it to return void.
    // The test itself runs on after such a failure.
    auto hold = [&] { ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK); };
    auto release = [&] { ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); };
    hold();
    for (int i = 0; i < kCodes; ++i) {
        recorder.Add(Missing(code(i), kNow + i));
        recorder.Add(Scanned(std::to_string(i), "P", kNow));
    }
    EXPECT_FALSE(recorder.Flush()); // all rows kept
    // Every second code is scanned again, at a time later than any in the first round, whose last
    // is kNow + kCodes - 1. These rows must therefore take the new last time and the second
    // terminal when they are merged with the kept ones.
    for (int i = 0; i < kCodes; i += 2)
        recorder.Add(Missing(code(i), kNow + kCodes, "198.18.0.2"));
    EXPECT_FALSE(recorder.Flush()); // the kept rows refused again, the new batch waits whole
    // Falls in the same hour as the first scan of product "0", so the two have to end in one row
    // with count 2 and the later name, although they reached the recorder on either side of two
    // refusals.
    recorder.Add(Scanned("0", "P new", kNow + 1));
    release();
    sqlite3_close(other);
    ASSERT_TRUE(recorder.Flush());

    std::string error;
    auto report = Open(false);
    auto missing = report->NotFound(0, 100'000, error);
    ASSERT_TRUE(missing) << error;
    ASSERT_EQ(missing->size(), static_cast<std::size_t>(kCodes) + 1);
    std::int64_t counted = 0;
    for (const NotFoundRow &r : *missing)
        counted += r.count;
    // One scan of "first", one of each code, and one more for each even index. With five codes,
    // indexes 0, 2 and 4 repeat, which is (5 + 1) / 2 = 3, for a total of 1 + 5 + 3 = 9. A row
    // lost or written twice changes the sum.
    EXPECT_EQ(counted, 1 + kCodes + (kCodes + 1) / 2);
    // All even codes have the same count and last time, so the tie is settled by the code as text,
    // where "c0" sorts before "c10" and "c2".
    EXPECT_EQ(missing->front().code, "c0"); // twice, and seen last
    EXPECT_EQ(missing->front().firstSeen, kNow);
    EXPECT_EQ(missing->front().lastSeen, kNow + kCodes);
    EXPECT_EQ(missing->front().terminal, "198.18.0.2");
    auto top = report->Top(0, 100'000, error);
    ASSERT_TRUE(top) << error;
    ASSERT_EQ(top->size(), static_cast<std::size_t>(kCodes));
    EXPECT_EQ(top->front().barcode, "0");
    EXPECT_EQ(top->front().count, 2);
    EXPECT_EQ(top->front().name, "P new");
}

// The thread that writes takes only the time that answers leave.
TEST_F(Reports, RecorderThreadIsInTheIdleClass)
{
    // Linux lists each thread of the process as a directory named by its thread id, and
    // sched_getscheduler accepts such an id. A thread that ends between the listing and the call
    // gives -1, and then the comparison adds 0 to either count.
    auto idleThreads = [] {
        int idle = 0, others = 0;
        for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
            const int policy = sched_getscheduler(std::stoi(task.path().filename().string()));
            (policy == SCHED_IDLE ? idle : others) += policy >= 0;
        }
        return std::pair(idle, others);
    };
    // A new thread normally inherits its creator's scheduling class. Started in the idle class,
    // the test would find an idle thread whether or not the recorder had set one.
    ASSERT_EQ(idleThreads().first, 0) << "the test runs in the idle class already";
    ScanRecorder recorder(db_, std::chrono::hours(1));
    std::pair<int, int> threads;
    // The new thread may not have changed its class yet when the constructor returns, so this
    // polls for up to 500 * 10 ms = 5 s.
    for (int tries = 0; tries < 500 && (threads = idleThreads()).first == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(threads.first, 1) << "the recorder's thread";
    EXPECT_GE(threads.second, 1) << "the test's own thread keeps its class";
}

TEST_F(Reports, RecorderWritesBeforeItsTimeWhenTheBatchIsBig)
{
    const std::string name(100, 'x');
    // Counts the bytes of the names only, which is enough to exceed the mark. For a mark of 1000
    // bytes it would give 1000 / 100 + 1 = 11 scans, with 1100 bytes of names.
    const std::size_t scans = ScanRecorder::kWriteAtBytes / name.size() + 1; // past the mark
    {
        ScanRecorder recorder(db_, std::chrono::hours(1)); // the period never comes in this test
        for (std::size_t i = 0; i < scans; ++i)
            recorder.Add(Scanned(std::to_string(i % 100), name, kNow));
        std::vector<std::pair<std::string, std::int64_t>> top;
        // Each try opens a fresh reader and asks for one row. Any row is proof of an early write,
        // as neither the period nor the recorder's end has come yet.
        for (int tries = 0; tries < 500 && top.empty(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            top = Top(*Open(false), 0, 1);
        }
        EXPECT_FALSE(top.empty()) << "nothing written within 5 s";
        recorder.Add(Scanned("last", name, kNow));
    } // the rest when it stops: every scan counted once
    std::string error;
    auto rows = Open(false)->Top(0, 1000, error);
    ASSERT_TRUE(rows) << error;
    // The barcodes repeat from "0" to "99" within one hour, which makes 100 rows, and "last" adds
    // one. The sum below then checks that the early write and the final one together neither lose
    // nor repeat a scan.
    EXPECT_EQ(rows->size(), 101u);
    std::int64_t counted = 0;
    for (const TopRow &r : *rows)
        counted += r.count;
    EXPECT_EQ(counted, static_cast<std::int64_t>(scans + 1));
}

// Merged rows: what a batch writes.  Each case: scans in the order added, the rows.
TEST(Tally, MergesScansOfARowInKeyOrder)
{
    const ScanEvent seen = Missing("590", kNow, "198.18.0.1");
    const struct {
        const char *what;
        std::vector<ScanEvent> scans;
        // The values are found, hour, code, text, count, first and last. The text is the terminal
        // for a missing code and the name for a product. A product's hour is its time divided by
        // 3600, so 25210 gives 7 and 28800 gives 8. A missing code has hour 0 whatever its time,
        // which keeps all its scans in one row.
        std::vector<ScanTally> rows;
    } cases[] = {
        {"nothing", {}, {}},
        {"a code scanned thrice: first, last, the latest terminal (an older scan added last)",
         {Missing("590", 200, "198.18.0.1"), Missing("590", 300, "198.18.0.2"), Missing("590", 100, "198.18.0.3")},
         {{false, 0, "590", "198.18.0.2", 3, 100, 300}}},
        {"the same second: the later added names the terminal",
         {Missing("590", 5, "198.18.0.1"), Missing("590", 5, "198.18.0.2")},
         {{false, 0, "590", "198.18.0.2", 2, 5, 5}}},
        {"a product per hour, the name of its latest scan",
         {Scanned("111", "Mleko", 7 * kHour + 10), Scanned("111", "Mleko 2%", 7 * kHour + 20),
          Scanned("111", "Mleko", 8 * kHour)},
         {{true, 7, "111", "Mleko 2%", 2, 7 * kHour + 10, 7 * kHour + 20},
          {true, 8, "111", "Mleko", 1, 8 * kHour, 8 * kHour}}},
        {"missing before found, then by hour and code; a code both missing and found is two rows",
         {Scanned("222", "Chleb", kHour), seen, Scanned("111", "Ser", 2 * kHour), Scanned("590", "Nowy", kHour),
          Missing("111", 9)},
         {{false, 0, "111", "198.18.0.1", 1, 9, 9},
          {false, 0, "590", "198.18.0.1", 1, kNow, kNow},
          {true, 1, "222", "Chleb", 1, kHour, kHour},
          {true, 1, "590", "Nowy", 1, kHour, kHour},
          {true, 2, "111", "Ser", 1, 2 * kHour, 2 * kHour}}},
    };
    auto fields = [](const ScanTally &r) {
        return std::tuple(r.found, r.hour, r.code, r.text, r.count, r.first, r.last);
    };
    for (const auto &c : cases) {
        ScanBatch batch;
        for (const ScanEvent &e : c.scans)
            batch.Add(e);
        const std::vector<ScanTally> rows = Tally(batch);
        // Has to stop the test on a mismatch, because the loop after it indexes the expected rows
        // by the position in the actual ones.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(fields(rows[i]), fields(c.rows[i])) << c.what << ", row " << i;
    }
}

// The events cover empty texts, a NUL inside a code, negative and largest times, and lengths on
// both sides of 255. Each is read back both from the batch it was added to and from one it was
// appended to.
TEST(ScanBatch, KeepsEveryFieldAndTheOrder)
{
    const std::string withNul("59\0\x1b\xff", 5);
    const ScanEvent events[] = {
        {"", "", "", false, 0},
        {withNul, "198.18.0.1", "", false, -1},
        {"5901234123457", "198.18.255.255", "Ser żółty nr 7", true, 1'800'000'000},
        // Lengths about the one-byte form's end, and far past it.
        {std::string(254, 'a'), std::string(255, 'b'), std::string(256, 'c'), true, 42},
        {"1", "198.18.0.2", std::string(70000, 'n'), true, INT64_MAX},
    };
    ScanBatch batch;
    for (const ScanEvent &e : events)
        batch.Add(e);
    EXPECT_EQ(batch.Size(), std::size(events));
    // Holds an event of its own first, so Append has to add after existing content. The source
    // batch is read in the same loop afterwards and must still have all its events.
    ScanBatch copy;
    copy.Add("first", "198.18.0.9", "", false, 1);
    copy.Append(batch);
    EXPECT_EQ(copy.Size(), std::size(events) + 1);
    for (const ScanBatch *b : {&batch, &copy}) {
        std::vector<ScanEvent> read;
        b->ForEach([&](const ScanBatch::View &v) {
            // Copies the view's texts into strings, so the comparison after ForEach does not
            // depend on how long a view stays valid.
            read.push_back({std::string(v.code), std::string(v.terminal), std::string(v.name), v.found, v.at});
            return true;
        });
        // Removes the extra first event, after which both batches are compared with the same
        // table.
        if (b == &copy) {
            ASSERT_FALSE(read.empty());
            EXPECT_EQ(read.front().code, "first");
            read.erase(read.begin());
        }
        ASSERT_EQ(read.size(), std::size(events));
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].code, events[i].code) << i;
            EXPECT_EQ(read[i].terminal, events[i].terminal) << i;
            EXPECT_EQ(read[i].name, events[i].name) << i;
            EXPECT_EQ(read[i].found, events[i].found) << i;
            EXPECT_EQ(read[i].at, events[i].at) << i;
        }
    }
    std::size_t seen = 0;
    // The callback returns true at the first event and false at the second, so the count ends at 2
    // although the batch holds five.
    batch.ForEach([&](const ScanBatch::View &) { return ++seen < 2; }); // false stops
    EXPECT_EQ(seen, 2u);
    batch.Clear();
    EXPECT_TRUE(batch.Empty());
    // This callback would raise the count if it were called. An unchanged 2 shows that a cleared
    // batch visits nothing.
    batch.ForEach([&](const ScanBatch::View &) { return ++seen > 0; });
    EXPECT_EQ(seen, 2u);
}

TEST(ParseSince, Forms)
{
    // An accepted text is a number and a lower-case d or h with nothing around it, as in 12h for
    // 43200 seconds. Zero, five digits, a sign, a fraction, a space or a missing part gives an
    // empty optional, not a nearby value.
    const struct {
        const char *text;
        std::optional<std::int64_t> seconds;
    } cases[] = {{"7d", 7 * kDay}, {"1d", kDay}, {"12h", 12 * kHour}, {"9999h", 9999 * kHour}, {"0d", {}}, {"d", {}},
                 {"7", {}},        {"-1d", {}},  {"7w", {}},          {"10000d", {}},          {"7D", {}}, {"", {}},
                 {" 7d", {}},      {"1.5d", {}}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseSince(c.text), c.seconds) << c.text;
}

TEST(ReportOutput, NotFoundCsvIsEscapedAndSafeForSpreadsheets)
{
    std::ostringstream out;
    // A leading =, - or @ gets an apostrophe, so that a spreadsheet shows text and does not run a
    // formula. Control bytes become \x and two hex digits, and so does the backslash itself, so a
    // printed escape cannot be confused with the same characters in a code. The apostrophe goes in
    // before the CSV quoting: -5,"x" becomes '-5,"x" and then "'-5,""x""".
    PrintNotFound({{"=1+2", 3, 0, 0, "198.18.0.1"},
                   {std::string("\x1b[2J\n", 5), 1, 0, 0, "198.18.0.2"},
                   {"-5,\"x\"", 1, 0, 0, "198.18.0.3"},
                   {"@\\", 1, 0, 0, "198.18.0.4"}},
                  true, out);
    const std::string text = out.str();
    // A header and one line per code: no raw newline.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "code,count,first_seen,last_seen,terminal");
    EXPECT_THAT(text, HasSubstr("\n'=1+2,3,"));
    EXPECT_THAT(text, HasSubstr("\n\\x1B[2J\\x0A,1,"));
    EXPECT_THAT(text, HasSubstr("\n\"'-5,\"\"x\"\"\",1,"));
    EXPECT_THAT(text, HasSubstr("\n'@\\x5C,1,"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(ReportOutput, TablesLineUpAndSayWhenEmpty)
{
    std::ostringstream table;
    PrintTop({{"5900000000001", "Masło ekstra", 12}, {"42", "Ser", 7}}, false, table);
    std::istringstream lines(table.str());
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    // The barcode column is as wide as its longest value, here 13 characters, followed by two
    // spaces. Counts are aligned right under their heading. The name is last, so letters of more
    // than one byte cannot shift another column.
    EXPECT_EQ(header, "#  BARCODE        COUNT  NAME");
    EXPECT_EQ(first, "1  5900000000001     12  Masło ekstra");
    EXPECT_EQ(second, "2  42                 7  Ser");
    std::ostringstream csv;
    PrintTop({{"1", "+cmd", 2}}, true, csv);
    // The CSV has the name before the count, the other way round from the table, and a leading +
    // gets the apostrophe too.
    EXPECT_EQ(csv.str(), "rank,barcode,name,count\n1,1,'+cmd,2\n");
    // An empty result is a sentence in the table form, but in CSV it is still the header alone, so
    // a program reading it finds the usual columns and no rows.
    std::ostringstream none, noneCsv;
    PrintNotFound({}, false, none);
    PrintNotFound({}, true, noneCsv);
    EXPECT_EQ(none.str(), "no code was missing from the price list in this period\n");
    EXPECT_EQ(noneCsv.str(), "code,count,first_seen,last_seen,terminal\n");
}

} // namespace
} // namespace velqserve
