// CSV import: the rows that are refused and why (with their line), one transaction
// that replaces the list or changes nothing, and the database checks at start.
#include "csv_import.h"
#include "list_watch.h"
#include "scan_answerer.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>

namespace velqserve {
namespace {

using test::TempDir;

// Prices are whole minor units. A single decimal digit counts tens, so "0,5" gives 50 and not 5,
// and a missing whole part counts as zero. A third decimal is refused, not rounded, and so are
// signs, thousands blanks and currency names.
TEST(ParsePrice, DecimalCommaOrPoint)
{
    // A refused text has no value and a message; an accepted one has a value and leaves the
    // message empty.
    struct Case {
        const char *text;
        std::optional<std::int64_t> minor;
        const char *error;
    } cases[] = {
        {"12,99", 1299, ""},
        {"12.99", 1299, ""},
        {" 12 ", 1200, ""},
        {"0,5", 50, ""},
        {",5", 50, ""},
        {"0", 0, ""},
        {"12,999", std::nullopt, "price 12,999 has more than two decimal places"},
        {"12,", std::nullopt, "price 12, is not a number such as 12,99 or 12.99"},
        {"-1,00", std::nullopt, "price -1,00 is not a number such as 12,99 or 12.99"},
        {"1 299,00", std::nullopt, "price 1 299,00 is not a number such as 12,99 or 12.99"},
        {"12,99 zł", std::nullopt, "price 12,99 zł is not a number such as 12,99 or 12.99"},
        {"", std::nullopt, "empty price"},
        {"99999999999999", std::nullopt, "price 99999999999999 is too large"},
    };
    for (const Case &c : cases) {
        // A fresh string for each case, since accepted prices are expected to leave it empty and
        // an earlier message would show up here.
        std::string error;
        EXPECT_EQ(ParsePrice(c.text, error), c.minor) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Reads to the end and returns the records. Next returns false both at the end of the input and on
// a fault, so a caller that cares passes error; an empty string there means the input was read to
// its end.
std::vector<CsvRecord> ReadAll(const std::string &text, std::string *error = nullptr)
{
    std::istringstream in(text);
    CsvReader reader(in);
    std::vector<CsvRecord> records;
    CsvRecord r;
    while (reader.Next(r))
        records.push_back(r);
    if (error)
        *error = reader.Error();
    return records;
}

TEST(CsvReader, QuotesLinesAndDelimiters)
{
    // One text for the awkward forms together: a byte order mark, CRLF and LF line ends, a blank
    // line, delimiters and doubled quotes inside quotes, a line break inside quotes, and a last
    // line without an end.
    auto records = ReadAll("\xEF\xBB\xBF"
                           "barcode,name,price\r\n"
                           "1,\"Mleko, 3,2%\",\"3,99\"\r\n"
                           "\n"
                           "2,\"Say \"\"cheese\"\"\", 1.00 \n"
                           "3,\"two\nlines\",1\n"
                           "4,last,2");
    // The blank line gives no record, but it still counts as a line below.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"barcode", "name", "price"}));
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"1", "Mleko, 3,2%", "3,99"}));
    // Blanks around the unquoted price are cut, and a doubled quote stands for one.
    EXPECT_EQ(records[2].fields, (std::vector<std::string>{"2", "Say \"cheese\"", "1.00"}));
    EXPECT_EQ(records[2].line, 4u);
    EXPECT_EQ(records[3].fields[1], "two\nlines");
    EXPECT_EQ(records[3].line, 5u);
    EXPECT_EQ(records[4].line, 7u); // counted past the quoted line break

