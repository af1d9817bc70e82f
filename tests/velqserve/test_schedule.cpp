// A product's schedule: the row and promotion in force at a moment, the store's local
// moment on both daylight-saving days, the 30-day figure, unit prices and the screens.
#include "csv_import.h"
#include "display_encoding.h"
#include "display_format.h"
#include "local_time.h"
#include "price_store.h"
#include "schedule.h"
#include "schedule_report.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace velqserve {
namespace {

using test::TempDir;

class ScheduleStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Create, true);
        ASSERT_TRUE(opened.store) << opened.error;
        store_ = std::move(opened.store);
    }
    ImportReport Import(const std::string &csv)
    {
        std::istringstream in(csv);
        ImportOptions options;
        options.source = "test.csv";
        return ImportCsv(in, *store_, options);
    }
    // The price charged at `moment`: the promotional one in force, else the regular.
    std::string Charged(const std::string &code, const std::string &moment)
    {
        const auto found = store_->Find({code}, moment);
        if (found.outcome != PriceStore::Found::Outcome::Found)
            return "-";
        const Product &p = found.product;
        return PromotionInForce(p, moment) ? "P" + std::to_string(*p.promoPrice) : std::to_string(p.price);
    }
    TempDir dir_;
    std::unique_ptr<PriceStore> store_;
};

TEST_F(ScheduleStore, PriceInForceAtAMoment)
{
    const ImportReport r = Import("barcode,name,price,valid_from,promo_price,promo_from,promo_to\n"
                                  // regular changes: now, from 06:00 on the 5th, from the 10th
                                  "96385074,Chleb,4.00,,,,\n"
                                  "96385074,Chleb,4.50,2027-01-05 06:00,,,\n"
                                  "96385074,Chleb,4.80,2027-01-10,,,\n"
                                  // a promotion by dates (whole days) and one by the hour
                                  "4006381333931,Kawa,20,,15,2027-01-05,2027-01-06\n"
                                  "5901234123457,Piwo,5,,3,2027-01-05 18:00,2027-01-05 20:00\n"
                                  // listed only from tomorrow
                                  "40170725,Nowe,7,2027-01-06 00:00,,,\n");
    ASSERT_TRUE(r.changed) << (r.bad.empty() ? r.error : r.bad.front());
    struct Case {
        const char *code, *moment, *charged;
    } cases[] = {
        {"96385074", "2027-01-05 05:59:59", "400"},        {"96385074", "2027-01-05 06:00:00", "450"},
        {"96385074", "2027-01-09 23:59:59", "450"},        {"96385074", "2027-01-10 00:00:00", "480"},
        {"4006381333931", "2027-01-04 23:59:59", "2000"},  {"4006381333931", "2027-01-05 00:00:00", "P1500"},
        {"4006381333931", "2027-01-06 23:59:59", "P1500"}, // a date's promo_to is its whole day
        {"4006381333931", "2027-01-07 00:00:00", "2000"},  {"5901234123457", "2027-01-05 17:59:59", "500"},
        {"5901234123457", "2027-01-05 18:00:00", "P300"},  {"5901234123457", "2027-01-05 19:59:59", "P300"},
        {"5901234123457", "2027-01-05 20:00:00", "500"}, // the end's minute is no longer in it
        {"40170725", "2027-01-05 23:59:59", "-"},          {"40170725", "2027-01-06 00:00:00", "700"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Charged(c.code, c.moment), c.charged) << c.code << " at " << c.moment;
}

// A list file of the earlier version (one row per barcode) is brought to this one when it
// is opened: its rows in force from the start, promotions kept, and a new schedule taken.
TEST(PriceStoreFile, AnEarlierVersionsListIsBroughtOver)
{
    TempDir dir;
    const auto file = dir / "old.db";
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, R"sql(
CREATE TABLE products (barcode TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL,
    price INTEGER NOT NULL CHECK (price >= 0), unit TEXT NOT NULL DEFAULT '',
    promo_price INTEGER CHECK (promo_price >= 0), promo_from TEXT, promo_to TEXT) WITHOUT ROWID;
CREATE TABLE list_info (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
INSERT INTO products VALUES ('96385074', 'Chleb', 400, 'szt', NULL, NULL, NULL),
                            ('4006381333931', 'Kawa', 2000, '', 1500, '2027-01-05', '2027-01-06');
INSERT INTO list_info VALUES ('source', 'old.csv');
PRAGMA user_version = 1;
)sql",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto opened = PriceStore::OpenFile(file, PriceStore::Open::Existing, true);
    ASSERT_TRUE(opened.store) << opened.error;
    PriceStore &store = *opened.store;
    const auto bread = store.Find({"96385074"}, "2000-01-01 00:00:00");
    ASSERT_EQ(bread.outcome, PriceStore::Found::Outcome::Found) << "in force from the start";
    EXPECT_EQ(bread.product.price, 400);
    EXPECT_EQ(bread.product.unit, "szt");
    const auto coffee = store.Find({"4006381333931"}, "2027-01-05 12:00:00");
    ASSERT_EQ(coffee.outcome, PriceStore::Found::Outcome::Found);
    EXPECT_TRUE(PromotionInForce(coffee.product, "2027-01-05 12:00:00"));
    // The history's tables are there: a lookup of a promotion's past reads them.
    PriceHistory history;
    std::string error;
    EXPECT_TRUE(store.History("4006381333931", history, error)) << error;
    opened.store.reset();
    // Opened again it is this version's file and is not converted twice.
    auto again = PriceStore::OpenFile(file, PriceStore::Open::Existing, true);
    ASSERT_TRUE(again.store) << again.error;
    EXPECT_EQ(again.store->Find({"96385074"}, "2000-01-01 00:00:00").product.price, 400);
}

TEST_F(ScheduleStore, RepeatedValidFromNamesBothLines)
{
    const ImportReport r = Import("barcode,name,price,valid_from\n96385074,Chleb,4,2027-01-05\n"
                                  "96385074,Chleb,5,2027-01-06\n96385074,Chleb,6,2027-01-05 00:00\n");
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.bad,
              std::vector<std::string>{"line 4: barcode 96385074 valid_from 2027-01-05 00:00 is listed on line 2 too"});
}

