// Replacing the copy from the central list's rows (a fake source here; the real
// PostgreSQL server in test_central_pg.cpp): one transaction, bad rows skipped, a source
// that fails part way or an empty list leaves the copy whole; the refresh schedule and
// the age warning; passwords hidden in what is logged.
#include "central_copy.h"
#include "copy_changes.h"
#include "copy_refresher.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace velqserve {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using test::TempDir;

CentralRow Row(std::string barcode, std::string name, std::string price)
{
    CentralRow r;
    r.barcode = std::move(barcode);
    r.name = std::move(name);
    r.priceMinor = std::move(price);
    return r;
}

RowSource Rows(std::vector<CentralRow> rows, bool failAtEnd = false)
{
    return [rows, failAtEnd](const std::function<void(CentralRow &&)> &take, std::string &error) {
        for (CentralRow r : rows)
            take(std::move(r));
        if (failAtEnd)
            error = "server closed the connection unexpectedly";
        return !failAtEnd;
    };
}

class CentralCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = PriceStore::OpenFile(dir_ / "copy.db", PriceStore::Open::Create, false);
        ASSERT_TRUE(opened.store) << opened.error;
        store_ = std::move(opened.store);
    }
    std::vector<std::string> Listed()
    {
        std::vector<std::string> out;
        std::string error;
        store_->ForEach(
            [&](const Product &p) { out.push_back(p.barcode + " " + p.name + " " + std::to_string(p.price)); }, error);
        return out;
    }
    // Runs `sql` on the copy file through a connection of its own (a copy made a while
    // ago, say).
    void OnCopy(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "copy.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    TempDir dir_;
    std::unique_ptr<PriceStore> store_;
};

TEST_F(CentralCopy, ReplacesTheListAndKeepsPromotions)
{
    ASSERT_TRUE(ReplaceCopy(*store_, "old", Rows({Row("111", "Old", "100")})).ok);
    CentralRow promo = Row("5901234100007", "Chleb", "649");
    promo.unit = "szt";
    promo.promoPriceMinor = "5";
    promo.promoFrom = "2026-01-01";
    const SyncResult r = ReplaceCopy(*store_, "postgresql://central/prices", Rows({promo, Row("222", "Zero", "0")}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, 2);
    EXPECT_THAT(Listed(), ElementsAre("222 Zero 0", "5901234100007 Chleb 649"));
    const auto found = store_->Find({"5901234100007"});
    EXPECT_EQ(found.product.promoPrice, 5);
    EXPECT_EQ(found.product.unit, "szt");
    EXPECT_EQ(found.product.promoFrom, "2026-01-01");
    const auto refreshed = CopyRefreshedAt(dir_ / "copy.db");
    ASSERT_TRUE(refreshed);
    EXPECT_LT(std::chrono::system_clock::now() - *refreshed, 5s);
    EXPECT_EQ(CopyRows(dir_ / "copy.db"), 2);
}

TEST_F(CentralCopy, AFailedOrEmptyRefreshKeepsTheLastGoodCopy)
{
    ASSERT_TRUE(ReplaceCopy(*store_, "good", Rows({Row("111", "Good", "100"), Row("222", "Good too", "200")})).ok);
    const auto before = CopyRefreshedAt(dir_ / "copy.db");
    struct Case {
        const char *what;
        RowSource source;
        const char *error;
    } cases[] = {
        {"the link drops part way", Rows({Row("111", "New", "1"), Row("333", "New", "3")}, true),
         "closed the connection"},
        {"an empty central list", Rows({}), "the central list is empty"},
        {"only bad rows", Rows({Row("1 1", "Blank in the code", "1")}), "no row of the central list is usable"},
    };
    for (Case &c : cases) {
        const SyncResult r = ReplaceCopy(*store_, "central", c.source);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_THAT(r.error, HasSubstr(c.error)) << c.what;
        EXPECT_THAT(Listed(), ElementsAre("111 Good 100", "222 Good too 200")) << c.what;
        EXPECT_EQ(CopyRefreshedAt(dir_ / "copy.db"), before) << c.what;
    }
}

TEST_F(CentralCopy, BadRowsAreSkippedAndNamed)
{
    const SyncResult r = ReplaceCopy(*store_, "central",
                                     Rows({Row("111", "Good", "100"), Row("1 1", "Blank in the code", "1"),
                                           Row("222", "Negative", "-5"), Row(std::string(49, '7'), "Long", "1")}));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, 1);
    ASSERT_EQ(r.skipped.size(), 3u);
    EXPECT_THAT(r.skipped[0], HasSubstr("barcode \"1 1\""));
    EXPECT_THAT(r.skipped[1], HasSubstr("barcode \"222\""));
    EXPECT_THAT(r.skipped[0], ::testing::Not(HasSubstr("line 0")));
}