    // The reader is not told the delimiter. With semicolons between the header's names, the comma
    // in 3,49 belongs to the price and does not split the field.
    records = ReadAll("barcode;name;price\n5;Chleb;3,49\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"5", "Chleb", "3,49"}));

    std::string error;
    ReadAll("barcode,name,price\n1,\"never closed,1\n2,x,1\n", &error);
    EXPECT_EQ(error, "line 2: a quoted field is never closed");
}

// The header is an ordinary record to the reader; ReadHeader gives it meaning. It names every
// missing column at once and refuses a repeated one, as there would be no telling which of the two
// to use.
TEST(CsvReader, HeaderProblems)
{
    struct Case {
        const char *header;
        const char *error;
    } cases[] = {
        {"barcode,name", "line 1: the header line lacks the column(s) price"},
        {"code,title,cost", "line 1: the header line lacks the column(s) barcode, name, price"},
        {"barcode,name,price,price", "line 1: the column price appears twice"},
    };
    for (const Case &c : cases) {
        auto records = ReadAll(c.header);
        ASSERT_EQ(records.size(), 1u);
        std::string error;
        EXPECT_FALSE(ReadHeader(records[0], error));
        // Only the start is compared, so a message may go on after the expected part.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    }
    // Names are matched without regard to case, surrounding blanks or order, and the result holds
    // zero-based positions. An unknown column is no error but is listed, so that a caller can
    // mention it.
    auto records = ReadAll(" Price , BARCODE,name,category");
    std::string error;
    auto columns = ReadHeader(records[0], error);
    ASSERT_TRUE(columns) << error;
    EXPECT_EQ(columns->price, 0);
    EXPECT_EQ(columns->barcode, 1);
    EXPECT_EQ(columns->ignored, std::vector<std::string>{"category"});
}

TEST(ReadRow, BadRowsAndWhy)
{
    const std::string header = "barcode,name,price,unit,promo_price,promo_from,promo_to\n";
    struct Case {
        const char *row;
        const char *error;
    } cases[] = {
        {"5901234123458,Mleko,3.99", "line 2: check digit of 5901234123458 should be 7"},
        {",Mleko,3.99", "line 2: empty barcode"},
        {"59 01,Mleko,3.99", "line 2: barcode holds a blank, a control character or a non-ASCII character"},
        {"5901234123457,,3.99", "line 2: empty name"},
        {"5901234123457,Mleko,", "line 2: empty price"},
        {"5901234123457,Mleko,abc", "line 2: price abc is not a number such as 12,99 or 12.99"},
        {"5901234123457,Mleko", "line 2: only 2 field(s), the header names more"},
        {"5901234123457,Mle\xB3ko,3.99",
         "line 2: the name is not UTF-8 text on one line (a file in another code page? save it as UTF-8)"},
        {"5901234123457,Mleko,3.99,szt,x", "line 2: promo_price: price x is not a number such as 12,99 or 12.99"},
        {"5901234123457,Mleko,3.99,szt,2.99,2026-02-30",
         "line 2: promo_from \"2026-02-30\" is not a date YYYY-MM-DD or a time YYYY-MM-DD HH:MM"},
        {"5901234123457,Mleko,3.99,szt,,2026-02-01", "line 2: promo_from is given without a promo_price"},
        {"5901234123457,Mleko,3.99,szt,2.99,2026-03-01,2026-02-01",
         "line 2: promo_from 2026-03-01 is after promo_to 2026-02-01"},
        {"5901234123457,Mleko,3.99,kilogramy na wage",
         "line 2: the unit \"kilogramy na wage\" is not UTF-8 text of at most 10 bytes"},
    };
    for (const Case &c : cases) {
        auto records = ReadAll(header + c.row + "\n");
        ASSERT_EQ(records.size(), 2u) << c.row;
        std::string error;
        auto columns = ReadHeader(records[0], error);
        ASSERT_TRUE(columns);
        EXPECT_FALSE(ReadRow(records[1], *columns, error)) << c.row;
        EXPECT_EQ(error, c.error) << c.row;
    }
    // A good row with everything, and a leap day.
    auto records = ReadAll(header + "5901234123457, Mleko łaciate ,\"3,99\",szt,\"3,49\",2028-02-29,2028-03-01\n");
    std::string error;
    auto product = ReadRow(records[1], *ReadHeader(records[0], error), error);
    ASSERT_TRUE(product) << error;
    EXPECT_EQ(product->name, "Mleko łaciate");
    EXPECT_EQ(product->price, 399);
    EXPECT_EQ(product->promoPrice, 349);
    EXPECT_EQ(product->promoFrom, "2028-02-29");
}

// Gives each test its own folder and an empty price list. Members are destroyed in reverse order,
// so the store is closed before the folder object goes; keep dir_ declared first.
class ImportTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes the framework skip the test body, so the tests may use store_
    // without checking it.
    void SetUp() override
    {
        auto opened = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Create, true);
        ASSERT_TRUE(opened.store) << opened.error;
        store_ = std::move(opened.store);
    }
    // Runs a whole import from a string into the shared store. Successive calls in one test act on
    // the list that the call before left behind, which is how the tests see whether a refused
    // import changed anything.
    ImportReport Import(const std::string &csv, bool skipBad = false, bool allowEmpty = false)
    {
        std::istringstream in(csv);
        ImportOptions options;
        options.skipBad = skipBad;
        options.allowEmpty = allowEmpty;
        options.source = "test.csv";
        return ImportCsv(in, *store_, options);
    }
    // Any outcome other than Found gives "-", so a failed lookup looks like a missing product
    // here.
    std::string NameOf(const std::string &code)
    {
        auto found = store_->Find({code});
        return found.outcome == PriceStore::Found::Outcome::Found ? found.product.name : "-";
    }
    TempDir dir_;
    std::unique_ptr<PriceStore> store_;
};

TEST_F(ImportTest, ReplacesTheListOrChangesNothing)
{
    ImportReport r = Import("barcode,name,price\n5901234123457,Mleko,3.99\n96385074,Chleb,\"4,50\"\n");
    EXPECT_TRUE(r.changed) << r.error;
    EXPECT_EQ(r.imported, 2u);
    EXPECT_EQ(NameOf("96385074"), "Chleb");

    // One bad row: nothing changes, every bad row is reported with its line.
    r = Import("barcode,name,price\n4006381333931,Kawa,20\n96385075,Zly,1\n5901234123457,Mleko,\n");
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.bad, (std::vector<std::string>{"line 3: check digit of 96385075 should be 4", "line 4: empty price"}));
    EXPECT_EQ(NameOf("96385074"), "Chleb");
    EXPECT_EQ(NameOf("4006381333931"), "-");

