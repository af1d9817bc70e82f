// The proven terminals remembered in the database across restarts: kept beside the
// price list, a later time wins, bounded by the least recently heard.
#include "known_terminals.h"
#include "price_store.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velqserve {
namespace {

using Row = KnownTerminals::Row;
using ::testing::ElementsAre;

class Known : public ::testing::Test {
protected:
    Known()
    {
        PriceStore::Opened made = PriceStore::OpenFile(db_, PriceStore::Open::Create, true);
        EXPECT_TRUE(made.store) << made.error;
    }
    std::unique_ptr<KnownTerminals> Open()
    {
        std::string error;
        auto known = KnownTerminals::Open(db_, error);
        EXPECT_TRUE(known) << error;
        return known;
    }
    std::vector<Row> Load(std::size_t limit = 100)
    {
        std::string error;
        std::vector<Row> rows = Open()->Load(limit, error);
        EXPECT_EQ(error, "");
        return rows;
    }
    test::TempDir dir_;
    std::filesystem::path db_ = dir_ / "velqserve.db";
};

TEST_F(Known, SavedRowsOutliveTheConnectionAndALaterTimeWins)
{
    std::string error;
    {
        auto known = Open();
        ASSERT_TRUE(known->Save({{"10.0.0.1", 100}, {"10.0.0.2", 200}}, 10, error)) << error;
        ASSERT_TRUE(known->Save({{"10.0.0.1", 300}, {"10.0.0.2", 150}}, 10, error)) << error;
    }
    EXPECT_THAT(Load(), ElementsAre(Row{"10.0.0.1", 300}, Row{"10.0.0.2", 200}));
    EXPECT_THAT(Load(1), ElementsAre(Row{"10.0.0.1", 300}));
}

TEST_F(Known, TheLeastRecentlyHeardGoPastTheBound)
{
    std::string error;
    auto known = Open();
    ASSERT_TRUE(known->Save({{"10.0.0.1", 1}, {"10.0.0.2", 5}, {"10.0.0.3", 3}, {"10.0.0.4", 4}}, 2, error)) << error;
    EXPECT_THAT(Load(), ElementsAre(Row{"10.0.0.2", 5}, Row{"10.0.0.4", 4}));
}

TEST_F(Known, RowsThatAreNotAnAddressAreSkipped)
{
    std::string error;
    ASSERT_TRUE(Open()->Save({{"10.0.0.1", 1}, {"<script>", 2}, {"10.0.0.300", 3}}, 10, error)) << error;
    EXPECT_THAT(Load(), ElementsAre(Row{"10.0.0.1", 1}));
}

TEST_F(Known, ThePriceListStaysUsableBesideTheTable)
{
    std::string error;
    ASSERT_TRUE(Open()->Save({{"10.0.0.1", 1}}, 10, error)) << error;
    PriceStore::Opened store = PriceStore::OpenFile(db_, PriceStore::Open::Existing, true);
    ASSERT_TRUE(store.store) << store.error;
    // A whole import replaces the products, not the terminals.
    ASSERT_TRUE(store.store->Begin(error)) << error;
    Product p;
    p.barcode = "5901234123457";
    p.name = "Milk";
    p.price = 349;
    ASSERT_EQ(store.store->Add(p, error), PriceStore::Added::Yes) << error;
    ASSERT_TRUE(store.store->Commit("test", 1, error)) << error;
    EXPECT_THAT(Load(), ElementsAre(Row{"10.0.0.1", 1}));
}

TEST_F(Known, AMissingDatabaseIsNamed)
{
    std::string error;
    EXPECT_FALSE(KnownTerminals::Open(dir_ / "missing.db", error));
    EXPECT_THAT(error, ::testing::HasSubstr("missing.db"));
}

} // namespace
} // namespace velqserve