TEST_F(ScheduleStore, NewColumnsRoundTripAndOldFilesExportAsBefore)
{
    const std::string old = "barcode,name,price,unit,promo_price,promo_from,promo_to\n"
                            "4006381333931,Kawa,20.00,szt,15.00,2027-01-05,2027-01-06\n"
                            "96385074,Chleb,4.00,,,,\n";
    ASSERT_TRUE(Import(old).changed);
    std::ostringstream first;
    std::string error;
    ASSERT_TRUE(ExportCsv(*store_, first, error)) << error;
    EXPECT_EQ(first.str(), old);

    const std::string scheduled =
        "barcode,name,price,unit,promo_price,promo_from,promo_to,valid_from,lowest_30d,content,content_unit,promo_"
        "text\n"
        "4006381333931,Kawa,20.00,szt,15.00,2027-01-05 18:00,2027-01-06,,17.49,0.5,kg,2 szt. za 29\n"
        "96385074,Chleb,4.00,,,,,,,,,\n"
        "96385074,Chleb,4.50,,,,,2027-01-05 06:00,,500,g,\n";
    const ImportReport r = Import(scheduled);
    ASSERT_TRUE(r.changed) << (r.bad.empty() ? r.error : r.bad.front());
    std::ostringstream second;
    ASSERT_TRUE(ExportCsv(*store_, second, error)) << error;
    EXPECT_EQ(second.str(), scheduled);
}

TEST_F(ScheduleStore, AFirstImportStartsTheHistoryAndKnowsNothingBefore)
{
    ASSERT_TRUE(Import("barcode,name,price,promo_price,promo_from\n96385074,Chleb,4.00,3.00,2000-01-01\n"
                       "4006381333931,Kawa,20,,\n")
                    .changed);
    PriceHistory history;
    std::string error;
    ASSERT_TRUE(store_->History("96385074", history, error)) << error;
    ASSERT_EQ(history.regular.size(), 1u);
    EXPECT_EQ(history.regular[0].price, 400);
    EXPECT_EQ(history.regular[0].since, history.keptSince);
    // The listed promotion is there (excluded as the current one), the figure is missing.
    EXPECT_EQ(history.promotions.size(), 1u);
    const auto found = store_->Find({"96385074"});
    EXPECT_EQ(Lowest30d(found.product, history).source, LowestFigure::Source::Missing);
    // The same list again: the price has not changed, so the history holds no more.
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,4.00\n").changed);
    ASSERT_TRUE(store_->History("96385074", history, error)) << error;
    EXPECT_EQ(history.regular.size(), 1u);
}