    // --skip-bad: the good rows replace the list.
    r = Import("barcode,name,price\n4006381333931,Kawa,20\n96385075,Zly,1\n4006381333931,Again,1\n", true);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.imported, 1u);
    EXPECT_EQ(r.bad, (std::vector<std::string>{"line 3: check digit of 96385075 should be 4",
                                               "line 4: barcode 4006381333931 is listed on line 2 too"}));
    EXPECT_EQ(NameOf("4006381333931"), "Kawa");
    EXPECT_EQ(NameOf("96385074"), "-");
    std::string error;
    EXPECT_EQ(store_->Count(error), 1);
}

// A first import puts a product in place; the lookup at the end shows that neither refused file
// touched it. An empty file and a wrong header are faults of the whole file, so they are found in
// error rather than in the list of bad rows.
TEST_F(ImportTest, HeaderOrEmptyFileChangesNothing)
{
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,1\n").changed);
    ImportReport r = Import("");
    EXPECT_FALSE(r.changed);
    EXPECT_NE(r.error.find("the file is empty"), std::string::npos);
    r = Import("code,name,price\n96385074,Inny,1\n");
    EXPECT_FALSE(r.changed);
    EXPECT_NE(r.error.find("lacks the column(s) barcode"), std::string::npos);
    EXPECT_EQ(NameOf("96385074"), "Chleb");
}