// A whole copy and a refresh by changes name the rows they skip alike: codes from the
// central list escaped, the first 20 named, then how many more.
TEST_F(CentralCopy, BothWaysOfRefreshingNameSkippedRowsAlike)
{
    const std::string odd("59\x1b[2J", 6);
    std::vector<CentralRow> bad;
    for (int i = 0; i < 24; ++i)
        bad.push_back(Row(std::string("1 ").append(std::to_string(i)), "Blank in the code", "1"));
    bad.insert(bad.begin(), Row(odd, "Escape in the code", "1"));
    std::vector<CentralRow> whole = bad;
    whole.push_back(Row("111", "Good", "100"));
    const SyncResult copied =
        ReplaceCopy(*store_, "central", Rows(whole), {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}});
    ASSERT_TRUE(copied.ok) << copied.error;
    CentralChanges changes;
    for (const CentralRow &row : bad)
        changes.rows.push_back({row, false, {}});
    changes.mark = {2, "7:8"};
    const AppliedChanges applied = ApplyChanges(dir_ / "copy.db", {1, "5:6"}, changes, "central", true);
    ASSERT_TRUE(applied.ok) << applied.error;
    for (const std::vector<std::string> *skipped : {&copied.skipped, &applied.skipped}) {
        ASSERT_EQ(skipped->size(), 21u);
        EXPECT_THAT(skipped->front(), HasSubstr("barcode \"59\\x1B[2J\""));
        EXPECT_EQ(skipped->back(), "... and 5 more rows skipped");
        for (const std::string &line : *skipped)
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_EQ(copied.skipped, applied.skipped);
}

// A chain's changes keep the price history as an import does: a lower price between two
// full copies counts for the 30-day figure.
TEST_F(CentralCopy, ChangesKeepThePriceHistory)
{
    CentralRow coffee = Row("4006381333931", "Kawa", "2000");
    coffee.promoPriceMinor = "1500";
    coffee.promoFrom = "2000-01-01";
    ASSERT_TRUE(
        ReplaceCopy(*store_, "central", Rows({coffee}), {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}})
            .ok);
    // The copy was made a while ago (the same second would be one entry, the later price).
    OnCopy("UPDATE price_history SET since = '2026-12-01 00:00:00';"
           "UPDATE list_info SET value = '2026-12-01 00:00:00' "
           "WHERE key IN ('history_since', 'imported_local')");
    CentralChanges changes;
    changes.rows.push_back({Row("4006381333931", "Kawa", "1800"), false, {}}); // the promotion ends, cheaper
    changes.mark = {2, "7:8"};
    const AppliedChanges applied = ApplyChanges(dir_ / "copy.db", {1, "5:6"}, changes, "central", true);
    ASSERT_TRUE(applied.ok) << applied.error;
    PriceHistory history;
    std::string error;
    ASSERT_TRUE(store_->History("4006381333931", history, error)) << error;
    ASSERT_EQ(history.regular.size(), 2u);
    EXPECT_EQ(history.regular[0].price, 2000);
    EXPECT_EQ(history.regular[1].price, 1800);
    ASSERT_EQ(history.promotions.size(), 1u) << "the promotion that ran, kept";
    EXPECT_EQ(history.promotions[0].price, 1500);
    EXPECT_EQ(history.promotions[0].from, "2000-01-01 00:00:00");
}