// History is kept as long as a promotion can need it: 30 days before the earliest listed
// promotion's start (or before now), and gone before that.
TEST_F(ScheduleStore, HistoryNoPromotionNeedsIsDropped)
{
    for (const bool oldPromotion : {false, true}) {
        // The list held the history's last price; the next one raises it.
        ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,2.00\n").changed);
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open((dir_ / "prices.db").c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db,
                                   "DELETE FROM price_history; INSERT INTO price_history VALUES "
                                   "('96385074', '2020-01-01 00:00:00', 100), ('96385074', '2020-02-01 00:00:00', 200);"
                                   // a store that keeps history since 2020
                                   "UPDATE list_info SET value = '2020-01-01 00:00:00' WHERE key = 'history_since';"
                                   "DELETE FROM list_info WHERE key = 'history_pruned'",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        ASSERT_TRUE(Import(oldPromotion
                               ? "barcode,name,price,promo_price,promo_from\n96385074,Chleb,4.00,3,2020-01-15\n"
                               : "barcode,name,price\n96385074,Chleb,4.00\n")
                        .changed);
        PriceHistory history;
        std::string error;
        ASSERT_TRUE(store_->History("96385074", history, error)) << error;
        std::vector<std::int64_t> prices;
        for (const PriceChange &c : history.regular)
            prices.push_back(c.price);
        // The price in force 30 days back stays; what it replaced goes, unless a listed
        // promotion began when it was in force.
        EXPECT_EQ(prices,
                  oldPromotion ? std::vector<std::int64_t>({100, 200, 400}) : std::vector<std::int64_t>({200, 400}))
            << oldPromotion;
    }
}

// An import writes history only where a price in force changes: a product's price since
// the history began is its row in the list until it changes.  Across imports (the file
// aged between them, as if days had passed) the history holds every price in force.
TEST_F(ScheduleStore, HistoryAcrossImportsHoldsEveryPriceInForce)
{
    const std::string yesterday = DaysBefore(LocalMomentNow(), 1).substr(0, 10) + " 00:00";
    struct Step {
        int ageDays;     // the file's moments moved back first
        std::string sql; // then this run on the file ("" none)
        std::string csv; // rows after "barcode,name,price,valid_from\n"
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<std::int64_t> prices; // of 96385074, in time order
        bool sinceHistoryBegan;           // its first price is the history's start
    } cases[] = {
        {"changed back and forth",
         {{0, "", "96385074,Chleb,4.00,\n"},
          {10, "", "96385074,Chleb,5.00,\n"},
          {10, "", "96385074,Chleb,4.00,\n"},
          {1, "", "96385074,Chleb,4.00,\n"}},
         {400, 500, 400},
         true},
        {"removed and listed again",
         {{0, "", "96385074,Chleb,4.00,\n40170725,Bulka,1.00,\n"},
          {10, "", "40170725,Bulka,1.00,\n"},
          {10, "", "96385074,Chleb,4.50,\n40170725,Bulka,1.00,\n"}},
         {400, 450},
         true},
        {"new in a later import",
         {{0, "", "40170725,Bulka,1.00,\n"}, {10, "", "96385074,Chleb,4.00,\n40170725,Bulka,1.00,\n"}},
         {400},
         false},
        // A switch of the list between two imports: the price before it stays known.
        {"switched between imports",
         {{0, "", "96385074,Chleb,4.00,\n96385074,Chleb,4.50,2099-01-01 00:00\n"},
          {3, "UPDATE products SET valid_from = '" + yesterday + "' WHERE valid_from <> ''",
           "96385074,Chleb,4.00,\n96385074,Chleb,4.50," + yesterday + "\n"}},
         {400, 450},
         true},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(dir_ / "prices.db");
        auto opened = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Create, true);
        ASSERT_TRUE(opened.store) << opened.error;
        store_ = std::move(opened.store);
        for (const Step &step : c.steps) {
            const std::string days = "'-" + std::to_string(step.ageDays) + " days'";
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open((dir_ / "prices.db").c_str(), &db), SQLITE_OK);
            const std::string age = "UPDATE price_history SET since = datetime(since, " + days + ");" +
                                    "UPDATE list_info SET value = datetime(value, " + days +
                                    ") WHERE key IN ('history_since', 'imported_local', 'history_pruned');" + step.sql;
            EXPECT_EQ(sqlite3_exec(db, age.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
            const ImportReport r = Import("barcode,name,price,valid_from\n" + step.csv);
            ASSERT_TRUE(r.changed) << c.name << ": " << (r.bad.empty() ? r.error : r.bad.front());
        }
        PriceHistory history;
        std::string error;
        ASSERT_TRUE(store_->History("96385074", history, error)) << error;
        std::vector<std::int64_t> prices;
        for (const PriceChange &change : history.regular)
            prices.push_back(change.price);
        EXPECT_EQ(prices, c.prices) << c.name;
        ASSERT_FALSE(history.regular.empty()) << c.name;
        EXPECT_EQ(history.regular.front().since == history.keptSince, c.sinceHistoryBegan) << c.name;
    }
}

// The rows of a query, each its columns' text joined by spaces.
std::vector<std::string> Rows(sqlite3 *db, const char *sql)
{
    std::vector<std::string> found;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return {sqlite3_errmsg(db)};
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            if (i)
                row += ' ';
            row += reinterpret_cast<const char *>(sqlite3_column_text(s, i));
        }
        found.push_back(row);
    }
    sqlite3_finalize(s);
    return found;
}