TEST_F(ImportTest, ANoProductListIsRefusedUnlessAllowed)
{
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,1\n").changed);
    // Blank lines are no records, so both files come down to a header alone.
    for (const char *csv : {"barcode,name,price\n", "barcode,name,price\n\n\n"}) {
        ImportReport r = Import(csv);
        EXPECT_FALSE(r.changed) << csv;
        EXPECT_EQ(r.error, "the file holds no product: the price list would be empty (--allow-empty imports it)");
    }
    // Skipping bad rows may leave nothing to import, and the rule against an empty list is applied
    // to what is left.
    ImportReport skipped = Import("barcode,name,price\n96385075,Zly,1\n", true);
    EXPECT_FALSE(skipped.changed) << "--skip-bad with no good row would empty the list too";
    EXPECT_EQ(NameOf("96385074"), "Chleb");
    // With allowEmpty the same header-only file is a valid import that clears the list.
    ImportReport allowed = Import("barcode,name,price\n", false, true);
    EXPECT_TRUE(allowed.changed) << allowed.error;
    EXPECT_EQ(NameOf("96385074"), "-");
}

// A list that would remove more than max_removed_share of the products held is refused
// (nothing changes), unless --allow-shrink; the same rule as a chain's refresh.
TEST_F(ImportTest, AListThatRemovesTooMuchIsRefusedUnlessAllowed)
{
    const auto ean = [](int n) {
        std::string code = "590" + std::to_string(100000000 + n);
        int sum = 0;
        for (std::size_t i = 0; i < code.size(); ++i)
            sum += (code[i] - '0') * (i % 2 ? 3 : 1);
        return code + std::to_string((10 - sum % 10) % 10);
    };
    const auto list = [&](int from, int to) {
        std::string csv = "barcode,name,price\n";
        for (int n = from; n < to; ++n)
            csv += ean(n) + ",P" + std::to_string(n) + ",1\n";
        return csv;
    };
    const auto import = [&](const std::string &csv, double share, bool allowShrink, bool allowEmpty = false) {
        std::istringstream in(csv);
        ImportOptions options;
        options.allowEmpty = allowEmpty;
        options.source = "test.csv";
        options.shrink = ShrinkRule{share, allowShrink};
        return ImportCsv(in, *store_, options);
    };
    struct Case {
        const char *what;
        std::string csv;
        double share;
        bool allowShrink, allowEmpty, changed;
        std::string error;
    } cases[] = {
        {"the first list into an empty file", list(0, 1), 0.5, false, false, true, ""},
        {"half of the 4 held removed, 3 added", list(2, 7), 0.5, false, false, true, ""},
        {"3 of the 4 held removed", list(3, 4), 0.5, false, false, false,
         "the file holds 1 product: it would remove 3 of 4 products, more than the 50% that max_removed_share "
         "allows (--allow-shrink imports it)"},
        {"3 of 4 within a share of 0.75", list(3, 4), 0.75, false, false, true, ""},
        {"3 of 4 with --allow-shrink", list(3, 4), 0.5, true, false, true, ""},
        {"a list of no product with --allow-empty", "barcode,name,price\n", 0.5, false, true, true, ""},
    };
    for (const Case &c : cases) {
        // Each case starts from 4 products, 0..3 (the first from an empty list).
        if (std::string(c.what) != "the first list into an empty file") {
            ASSERT_TRUE(import(list(0, 4), 1, true).changed);
        }
        const ImportReport r = import(c.csv, c.share, c.allowShrink, c.allowEmpty);
        EXPECT_EQ(r.changed, c.changed) << c.what << ": " << r.error;
        EXPECT_EQ(r.shrinkRefused, !c.changed) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        std::string error;
        if (!c.changed) {
            EXPECT_EQ(store_->Count(error), 4) << c.what << ": nothing changed";
        }
    }
}

