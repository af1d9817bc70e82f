// Reading a price list from CSV: UTF-8, a header line naming the columns (barcode, name,
// price required; unit, promo_price, promo_from, promo_to, valid_from, lowest_30d,
// content, content_unit, promo_text optional; in any order),
// comma or semicolon between fields, fields in double quotes where they hold one,
// prices with a decimal comma or point.  Each bad row is reported with its line number.
#pragma once

#include "price_store.h"
#include "product.h"
#include "shrink_guard.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace velqserve {

// A line, a field and a record (a quoted field may span lines) at most: an unclosed quote
// ends in an error at once instead of swallowing the rest of the file.
constexpr std::size_t kMaxCsvLine = 65536, kMaxCsvField = 4096, kMaxCsvRecord = 65536;

// One record of a CSV file and the line it starts on (a quoted field may span lines).
struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t line = 0;
};

class CsvReader {
public:
    // The delimiter is taken from the first line: ';' when it has one and no ','.
    explicit CsvReader(std::istream &in);
    // The next record; false at the end or on an error (then error() says why).
    bool Next(CsvRecord &record);
    const std::string &Error() const { return error_; }
    std::uint64_t BytesRead() const { return bytes_; }

private:
    bool ReadLine(std::string &line);
    bool TooLong(std::size_t bytes, const char *what, std::size_t limit, std::size_t line);

    std::istream &in_;
    char delimiter_ = 0;
    std::size_t lineNumber_ = 0;
    std::string line_;
    std::uint64_t bytes_ = 0;
    std::string error_;
};

// Which field holds which column.
struct CsvColumns {
    int barcode = -1, name = -1, price = -1, unit = -1, promoPrice = -1, promoFrom = -1, promoTo = -1;
    std::vector<std::string> ignored; // columns that are not ours
    int validFrom = -1, lowest30d = -1, content = -1, contentUnit = -1, promoText = -1;
};
// The columns of a header record, or an error that names the problem.
std::optional<CsvColumns> ReadHeader(const CsvRecord &header, std::string &error);
// One row as a product, or nullopt with the reason.
std::optional<Product> ReadRow(const CsvRecord &row, const CsvColumns &columns, std::string &error);
// The same into `product` (every field set; the strings' room reused): false with the reason.
bool ReadRow(const CsvRecord &row, const CsvColumns &columns, Product &product, std::string &error);

// "12,99", "12.99", "12" -> minor units; nullopt with the reason otherwise.
std::optional<std::int64_t> ParsePrice(std::string_view text, std::string &error);
// A calendar date YYYY-MM-DD.
bool ValidDate(std::string_view text);
// "500", "1,5", "0.25": thousandths (at most three decimals); nullopt with the reason.
std::optional<std::int64_t> ParseContent(std::string_view text, std::string &error);
constexpr std::size_t kMaxPromoText = 20; // characters: one display line

struct ImportOptions {
    bool skipBad = false;
    bool allowEmpty = false; // a list of no product replaces the old one (else refused)
    std::string source;      // the file's name, kept in list_info
    std::function<void(std::uint64_t bytes, std::uint64_t rows)> progress; // now and then
    // A list that removes more than a share of the products held is refused (none: any).
    std::optional<ShrinkRule> shrink;
};

struct ImportReport {
    std::uint64_t rows = 0;       // data rows read
    std::uint64_t imported = 0;   // rows in the new list
    std::vector<std::string> bad; // "line N: why", in file order, the first kBadListed
    std::uint64_t badCount = 0;   // all bad rows
    static constexpr std::size_t kBadListed = 1000;
    std::string error;          // the import failed as a whole (nothing changed)
    bool changed = false;       // the new list replaced the old one
    bool shrinkRefused = false; // it would have removed too much of the list
};

// Reads the CSV and replaces the list in one transaction.  With bad rows and without
// skip_bad nothing changes; nor does a file of no product without allow_empty.
ImportReport ImportCsv(std::istream &in, PriceStore &store, const ImportOptions &options);

// Writes the list as CSV that ImportCsv reads back (decimal point, all columns).  For a
// spreadsheet, a text cell that begins with = + - @ TAB or CR gets a leading ' so that
// it is not taken for a formula (then it no longer reads back as it was).
bool ExportCsv(PriceStore &store, std::ostream &out, std::string &error, bool spreadsheet = false);
// One CSV cell: quoted when it must be; for a spreadsheet a text beginning with
// = + - @ TAB or CR gets a leading ' (it would be read as a formula).
std::string CsvField(std::string text, bool spreadsheet = false);

} // namespace velqserve