// A central code with a blank at either end is another code than the one without: it
// is skipped and named by both ways of refreshing, never trimmed onto the real product
// (a whole copy would otherwise keep whichever of the two came last).
TEST_F(CentralCopy, ACodeWithABlankIsSkippedNotTrimmedOntoAnother)
{
    const std::string copy = (dir_ / "copy.db").string();
    for (const std::vector<CentralRow> &order : {std::vector{Row("P1 ", "Blank", "999"), Row("P1", "Real", "100")},
                                                 std::vector{Row("P1", "Real", "100"), Row("P1 ", "Blank", "999")}}) {
        const SyncResult copied = ReplaceCopy(*store_, "central", Rows(order),
                                              {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}});
        ASSERT_TRUE(copied.ok) << copied.error;
        EXPECT_THAT(Listed(), ElementsAre("P1 Real 100"));
        ASSERT_EQ(copied.skipped.size(), 1u);
        EXPECT_THAT(copied.skipped[0], HasSubstr("barcode \"P1 \": a blank"));
    }
    CentralChanges changes;
    for (const char *code : {"P1 ", "\tP1", "P1\r"}) {
        changes.rows.push_back({Row(code, "Blank", "999"), false, {}});
        changes.rows.push_back({Row(code, "Blank", "999"), true, {}}); // its deletion must not remove P1 either
    }
    changes.mark = {2, "7:8"};
    const AppliedChanges applied = ApplyChanges(copy, {1, "5:6"}, changes, "central", true);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_THAT(Listed(), ElementsAre("P1 Real 100"));
    EXPECT_EQ(applied.skipped.size(), 3u);
    EXPECT_THAT(applied.skipped, ::testing::Contains(HasSubstr("barcode \"\\x09P1\": a blank")));
}