// The running server hears of a list that another process committed, once.
TEST_F(ImportTest, ANewListIsNoticedOnce)
{
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,1\n").changed);
    ListWatch watch(dir_ / "prices.db");
    EXPECT_EQ(watch.Changed(), std::nullopt) << "the list it started with";
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Chleb,1\n5901234123457,Mleko,3.99\n").changed);
    const auto line = watch.Changed();
    ASSERT_TRUE(line);
    EXPECT_THAT(*line, ::testing::MatchesRegex("price list replaced: 2 products from test.csv \\(at [-0-9T:]+Z\\)"));
    EXPECT_EQ(watch.Changed(), std::nullopt);
    // Another write to the file (the server's proven terminals) is no new list.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "prices.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE other (x); INSERT INTO other VALUES (1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(watch.Changed(), std::nullopt);
}

TEST_F(ImportTest, LimitsOfLinesFieldsRecordsAndTheErrorList)
{
    const std::string header = "barcode,name,price\n";
    struct Case {
        const char *what;
        std::string csv;
        std::string error; // a prefix; empty: imported
    } cases[] = {
        {"a quote never closed swallows no more than a record",
         header + "96385074,\"Chleb,1\n" + std::string(100, 'x') + "\n" +
             [] {
                 std::string rows;
                 for (int i = 0; i < 2000; ++i)
                     rows += "4006381333931,Kawa " + std::string(40, 'k') + ",20\n";
                 return rows;
             }(),
         "line 2: a field longer than 4096 bytes (a quote that is never closed?)"},
        {"a field at its limit", header + "96385074," + std::string(kMaxCsvField, 'n') + ",1\n",
         "line 2: the name is longer than 200"},
        {"a field past its limit", header + "96385074,\"" + std::string(kMaxCsvField + 10, 'n') + "\",1\n",
         "line 2: a field longer than 4096 bytes"},
        {"a line past its limit", header + "96385074,Chleb,1," + std::string(kMaxCsvLine, ' ') + "\n",
         "line 2: a line longer than 65536 bytes"},
        {"a file without line breaks", std::string(kMaxCsvLine + 5, 'b'), "line 1: a line longer than 65536 bytes"},
        // Rows are read ahead in batches of a thousand: the error after several of them.
        {"a line past its limit after 5000 good rows",
         header +
             [] {
                 std::string rows;
                 for (int n = 0; n < 5000; ++n) {
                     std::string code = "590" + std::to_string(100000000 + n);
                     int sum = 0;
                     for (std::size_t i = 0; i < code.size(); ++i)
                         sum += (code[i] - '0') * (i % 2 ? 3 : 1);
                     rows += code + std::to_string((10 - sum % 10) % 10) + ",P,1\n";
                 }
                 return rows;
             }() +
             std::string(kMaxCsvLine + 1, 'x') + "\n",
         "line 5002: a line longer than 65536 bytes"},
    };
    for (const Case &c : cases) {
        ImportReport r = Import(c.csv);
        EXPECT_FALSE(r.changed) << c.what;
        const std::string said = r.error.empty() && !r.bad.empty() ? r.bad.front() : r.error;
        EXPECT_EQ(said.substr(0, c.error.size()), c.error) << c.what << ": " << said;
    }
    // The error list stops at its bound; the count goes on.
    std::string many = header;
    for (int i = 0; i < 5000; ++i)
        many += "96385075,Zly,1\n";
    ImportReport r = Import(many);
    EXPECT_EQ(r.badCount, 5000u);
    EXPECT_EQ(r.bad.size(), ImportReport::kBadListed);
}