// The import sets the new list against the old one as the rows come when they come in
// barcode order, and reads the new list back when they do not: the history it writes
// and the products it finds removed are the same in any order of the rows.
TEST_F(ScheduleStore, HistoryAndShrinkageAlikeInAnyRowOrder)
{
    const std::string yesterday = DaysBefore(LocalMomentNow(), 1).substr(0, 16);
    const std::vector<std::string> held = {"4006381333931,Kawa,20.00,,,", "4006381333931,Kawa,22.00,2099-01-01 00:00,,",
                                           "40170725,Bulka,1.00,,,", "5901234123457,Piwo,5.00,,4.00,2020-01-01",
                                           "96385074,Chleb,4.00,,,"};
    // Bulka removed, Woda new, Chleb's price from yesterday in force, Kawa's and Piwo's
    // as they were, Piwo's promotion dropped.
    const std::vector<std::string> sorted = {
        "4006381333931,Kawa,20.00,,,", "4006381333931,Kawa,22.00,2099-01-01 00:00,,",
        "5900000000008,Woda,2.00,,,",  "5901234123457,Piwo,5.00,,,",
        "96385074,Chleb,4.50,,,",      "96385074,Chleb,4.60," + yesterday + ",,"};
    auto csv = [](const std::vector<std::string> &rows) {
        std::string text = "barcode,name,price,valid_from,promo_price,promo_from\n";
        for (const std::string &row : rows)
            text += row + "\n";
        return text;
    };
    auto import = [&](const std::string &text, double share) {
        std::istringstream in(text);
        ImportOptions options;
        options.source = "test.csv";
        options.skipBad = true;
        options.shrink = ShrinkRule{share, false};
        return ImportCsv(in, *store_, options);
    };
    std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
    std::vector<std::string> chlebTurned = sorted;
    std::swap(chlebTurned[4], chlebTurned[5]);
    std::vector<std::string> lastFirst = sorted;
    std::rotate(lastFirst.begin(), lastFirst.end() - 1, lastFirst.end());
    // A repeated row is refused: neither its price nor its promotion is the new list's.
    std::vector<std::string> repeated = sorted;
    repeated.insert(repeated.begin() + 4, "5901234123457,Piwo,9.99,,4.00,2020-01-01");
    struct Case {
        const char *order;
        std::vector<std::string> rows;
    } cases[] = {
        {"in barcode order", sorted},
        {"reversed", reversed},
        {"a barcode's rows the other way round", chlebTurned},
        {"the last row first", lastFirst},
        {"a row repeated next to its first", repeated},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(dir_ / "prices.db");
        auto opened = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Create, true);
        ASSERT_TRUE(opened.store) << opened.error;
        store_ = std::move(opened.store);
        ASSERT_TRUE(import(csv(held), 0.5).changed) << c.order;
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "prices.db").c_str(), &db), SQLITE_OK);
        // Imported two days ago, so that this import's rows are told from the start's.
        EXPECT_EQ(sqlite3_exec(db,
                               "UPDATE list_info SET value = datetime(value, '-2 days') "
                               "WHERE key IN ('history_since', 'imported_local')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // One of the four held is gone: more than a share of 0.2 allows.
        const ImportReport refused = import(csv(c.rows), 0.2);
        EXPECT_TRUE(refused.shrinkRefused) << c.order;
        EXPECT_NE(refused.error.find("it would remove 1 of 4 products"), std::string::npos)
            << c.order << ": " << refused.error;
        const ImportReport r = import(csv(c.rows), 0.5);
        EXPECT_TRUE(r.changed) << c.order << ": " << r.error;
        EXPECT_EQ(Rows(db, "SELECT h.barcode, h.price, CASE h.since WHEN s.value THEN 'since the start' "
                           "WHEN i.value THEN 'from this import' ELSE h.since END FROM price_history h, "
                           "list_info s, list_info i WHERE s.key = 'history_since' AND i.key = 'imported_local' "
                           "ORDER BY h.barcode, h.since"),
                  (std::vector<std::string>{"40170725 100 since the start", "5900000000008 200 from this import",
                                            "96385074 400 since the start", "96385074 460 from this import"}))
            << c.order;
        EXPECT_EQ(Rows(db, "SELECT barcode, promo_from, price FROM promotion_history"),
                  std::vector<std::string>{"5901234123457 2020-01-01 00:00:00 400"})
            << c.order;
        sqlite3_close(db);
    }
}