// A refresh that would empty the copy or remove more than max_removed_share of it is
// refused and leaves the copy as it was (both ways of refreshing), unless allowed.
TEST_F(CentralCopy, ARefreshThatShrinksTheCopyTooFarIsRefused)
{
    const std::filesystem::path copy = dir_ / "copy.db";
    std::vector<CentralRow> four;
    for (const char *code : {"111", "222", "333", "444"})
        four.push_back(Row(code, "Good", "100"));
    auto fill = [&] {
        ASSERT_TRUE(
            ReplaceCopy(*store_, "central", Rows(four), {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}})
                .ok);
    };
    auto removing = [&](std::vector<const char *> codes) {
        CentralChanges changes;
        for (const char *code : codes)
            changes.rows.push_back({Row(code, "", ""), true, {}});
        changes.mark = {2, "7:8"};
        return changes;
    };
    struct Case {
        const char *what;
        std::vector<const char *> removed;
        double share;
        bool allow, refused;
        const char *error;
    } cases[] = {
        {"every product", {"111", "222", "333", "444"}, 0.5, false, true, "remove all 4 products and leave none"},
        {"three of four", {"111", "222", "333"}, 0.5, false, true, "remove 3 of 4 products, more than the 50%"},
        {"two of four: at the share", {"111", "222"}, 0.5, false, false, ""},
        {"three of four, share 0.8", {"111", "222", "333"}, 0.8, false, false, ""},
        {"every product, allowed", {"111", "222", "333", "444"}, 0.5, true, false, ""},
        {"a code not in the copy counts nothing", {"111", "999", "998"}, 0.5, false, false, ""},
    };
    for (const Case &c : cases) {
        fill();
        const AppliedChanges applied =
            ApplyChanges(copy, {1, "5:6"}, removing(c.removed), "central", true, {c.share, c.allow});
        EXPECT_EQ(applied.refused, c.refused) << c.what;
        EXPECT_EQ(applied.ok, !c.refused) << c.what;
        if (c.refused) {
            EXPECT_THAT(applied.error, HasSubstr(c.error)) << c.what;
            EXPECT_THAT(applied.error, HasSubstr("--allow-shrink")) << c.what;
            EXPECT_EQ(Listed().size(), 4u) << c.what;
            EXPECT_EQ(CopyMark(CopyInfo(copy)), (ChangeMark{1, "5:6"})) << c.what; // read again next time
        } else {
            EXPECT_EQ(CopyMark(CopyInfo(copy)), (ChangeMark{2, "7:8"})) << c.what;
        }
    }
    // A whole copy: 4 held, 1 left.
    fill();
    const SyncResult whole = ReplaceCopy(*store_, "central", Rows({Row("111", "Good", "100")}), {}, {4, {0.5, false}});
    EXPECT_TRUE(whole.refused);
    EXPECT_THAT(whole.error, HasSubstr("remove 3 of 4 products"));
    EXPECT_EQ(Listed().size(), 4u);
    const SyncResult empty = ReplaceCopy(*store_, "central", Rows({}), {}, {4, {0.5, false}});
    EXPECT_TRUE(empty.refused);
    EXPECT_THAT(empty.error, HasSubstr("remove all 4 products"));
    const SyncResult allowed = ReplaceCopy(*store_, "central", Rows({Row("111", "Good", "100")}), {}, {4, {0.5, true}});
    EXPECT_TRUE(allowed.ok) << allowed.error;
    EXPECT_EQ(Listed().size(), 1u);
}

// A row that goes and comes back keeps its past: the price before it went stays in the
// history, from when the history began.
TEST_F(CentralCopy, ARowRemovedAndBackKeepsItsPast)
{
    ASSERT_TRUE(ReplaceCopy(*store_, "central", Rows({Row("4006381333931", "Kawa", "2000")}),
                            {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}})
                    .ok);
    OnCopy("UPDATE list_info SET value = '2026-12-01 00:00:00' "
           "WHERE key IN ('history_since', 'imported_local')");
    CentralChanges gone;
    gone.rows.push_back({Row("4006381333931", "Kawa", "2000"), true, {}});
    gone.mark = {2, "7:8"};
    ASSERT_TRUE(
        ApplyChanges(dir_ / "copy.db", {1, "5:6"}, gone, "central", true, {0.5, true}).ok); // allowed: its only row
    CentralChanges back;
    back.rows.push_back({Row("4006381333931", "Kawa", "1800"), false, {}});
    back.mark = {3, "9:10"};
    const AppliedChanges applied = ApplyChanges(dir_ / "copy.db", {2, "7:8"}, back, "central", true);
    ASSERT_TRUE(applied.ok) << applied.error;
    PriceHistory history;
    std::string error;
    ASSERT_TRUE(store_->History("4006381333931", history, error)) << error;
    ASSERT_EQ(history.regular.size(), 2u);
    EXPECT_EQ(history.regular[0].price, 2000);
    EXPECT_EQ(history.regular[0].since, "2026-12-01 00:00:00");
    EXPECT_EQ(history.regular[1].price, 1800);
}

CentralRow Later(std::string barcode, std::string validFrom, std::string price)
{
    CentralRow r = Row(std::move(barcode), "Chleb", std::move(price));
    r.validFrom = std::move(validFrom);
    return r;
}