// A spreadsheet may run a cell that begins with =, +, - or @ as a formula. With the last argument
// true, ExportCsv puts an apostrophe before such text in names and units; other text is written as
// it is.
TEST_F(ImportTest, SpreadsheetExportDefusesFormulas)
{
    ASSERT_TRUE(Import("barcode,name,price,unit\n96385074,=HYPERLINK(\"http://x\"),1,@kg\n"
                       "5901234123457,+48 Mleko,2,-\n4006381333931,Zwykły,3,szt\n")
                    .changed);
    std::ostringstream plain, sheet;
    std::string error;
    ASSERT_TRUE(ExportCsv(*store_, plain, error)) << error;
    ASSERT_TRUE(ExportCsv(*store_, sheet, error, true)) << error;
    EXPECT_NE(plain.str().find(",\"=HYPERLINK(\"\"http://x\"\")\",1.00,@kg"), std::string::npos) << plain.str();
    // The apostrophe goes inside the quotes, since it has to be the first character of the cell's
    // value and not of the CSV field.
    EXPECT_NE(sheet.str().find(",\"'=HYPERLINK(\"\"http://x\"\")\",1.00,'@kg"), std::string::npos) << sheet.str();
    EXPECT_NE(sheet.str().find(",'+48 Mleko,2.00,'-"), std::string::npos) << sheet.str();
    EXPECT_NE(sheet.str().find(",Zwykły,3.00,szt"), std::string::npos) << sheet.str();
    // The plain export stays a faithful round trip.
    ASSERT_TRUE(Import(plain.str()).changed);
    // The plain export brings the name back unchanged. An apostrophe would have become part of the
    // name on import, which is why it is not written by default.
    EXPECT_EQ(NameOf("96385074"), "=HYPERLINK(\"http://x\")");
}

// The list keeps a code in the form the file used, 12 digits for one product and 13 for the other.
// Find tries the given keys, so in both lookups the first key misses and the second one hits.
TEST_F(ImportTest, UpcAFoundUnderEitherForm)
{
    ASSERT_TRUE(Import("barcode,name,price\n036000291452,Upc,1\n0042100005264,Ean,1\n").changed);
    EXPECT_EQ(store_->Find({"0036000291452", "036000291452"}).product.name, "Upc");
    EXPECT_EQ(store_->Find({"042100005264", "0042100005264"}).product.name, "Ean");
}

// The export has one fixed form whatever the import looked like: a decimal point, two decimals (4
// becomes 4.00) and quotes only where a field needs them. Prices therefore lose the quotes that
// their commas called for.
TEST_F(ImportTest, ExportReadsBack)
{
    ASSERT_TRUE(Import("barcode,name,price,unit,promo_price,promo_from,promo_to\n"
                       "5901234123457,\"Mleko, \"\"łaciate\"\"\",\"3,99\",szt,\"3,49\",2026-01-01,2026-01-31\n"
                       "96385074,Chleb,4,,,,\n")
                    .changed);
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(ExportCsv(*store_, out, error)) << error;
    EXPECT_EQ(out.str(), "barcode,name,price,unit,promo_price,promo_from,promo_to\n"
                         "5901234123457,\"Mleko, \"\"łaciate\"\"\",3.99,szt,3.49,2026-01-01,2026-01-31\n"
                         "96385074,Chleb,4.00,,,,\n");
    ImportReport again = Import(out.str());
    EXPECT_TRUE(again.changed) << again.error;
    EXPECT_EQ(again.imported, 2u);
}

// A lookup during an import sees the whole old list; after the commit the whole new one.
TEST_F(ImportTest, LookupsReadOneWholeList)
{
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Old,1\n").changed);
    // A second connection to the same file stands in for the server, as a connection would see its
    // own uncommitted changes.
    auto reader = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Existing, false);
    ASSERT_TRUE(reader.store) << reader.error;

    std::string error;
    ASSERT_TRUE(store_->Begin(error)) << error;
    Product p;
    p.barcode = "96385074";
    p.name = "New";
    p.price = 2;
    // Yes, although the old list holds the same barcode: inside the transaction the old rows are
    // already gone, so it does not count as a duplicate.
    ASSERT_EQ(store_->Add(p, error), PriceStore::Added::Yes);
    EXPECT_EQ(reader.store->Find({"96385074"}).product.name, "Old"); // deleted and added, not committed
    ASSERT_TRUE(store_->Commit("x", 1, error)) << error;
    EXPECT_EQ(reader.store->Find({"96385074"}).product.name, "New");
}