// A barcode taken out of the new list again before it is committed (a chain's copy
// whose later row it cannot take) is gone from it: its price and its promotion become
// history, and the shrink guard counts it removed.
TEST_F(ScheduleStore, ABarcodeTakenOutAgainIsNoPartOfTheNewList)
{
    const std::string held = "barcode,name,price,promo_price,promo_from\n4006381333931,Kawa,20,15,2020-01-01\n"
                             "96385074,Chleb,4.00,,\n";
    ASSERT_TRUE(Import(held).changed);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "prices.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE list_info SET value = datetime(value, '-2 days') "
                           "WHERE key IN ('history_since', 'imported_local')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Product coffee, bread;
    coffee.barcode = "4006381333931";
    coffee.name = "Kawa";
    coffee.price = 2000;
    coffee.promoPrice = 1500;
    coffee.promoFrom = "2020-01-01";
    bread.barcode = "96385074";
    bread.name = "Chleb";
    bread.price = 450;
    std::string error;
    ASSERT_TRUE(store_->Begin(error, true)) << error;
    EXPECT_EQ(store_->Add(coffee, error), PriceStore::Added::Yes) << error;
    EXPECT_EQ(store_->Add(bread, error), PriceStore::Added::Yes) << error;
    EXPECT_EQ(store_->Remove(coffee.barcode, error), PriceStore::Removed::Yes) << error;
    std::int64_t heldRows = 0, removed = 0;
    EXPECT_TRUE(store_->Shrinkage(heldRows, removed, error)) << error;
    EXPECT_EQ(heldRows, 2);
    EXPECT_EQ(removed, 1);
    ASSERT_TRUE(store_->Commit("test", 1, error)) << error;
    EXPECT_EQ(Rows(db, "SELECT h.barcode, h.price, CASE h.since WHEN s.value THEN 'since the start' "
                       "WHEN i.value THEN 'from this import' ELSE h.since END FROM price_history h, "
                       "list_info s, list_info i WHERE s.key = 'history_since' AND i.key = 'imported_local' "
                       "ORDER BY h.barcode, h.since"),
              (std::vector<std::string>{"4006381333931 2000 since the start", "96385074 400 since the start",
                                        "96385074 450 from this import"}));
    EXPECT_EQ(Rows(db, "SELECT barcode, promo_from, price FROM promotion_history"),
              std::vector<std::string>{"4006381333931 2020-01-01 00:00:00 1500"});
    sqlite3_close(db);
}

// A promotion that the next list goes on with is history as it stands in the list; one
// that a list drops (or changes) is kept as it ran, up to that import.
TEST_F(ScheduleStore, APromotionThatRanIsKeptWhenTheListDropsIt)
{
    auto age = [&](int days) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "prices.db").c_str(), &db), SQLITE_OK);
        const std::string by = "'-" + std::to_string(days) + " days'";
        const std::string sql = "UPDATE promotion_history SET promo_to = datetime(promo_to, " + by + ");" +
                                "UPDATE list_info SET value = datetime(value, " + by +
                                ") WHERE key IN ('history_since', 'imported_local')";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const std::string started = DaysBefore(LocalMomentNow(), 15).substr(0, 10);
    const std::string promoted =
        "barcode,name,price,promo_price,promo_from\n96385074,Chleb,4.00,3.00," + started + "\n";
    ASSERT_TRUE(Import(promoted).changed);
    age(10);
    ASSERT_TRUE(Import(promoted).changed);
    PriceHistory history;
    std::string error;
    ASSERT_TRUE(store_->History("96385074", history, error)) << error;
    ASSERT_EQ(history.promotions.size(), 1u) << "the listed one";
    EXPECT_EQ(history.promotions[0].until, "");
    age(2);
    const std::string droppedAt = LocalMomentNow();
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,4.00\n").changed);
    ASSERT_TRUE(store_->History("96385074", history, error)) << error;
    ASSERT_EQ(history.promotions.size(), 1u) << "the one that ran";
    EXPECT_EQ(history.promotions[0].from, started + " 00:00:00");
    EXPECT_GE(history.promotions[0].until, droppedAt);
    EXPECT_EQ(history.promotions[0].price, 300);
    // A promotion after it, at once: one reduction, reckoned from the first one's start.
    ASSERT_TRUE(
        Import("barcode,name,price,promo_price,promo_from\n96385074,Chleb,4.00,2.50," + droppedAt.substr(0, 10) + "\n")
            .changed);
    const auto found = store_->Find({"96385074"});
    ASSERT_TRUE(store_->History("96385074", history, error)) << error;
    const LowestFigure figure = Lowest30d(found.product, history);
    const std::string window = DaysBefore(started + " 00:00:00", 30).substr(0, 16);
    EXPECT_NE(figure.reason.find("the price history begins on"), std::string::npos) << figure.reason;
    EXPECT_NE(figure.reason.find("after " + window), std::string::npos) << figure.reason;
}