// Future rows travel with their product: both ways of refreshing hold them, the price
// in force at a moment is the latest begun, and the product's count is of products.
TEST_F(CentralCopy, FutureRowsAreHeldAheadByBothWaysOfRefreshing)
{
    CentralRow bread = Row("5901234100007", "Chleb", "400");
    bread.content = "0.500";
    bread.contentUnit = "kg";
    bread.promoPriceMinor = "350";
    bread.promoFrom = "2027-03-01 18:00";
    bread.promoTo = "2027-03-01 20:00";
    bread.lowest30dMinor = "390";
    bread.promoText = "z kartą";
    const SyncResult r = ReplaceCopy(
        *store_, "central", Rows({bread, Row("111", "Sól", "199"), Later("5901234100007", "2027-03-02 06:00", "450")}),
        {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, 2) << "products, not rows";
    EXPECT_EQ(CopyRows(dir_ / "copy.db"), 2);
    struct Case {
        const char *at;
        std::int64_t price;
        bool promotion;
    } cases[] = {{"2027-03-01 17:59:59", 400, false},
                 {"2027-03-01 18:00:00", 400, true},
                 {"2027-03-01 20:00:00", 400, false},
                 {"2027-03-02 05:59:59", 400, false},
                 {"2027-03-02 06:00:00", 450, false}};
    for (const Case &c : cases) {
        const auto found = store_->Find({"5901234100007"}, c.at);
        ASSERT_EQ(found.outcome, PriceStore::Found::Outcome::Found) << c.at;
        EXPECT_EQ(found.product.price, c.price) << c.at;
        EXPECT_EQ(PromotionInForce(found.product, c.at), c.promotion) << c.at;
    }
    const auto first = store_->Find({"5901234100007"}, "2027-03-01 19:00:00").product;
    EXPECT_EQ(first.contentMilli, 500);
    EXPECT_EQ(first.contentUnit, "kg");
    EXPECT_EQ(first.lowest30d, 390);
    EXPECT_EQ(first.promoText, "z kartą");

    // The changes: the future row moves to 07:00 and another follows; the salt gets one.
    CentralChanges changes;
    ChangedRow changed{
        bread,
        false,
        {Later("5901234100007", "2027-03-02 07:00", "460"), Later("5901234100007", "2027-03-09 06:00", "470")}};
    changes.rows.push_back(changed);
    changes.rows.push_back({Row("111", "Sól", "199"), false, {Later("111", "2027-03-02 06:00", "209")}});
    changes.mark = {2, "7:8"};
    const AppliedChanges applied = ApplyChanges(dir_ / "copy.db", {1, "5:6"}, changes, "central", true);
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(applied.rows, 2);
    EXPECT_EQ(applied.applied, 2);
    for (const auto &[at, code, price] : {std::tuple{"2027-03-02 06:30:00", "5901234100007", 400},
                                          {"2027-03-02 07:00:00", "5901234100007", 460},
                                          {"2027-03-09 06:00:00", "5901234100007", 470},
                                          {"2027-03-02 06:00:00", "111", 209}}) {
        EXPECT_EQ(store_->Find({code}, at).product.price, price) << code << " at " << at;
    }
    // The schedule withdrawn: only the product's own row stays.
    CentralChanges withdrawn;
    withdrawn.rows.push_back({bread, false, {}});
    withdrawn.mark = {3, "9:10"};
    ASSERT_TRUE(ApplyChanges(dir_ / "copy.db", {2, "7:8"}, withdrawn, "central", true).ok);
    std::vector<Product> rows;
    std::string error;
    ASSERT_TRUE(store_->Rows("5901234100007", rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].validFrom, "");
}

// A future row that the copy cannot take takes its product with it, in both ways of
// refreshing: at its minute the store would go on showing the old price.
TEST_F(CentralCopy, AFutureRowTheCopyCannotTakeTakesItsProductOut)
{
    CentralRow badLater = Later("222", "2027-03-02 06:00", "450");
    badLater.promoText = "a condition far longer than a display line";
    badLater.promoPriceMinor = "400";
    const SyncResult r =
        ReplaceCopy(*store_, "central", Rows({Row("111", "Sól", "199"), Row("222", "Chleb", "400"), badLater}),
                    {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.rows, 1);
    EXPECT_THAT(Listed(), ElementsAre("111 Sól 199"));
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_THAT(r.skipped[0], HasSubstr("barcode \"222\": a future row: promo_text"));

    CentralChanges changes;
    changes.rows.push_back({Row("111", "Sól", "199"), false, {badLater}});
    changes.mark = {2, "7:8"};
    const AppliedChanges applied = ApplyChanges(dir_ / "copy.db", {1, "5:6"}, changes, "central", true, {0.5, true});
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(applied.rows, 0);
    EXPECT_EQ(applied.removed, 1);
    ASSERT_EQ(applied.skipped.size(), 1u);
    EXPECT_THAT(applied.skipped[0], HasSubstr("barcode \"111\": a future row"));
    EXPECT_TRUE(Listed().empty());
}

// A future row that came into force by itself and is then folded into the product's
// row by the chain (one change) leaves the price before it in the history: the 30-day
// figure must not take the new price for the whole month.
TEST_F(CentralCopy, AFutureRowThatCameIntoForceStaysInTheHistory)
{
    ASSERT_TRUE(
        ReplaceCopy(*store_, "central",
                    Rows({Row("4006381333931", "Kawa", "1800"), Later("4006381333931", "2026-12-10 06:00", "2000")}),
                    {{kInfoBatch, "1"}, {kInfoFingerprint, "5:6"}, {kInfoZone, ""}})
            .ok);
    OnCopy("DELETE FROM price_history; UPDATE list_info SET value = '2026-12-01 00:00:00' "
           "WHERE key IN ('history_since', 'imported_local')");
    CentralChanges folded; // products.price = 2000, the future row removed
    folded.rows.push_back({Row("4006381333931", "Kawa", "2000"), false, {}});
    folded.mark = {2, "7:8"};
    ASSERT_TRUE(ApplyChanges(dir_ / "copy.db", {1, "5:6"}, folded, "central", true).ok);
    PriceHistory history;
    std::string error;
    ASSERT_TRUE(store_->History("4006381333931", history, error)) << error;
    ASSERT_EQ(history.regular.size(), 2u);
    EXPECT_EQ(history.regular[0].since, "2026-12-01 00:00:00");
    EXPECT_EQ(history.regular[0].price, 1800);
    EXPECT_EQ(history.regular[1].since, "2026-12-10 06:00:00");
    EXPECT_EQ(history.regular[1].price, 2000);
}

TEST(RedactUrl, HidesPasswords)
{
    struct Case {
        const char *url, *shown;
    } cases[] = {
        {"postgresql://reader:pa55@db.chain.example/prices", "postgresql://reader:***@db.chain.example/prices"},
        {"postgresql://reader@db/prices?sslmode=verify-full", "postgresql://reader@db/prices?sslmode=verify-full"},
        {"postgresql://db/prices?user=r&password=pa55&sslmode=require",
         "postgresql://db/prices?user=r&password=***&sslmode=require"},
        {"postgresql://r:p@ss@db/prices", "postgresql://r:***@db/prices"},
        {"postgresql:///prices?host=/run/pg", "postgresql:///prices?host=/run/pg"},
        // Every password-like parameter, not only the first one.
        {"postgresql://db/p?password=a&sslpassword=b&password=c",
         "postgresql://db/p?password=***&sslpassword=***&password=***"},
        {"postgresql://u:pw@db/p?sslcert=c.crt&SSLPassword=k", "postgresql://u:***@db/p?sslcert=c.crt&SSLPassword=***"},
        // A percent-encoded key is the same key to libpq.
        {"postgresql://db/p?pass%77ord=x", "postgresql://db/p?pass%77ord=***"},
        {"postgresql://db/p?mypassword", "postgresql://db/p?mypassword"},
        // The key=value form.
        {"host=db dbname=p password=pa55 sslpassword = 'a b' user=r",
         "host=db dbname=p password=*** sslpassword = *** user=r"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RedactUrl(c.url), c.shown) << c.url;
}

TEST(CopySchedule, NextAttemptAndOneWarningPerChange)
{
    CentralConfig central;
    central.checkEvery = 0s; // whole copies only
    central.refreshEvery = 300s;
    central.retryAfter = 30s;
    central.warnAge = 3600s;
    CopySchedule schedule(central);
    const CopySchedule::Time t0{std::chrono::seconds(1'000'000)};
    EXPECT_EQ(schedule.NextAttempt(t0, true), t0 + 300s);
    EXPECT_EQ(schedule.NextAttempt(t0, false), t0 + 30s);
    EXPECT_EQ(schedule.CheckEvery(), 30s);
    using News = CopySchedule::AgeNews;
    const std::optional<CopySchedule::Time> refreshed = t0;
    EXPECT_EQ(schedule.CheckAge(t0 + 3600s, refreshed, t0), News::None);
    EXPECT_EQ(schedule.CheckAge(t0 + 3601s, refreshed, t0), News::TooOld);
    EXPECT_EQ(schedule.CheckAge(t0 + 7200s, refreshed, t0), News::None) << "once, not at every check";
    EXPECT_EQ(schedule.CheckAge(t0 + 7200s, t0 + 7100s, t0), News::FreshAgain);
    // Never refreshed: counted from the start.
    CopySchedule fresh(central);
    EXPECT_EQ(fresh.CheckAge(t0 + 10s, std::nullopt, t0), News::None);
    EXPECT_EQ(fresh.CheckAge(t0 + 3601s, std::nullopt, t0), News::TooOld);
    // A retry is never later than the interval.
    central.refreshEvery = 10s;
    EXPECT_EQ(CopySchedule(central).NextAttempt(t0, false), t0 + 10s);
}

TEST(CopySchedule, ChecksOfTheChangesUntilTheCentralListNumbersNone)
{
    CentralConfig central;
    central.refreshEvery = 300s;
    central.retryAfter = 30s;
    central.checkEvery = 2s;
    central.fullCopyEvery = 86400s;
    CopySchedule schedule(central);
    const CopySchedule::Time t0{std::chrono::seconds(1'000'000)};
    ASSERT_TRUE(schedule.Checks());
    EXPECT_EQ(schedule.NextAttempt(t0, true), t0 + 2s);
    EXPECT_EQ(schedule.NextAttempt(t0, false), t0 + 30s) << "a central server that fails is not asked every 2 s";
    EXPECT_EQ(schedule.NextFull(t0), t0 + 86400s);
    // An old central schema: the whole list on the refresh interval.
    schedule.SetChangeLog(false);
    EXPECT_FALSE(schedule.Checks());
    EXPECT_EQ(schedule.NextAttempt(t0, true), t0 + 300s);
    EXPECT_EQ(schedule.NextFull(t0), t0 + 300s);
    schedule.SetChangeLog(true);
    EXPECT_EQ(schedule.NextAttempt(t0, true), t0 + 2s);
}

TEST(CentralConfigKeys, ZoneChecksAndTimeouts)
{
    const ConfigResult r = ParseConfig("[central]\nurl = postgresql://db/prices\nzone = north\ncheck_seconds = 5\n"
                                       "full_copy_seconds = 3600\nstatement_timeout_seconds = 30\n",
                                       "c.conf", "/etc");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->central.zone, "north");
    EXPECT_EQ(r.config->central.checkEvery, 5s);
    EXPECT_EQ(r.config->central.fullCopyEvery, 3600s);
    EXPECT_EQ(r.config->central.statementTimeout, 30s);
    const ConfigResult defaults = ParseConfig("", "c.conf", "/etc");
    ASSERT_TRUE(defaults.config);
    EXPECT_EQ(defaults.config->central.checkEvery, 5s) << "a change on the shelf within seconds by default";
    EXPECT_TRUE(defaults.config->central.zone.empty());
    EXPECT_TRUE(ParseConfig("[central]\ncheck_seconds = 0\n", "c.conf", "/etc").config) << "0: whole copies only";
    EXPECT_EQ(ParseConfig("[central]\nfull_copy_seconds = 10\n", "c.conf", "/etc").error,
              "c.conf:2: [central] full_copy_seconds: expected a whole number 60..2592000");
    EXPECT_EQ(ParseConfig("[central]\nzone = " + std::string(65, 'z') + "\n", "c.conf", "/etc").error,
              "c.conf:2: [central] zone: a zone name of at most 64 characters");
}

TEST(CentralConfigKeys, MaxRemovedShare)
{
    EXPECT_EQ(ParseConfig("", "c.conf", "/etc").config->central.maxRemovedShare, 0.5);
    struct Case {
        const char *value;
        double share; // 0: refused
    } cases[] = {{"0.25", 0.25}, {"80%", 0.8}, {"1", 1.0}, {"0", 0}, {"1.5", 0}, {"half", 0}, {"", 0}};
    for (const Case &c : cases) {
        const ConfigResult r =
            ParseConfig(std::string("[central]\nmax_removed_share = ") + c.value + "\n", "c.conf", "/etc");
        if (c.share > 0) {
            ASSERT_TRUE(r.config) << c.value << ": " << r.error;
            EXPECT_DOUBLE_EQ(r.config->central.maxRemovedShare, c.share) << c.value;
        } else {
            EXPECT_EQ(r.error, "c.conf:2: [central] max_removed_share: expected a share above 0 and at most 1, such as "
                               "0.5 or 50%")
                << c.value;
        }
    }
}

TEST(CentralUrl, VerifyFullForTcpAndAWarningWhenLowered)
{
    struct Case {
        const char *url;
        bool tcp, warned;
    } cases[] = {
        {"postgresql://db.chain.example/prices", true, false},
        {"postgresql://db.chain.example/prices?sslmode=verify-full", true, false},
        {"postgresql://db.chain.example/prices?sslmode=require", true, true},
        {"postgresql://10.1.2.3/prices?sslmode=disable", true, true},
        {"postgresql:///prices?host=/run/postgresql&sslmode=disable", false, false},
        {"postgresql:///prices", false, false},
        {"postgresql:///prices?hostaddr=10.1.2.3&sslmode=prefer", true, true},
        {"postgresql://%2Frun%2Fpg/prices", false, false},
        // A password in the URL, over TCP or not: kept in a password file instead.
        {"postgresql://reader:pa55@db.chain.example/prices", true, true},
        {"postgresql:///prices?host=/run/postgresql&password=pa55", false, true},
        {"postgresql://reader:@db.chain.example/prices", true, false},
    };
    ::unsetenv("PGHOST");
    ::unsetenv("PGHOSTADDR");
    for (const Case &c : cases) {
        EXPECT_EQ(CentralUsesTcp(c.url), c.tcp) << c.url;
        EXPECT_EQ(!CentralUrlWarnings(c.url).empty(), c.warned) << c.url;
    }
    const std::vector<std::string> warned = CentralUrlWarnings("postgresql://reader:pa55@db.chain.example/prices");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_THAT(warned[0], HasSubstr("passfile"));
    EXPECT_EQ(warned[0].find("pa55"), std::string::npos);
    // A host left out of the URL comes from the environment, as libpq takes it.
    ::setenv("PGHOST", "db.chain.example", 1);
    EXPECT_TRUE(CentralUsesTcp("postgresql:///prices"));
    ::setenv("PGHOST", "/run/postgresql", 1);
    EXPECT_FALSE(CentralUsesTcp("postgresql:///prices"));
    ::unsetenv("PGHOST");
}

} // namespace
} // namespace velqserve