// Without a held snapshot each lookup sees the latest committed list. Holding one ties a run of
// lookups to a single list.
TEST_F(ImportTest, AHeldSnapshotShowsTheListItStartedWith)
{
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Old,1\n036000291452,Upc,1\n").changed);
    auto reader = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Existing, false);
    ASSERT_TRUE(reader.store) << reader.error;
    PriceStore &r = *reader.store;

    r.HoldSnapshot();
    EXPECT_EQ(r.Find({"96385074"}).product.name, "Old");
    // The import commits while the snapshot is held, so a reader neither blocks the writer nor
    // sees its change.
    ASSERT_TRUE(Import("barcode,name,price\n96385074,New,2\n").changed);
    // Both keys of a code that has two are read from the held snapshot too.
    EXPECT_EQ(r.Find({"96385074"}).product.name, "Old");
    // The new list lacks this product, so finding it proves that the second key was read from the
    // old list too.
    EXPECT_EQ(r.Find({"0036000291452", "036000291452"}).product.name, "Upc");
    EXPECT_TRUE(r.HoldsSnapshot());
    r.ReleaseSnapshot();
    EXPECT_FALSE(r.HoldsSnapshot());
    EXPECT_EQ(r.Find({"96385074"}).product.name, "New");
    // Neither key is in the new list. A lookup of two keys needs a snapshot of its own to read
    // both from one list, and the next check makes sure that it was given back.
    EXPECT_EQ(r.Find({"0036000291452", "036000291452"}).outcome, PriceStore::Found::Outcome::NotFound);
    EXPECT_FALSE(r.HoldsSnapshot()) << "a lookup of two keys left its own snapshot open";
}

TEST_F(ImportTest, AnAnswererSeesANewListOnceItRestsOrAfterItsRunOfLookups)
{
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Old,1\n").changed);
    auto reader = PriceStore::OpenFile(dir_ / "prices.db", PriceStore::Open::Existing, false);
    ASSERT_TRUE(reader.store) << reader.error;
    // The answerer takes over the reader's store, so reader must not be used after this. The fixed
    // date keeps the answer independent of the day the test runs.
    ScanAnswerer answer(std::move(reader.store), "", DisplaySettings{}, WeighedRules::Default(),
                        [] { return std::string("2026-01-01"); });
    // Each call is a real lookup and counts towards the snapshot's bound. The first 20 characters
    // of the answer are enough to show the name.
    auto line1 = [&] { return answer({"t", 1, "96385074"}).text.substr(0, 20); };
    const std::string oldLine = line1();
    ASSERT_NE(oldLine.find("Old"), std::string::npos) << oldLine;

    ASSERT_TRUE(Import("barcode,name,price\n96385074,New,2\n").changed);
    // Rest lets go of the snapshot, so the next lookup starts from the latest committed list.
    answer.Rest();
    EXPECT_NE(line1().find("New"), std::string::npos);

    // Without a rest, a run of lookups renews its snapshot after a bounded count.
    ASSERT_TRUE(Import("barcode,name,price\n96385074,Third,3\n").changed);
    std::string last;
    // The loop makes one lookup more than the bound, so the last falls on a renewed snapshot
    // however many lookups the current one had already served.
    for (int i = 0; i <= ScanAnswerer::kLookupsPerSnapshot; ++i)
        last = line1();
    EXPECT_NE(last.find("Third"), std::string::npos) << last;
}