TEST_F(ScheduleStore, ScheduleReportCountsSwitchesAndNamesPromotionsWithoutAFigure)
{
    ASSERT_TRUE(Import("barcode,name,price,valid_from,promo_price,promo_from,promo_to,lowest_30d\n"
                       "96385074,Chleb,4.00,,,,,\n"
                       "96385074,Chleb,4.50,2027-01-05 06:00,,,,\n"
                       "40170725,Bulka,1.00,,,,,\n"
                       "40170725,Bulka,1.10,2027-01-05 06:00,,,,\n"
                       "4006381333931,Kawa,20,,15,2027-01-05,2027-01-05,17\n"
                       "5901234123457,Piwo,5,,3,2027-01-05 18:00,2027-01-05 20:00,\n"
                       "5900000000008,Woda,2,,1,2027-02-01,,\n")
                    .changed);
    ScheduleReport report;
    std::string error;
    ASSERT_TRUE(BuildScheduleReport(*store_, "2027-01-05 00:00:00", "2027-01-06 00:00:00", report, error)) << error;
    std::vector<std::string> switches;
    for (const auto &s : report.switches)
        switches.push_back(s.at + " " + SwitchName(s.kind) + " " + std::to_string(s.products));
    EXPECT_EQ(switches,
              (std::vector<std::string>{"2027-01-05 00:00 promotion-start 1", "2027-01-05 06:00 price 2",
                                        "2027-01-05 18:00 promotion-start 1", "2027-01-05 20:00 promotion-end 1"}));
    // The coffee brings its figure; the beer's is not known (a first import); the water's
    // promotion begins later.
    ASSERT_EQ(report.lacking.size(), 1u);
    EXPECT_EQ(report.lacking[0].barcode, "5901234123457");
    EXPECT_NE(report.lacking[0].reason.find("the price history begins"), std::string::npos);
}

TEST(ReadRowSchedule, BadNewColumns)
{
    const std::string header =
        "barcode,name,price,promo_price,promo_from,promo_to,valid_from,lowest_30d,content,content_unit,promo_text\n";
    struct Case {
        const char *row, *error;
    } cases[] = {
        {"96385074,A,1,,,,2027-01-05 24:00,,,,", "valid_from \"2027-01-05 24:00\" is not a date YYYY-MM-DD or a time"},
        {"96385074,A,1,,,,,0.5,,,", "lowest_30d is given without a promo_price"},
        {"96385074,A,1,,,,,,500,,", "content and content_unit go together"},
        {"96385074,A,1,,,,,,500,oz,", "content_unit \"oz\" is not one of g, kg, ml, l, szt"},
        {"96385074,A,1,,,,,,1.2345,g,", "content \"1.2345\" is not a quantity"},
        {"96385074,A,1,,,,,,0,g,", "content \"0\" is not more than zero"},
        {"96385074,A,1,0.5,,,,,,,123456789012345678901", "promo_text \"123456789012345678901\" is not UTF-8 text"},
        {"96385074,A,1,0.5,2027-01-05 20:00,2027-01-05 20:00,,,,,", "is not before promo_to 2027-01-05 20:00"},
    };
    for (const Case &c : cases) {
        std::istringstream in(header + c.row + "\n");
        CsvReader reader(in);
        CsvRecord record;
        ASSERT_TRUE(reader.Next(record));
        std::string error;
        const auto columns = ReadHeader(record, error);
        ASSERT_TRUE(columns);
        ASSERT_TRUE(reader.Next(record));
        EXPECT_FALSE(ReadRow(record, *columns, error)) << c.row;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The store's moment in Europe/Warsaw on the days its clocks change in 2027.
class WarsawTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char *tz = std::getenv("TZ"))
            saved_ = tz;
        std::string error;
        ASSERT_TRUE(UseTimeZone("Europe/Warsaw", error)) << error;
    }
    void TearDown() override
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static std::string At(const char *utc)
    {
        std::tm tm{};
        strptime(utc, "%Y-%m-%d %H:%M:%S", &tm);
        return LocalMoment(std::chrono::system_clock::from_time_t(timegm(&tm)));
    }
    std::optional<std::string> saved_;
};

TEST_F(WarsawTime, BothDaylightSavingDays)
{
    struct Case {
        const char *utc, *moment;
    } cases[] = {
        // Spring, 28 March: 02:00 CET becomes 03:00 CEST; 02:00-02:59 never happen.
        {"2027-03-28 00:59:59", "2027-03-28 01:59:59"},
        {"2027-03-28 01:00:00", "2027-03-28 03:00:00"},
        // Autumn, 31 October: 03:00 CEST becomes 02:00 CET; 02:00-02:59 happen twice.
        {"2027-10-31 00:30:00", "2027-10-31 02:30:00"}, // the first pass
        {"2027-10-31 00:59:59", "2027-10-31 02:59:59"},
        {"2027-10-31 01:00:00", "2027-10-31 02:59:59"}, // the second pass holds
        {"2027-10-31 01:59:59", "2027-10-31 02:59:59"},
        {"2027-10-31 02:00:00", "2027-10-31 03:00:00"},
        {"2027-10-31 05:00:00", "2027-10-31 06:00:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(At(c.utc), c.moment) << c.utc;

    // A change at a time that does not exist takes effect at the change; one at a time
    // that occurs twice, at its first occurrence (and stays).
    Product spring;
    spring.promoPrice = 1;
    spring.promoFrom = "2027-03-28 02:30";
    EXPECT_FALSE(PromotionInForce(spring, At("2027-03-28 00:59:59")));
    EXPECT_TRUE(PromotionInForce(spring, At("2027-03-28 01:00:00")));
    Product autumn;
    autumn.promoPrice = 1;
    autumn.promoFrom = "2027-10-31 02:30";
    autumn.promoTo = "2027-10-31 03:00";
    EXPECT_FALSE(PromotionInForce(autumn, At("2027-10-31 00:29:59")));
    EXPECT_TRUE(PromotionInForce(autumn, At("2027-10-31 00:30:00")));
    EXPECT_TRUE(PromotionInForce(autumn, At("2027-10-31 01:00:00"))); // no going back at 02:00 CET
    EXPECT_TRUE(PromotionInForce(autumn, At("2027-10-31 01:59:59")));
    EXPECT_FALSE(PromotionInForce(autumn, At("2027-10-31 02:00:00"))); // 03:00 CET
}

TEST(UseTimeZone, OnlyInstalledNames)
{
    std::string error;
    EXPECT_FALSE(UseTimeZone("Europe/Nowhere", error));
    EXPECT_FALSE(UseTimeZone("../../etc/passwd", error));
    EXPECT_NE(error.find("is not installed"), std::string::npos);
}

Product Promotion(const char *from, std::int64_t price)
{
    Product p;
    p.price = 1299;
    p.promoPrice = price;
    p.promoFrom = from;
    return p;
}

TEST(Lowest30d, GivenOrWorkedOut)
{
    struct Case {
        const char *what;
        Product promotion;
        PriceHistory history;
        LowestFigure::Source source;
        std::optional<std::int64_t> price;
    } cases[] = {
        {"the list's figure wins",
         [] {
             auto p = Promotion("2027-02-01", 999);
             p.lowest30d = 1149;
             return p;
         }(),
         {{{"2026-01-01 00:00:00", 1000}}, {}, "2026-01-01 00:00:00"},
         LowestFigure::Source::List,
         1149},
        // 12,49 until 20 days before, then raised to 12,99: the lowest of the 30 days is 12,49.
        {"raised 20 days before",
         Promotion("2027-02-01", 999),
         {{{"2026-06-01 00:00:00", 1249}, {"2027-01-12 06:00", 1299}}, {}, "2026-06-01 00:00:00"},
         LowestFigure::Source::History,
         1249},
        // Raised more than 30 days before: the old price no longer counts.
        {"raised 31 days before",
         Promotion("2027-02-01", 999),
         {{{"2026-06-01 00:00:00", 1249}, {"2027-01-01 00:00", 1299}}, {}, "2026-06-01 00:00:00"},
         LowestFigure::Source::History,
         1299},
        // Listed 10 days before, after the store began keeping history: since then.
        {"listed 10 days ago",
         Promotion("2027-02-01", 999),
         {{{"2027-01-22 08:00:00", 1399}, {"2027-01-25 00:00", 1299}}, {}, "2026-06-01 00:00:00"},
         LowestFigure::Source::SinceListed,
         1299},
        // History from the first import 10 days before: what came before is not known.
        {"history missing",
         Promotion("2027-02-01", 999),
         {{{"2027-01-22 08:00:00", 1299}}, {}, "2027-01-22 08:00:00"},
         LowestFigure::Source::Missing,
         std::nullopt},
        {"no history at all", Promotion("2027-02-01", 999), {{}, {}, ""}, LowestFigure::Source::Missing, std::nullopt},
        {"no start",
         Promotion("", 999),
         {{{"2026-01-01 00:00:00", 1299}}, {}, "2026-01-01 00:00:00"},
         LowestFigure::Source::Missing,
         std::nullopt},
        // A promotion at 8,99 that ended 10 days before: its price was charged in the 30 days.
        {"a promotion 10 days before",
         Promotion("2027-02-01", 999),
         {{{"2026-06-01 00:00:00", 1299}},
          {{"2027-01-15 00:00:00", "2027-01-22 00:00:00", 899}},
          "2026-06-01 00:00:00"},
         LowestFigure::Source::History,
         899},
        // A promotion straight after another is one reduction: reckoned from the first
        // one's start, before which 12,99 was charged (and 11,99 more than 30 days back).
        {"a promotion following a promotion",
         Promotion("2027-02-01", 999),
         {{{"2026-06-01 00:00:00", 1199}, {"2026-12-01 00:00:00", 1299}},
          {{"2027-01-15 00:00:00", "2027-02-01 00:00:00", 1099}},
          "2026-06-01 00:00:00"},
         LowestFigure::Source::History,
         1299},
    };
    for (const Case &c : cases) {
        const LowestFigure figure = Lowest30d(c.promotion, c.history);
        EXPECT_EQ(SourceName(figure.source), std::string(SourceName(c.source))) << c.what << ": " << figure.reason;
        EXPECT_EQ(figure.price, c.price) << c.what;
    }
}

TEST(UnitPrice, PerKilogramLitreOrPieceRoundedHalfUp)
{
    struct Case {
        std::int64_t price, contentMilli;
        const char *unit, *base;
        std::optional<std::int64_t> perUnit;
    } cases[] = {
        {999, 500'000, "g", "kg", 1998},  // 9,99 for 500 g
        {1000, 300'000, "g", "kg", 3333}, // 33,333... down
        {1001, 600'000, "g", "kg", 1668}, // 16,683... down
        {1, 2'000'000, "g", "kg", 1},     // 0,005 up: half up
        {599, 1'500, "kg", "kg", 399},    // 3,9933
        {349, 330'000, "ml", "l", 1058},  // 10,5757... up
        {799, 1'500, "l", "l", 533},      // 5,3266... up
        {1299, 6'000, "szt", "szt", 217}, // 2,165 up
        {1299, 0, "g", "", std::nullopt}, // no content
        {1299, 500, "oz", "", std::nullopt},
    };
    for (const Case &c : cases) {
        Product p;
        p.contentMilli = c.contentMilli;
        p.contentUnit = c.unit;
        std::string base;
        EXPECT_EQ(UnitPrice(c.price, p, base), c.perUnit) << c.price << " for " << c.contentMilli << " " << c.unit;
        if (c.perUnit) {
            EXPECT_EQ(base, c.base);
        }
    }
}

std::vector<std::string> Shown(const std::vector<std::string> &screens)
{
    std::vector<std::string> lines;
    for (const std::string &s : screens) {
        lines.push_back(DisplayToUtf8(s.substr(0, 20)));
        lines.push_back(DisplayToUtf8(s.substr(20)));
    }
    return lines;
}

TEST(FoundScreens, UnitPriceAndPromotion)
{
    const DisplaySettings settings;
    Product coffee;
    coffee.name = "Kawa mielona";
    coffee.price = 1299;
    coffee.contentMilli = 500'000;
    coffee.contentUnit = "g";
    // The unit price beside the price.
    EXPECT_EQ(Shown(FoundScreens(coffee, std::nullopt, "2027-01-05 10:00:00", nullptr, settings)),
              (std::vector<std::string>{"Kawa mielona        ", "25,98 zł/kg 12,99 zł"}));
    // With a promotion: the unit price of the promotional price on a screen of its own,
    // then the condition, then the 30-day figure.
    coffee.promoPrice = 999;
    coffee.promoFrom = "2027-01-05";
    LowestFigure lowest;
    lowest.source = LowestFigure::Source::History;
    lowest.price = 1149;
    EXPECT_EQ(Shown(FoundScreens(coffee, std::nullopt, "2027-01-05 10:00:00", &lowest, settings)),
              (std::vector<std::string>{"Kawa mielona        ", "PROMOCJA     9,99 zł", "  Cena jednostkowa  ",
                                        "         19,98 zł/kg", " Najniższa z 30 dni ", "przed obn.: 11,49 zł"}));
    coffee.promoText = "2 szt. za 17,98 zł";
    EXPECT_EQ(Shown(FoundScreens(coffee, std::nullopt, "2027-01-05 10:00:00", &lowest, settings)),
              (std::vector<std::string>{"Kawa mielona        ", "PROMOCJA     9,99 zł", " 2 szt. za 17,98 zł ",
                                        "         19,98 zł/kg", " Najniższa z 30 dni ", "przed obn.: 11,49 zł"}));
    // A figure that is not known: no line.
    lowest = {};
    EXPECT_EQ(FoundScreens(coffee, std::nullopt, "2027-01-05 10:00:00", &lowest, settings).size(), 2u);
}

} // namespace
} // namespace velqserve