// Opening must tell the ways in which a path can be unusable apart, so each file is prepared to
// fail for one reason. A part of the message is compared, as the full text may hold more.
TEST(PriceStoreOpen, RefusesWhatItCannotUse)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::filesystem::path file;
        PriceStore::Open how;
        std::string error;
    };
    dir.Write("garbage.db", std::string(4096, 'x'));
    dir.Write("empty.db", "");
    {
        // A sound SQLite file made by some other program: only its user_version tells it from a
        // price list. It is closed before the store opens it.
        sqlite3 *db = nullptr;
        sqlite3_open((dir / "other.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version=7;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::filesystem::create_directory(dir / "folder.db");
    const Case cases[] = {
        {"missing", dir / "missing.db", PriceStore::Open::Existing, "no such database"},
        {"missing folder", dir / "nowhere" / "p.db", PriceStore::Open::Create, "does not exist"},
        {"not a database", dir / "garbage.db", PriceStore::Open::Create, "is not an SQLite database"},
        {"another schema", dir / "other.db", PriceStore::Open::Create,
         "is not a velqserve price list (schema version 7"},
        {"a folder", dir / "folder.db", PriceStore::Open::Create, "is a folder"},
        {"no list yet", dir / "empty.db", PriceStore::Open::Existing, "holds no price list yet"},
    };
    // Create makes a missing file but not a missing folder, and it does not take over a file that
    // holds something else. The empty file is refused with Existing and accepted with Create after
    // the loop, so the refusal must leave it as it was.
    for (const Case &c : cases) {
        auto opened = PriceStore::OpenFile(c.file, c.how, true);
        EXPECT_FALSE(opened.store) << c.name;
        EXPECT_NE(opened.error.find(c.error), std::string::npos) << c.name << ": " << opened.error;
    }
    // An empty file is a new database for the server.
    EXPECT_TRUE(PriceStore::OpenFile(dir / "empty.db", PriceStore::Open::Create, true).store);
}

// The steps share one file and build on each other: fill it, lock it from another connection, then
// damage it. The blocks close their connections and streams before the next step begins.
TEST(PriceStoreOpen, CorruptAndLocked)
{
    TempDir dir;
    const auto file = dir / "p.db";
    {
        auto opened = PriceStore::OpenFile(file, PriceStore::Open::Create, true);
        ASSERT_TRUE(opened.store) << opened.error;
        std::string error;
        ASSERT_TRUE(opened.store->Begin(error));
        // The names alone come to 200000 bytes, so the table reaches well past the part of the
        // file that is overwritten later.
        for (int i = 0; i < 2000; ++i) {
            Product p;
            p.barcode = "code" + std::to_string(i);
            p.name = std::string(100, 'n');
            opened.store->Add(p, error);
        }
        ASSERT_TRUE(opened.store->Commit("x", 2000, error)) << error;
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // Moves the pages from the write-ahead log into the main file and empties the log.
        // Otherwise the later open could read good pages from the log and never meet the damage.
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    {
        // Another process holds the file exclusively.
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // In a WAL database BEGIN EXCLUSIVE alone still lets others read. The locking mode, set
        // before the first access, keeps other connections out altogether.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM products;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        auto opened = PriceStore::OpenFile(file, PriceStore::Open::Create, true, 20);
        EXPECT_FALSE(opened.store);
        EXPECT_NE(opened.error.find("is locked by another process"), std::string::npos) << opened.error;
        // Closing rolls back the open transaction and drops the lock; otherwise the last open
        // would fail on the lock and not on the damage.
        sqlite3_close(db);
    }
    {
        // Pages of the table overwritten.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites bytes 8192 to 16383. The file header at the start stays whole, so the file is
        // still recognised as SQLite and has to be refused as corrupt, not as some other kind of
        // file.
        f.seekp(8192);
        const std::string junk(8192, '\x5A');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    auto opened = PriceStore::OpenFile(file, PriceStore::Open::Create, true);
    EXPECT_FALSE(opened.store);
    EXPECT_NE(opened.error.find("is corrupt"), std::string::npos) << opened.error;
}

} // namespace
} // namespace velqserve
