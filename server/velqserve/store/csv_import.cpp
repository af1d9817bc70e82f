#include "csv_import.h"

#include "barcode.h"
#include "csv_rows_ahead.h"
#include "display_encoding.h"
#include "schedule.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace velqserve {

namespace {

// Name and unit limits count UTF-8 bytes, so text with accents or in a non-Latin script reaches
// them with fewer characters.
constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxUnit = 10;
constexpr std::int64_t kMaxPrice = 100'000'000'000; // a billion in major units

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

CsvReader::CsvReader(std::istream &in) : in_(in) {}

// Returns true and sets the error only when the limit is exceeded; a size equal to the limit still
// passes. The message hints at an open quote because such a quote swallows the lines after it into
// one field.
bool CsvReader::TooLong(std::size_t bytes, const char *what, std::size_t limit, std::size_t line)
{
    if (bytes <= limit)
        return false;
    error_ = "line " + std::to_string(line) + ": " + what + " longer than " + std::to_string(limit) +
             " bytes (a quote that is never closed?)";
    return true;
}

bool CsvReader::ReadLine(std::string &line)
{
    if (!std::getline(in_, line))
        return false;
    if (line.size() > kMaxCsvLine) {
        ++lineNumber_;
        TooLong(line.size(), "a line", kMaxCsvLine, lineNumber_);
        return false;
    }
    bytes_ += line.size() + 1;
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (lineNumber_ == 1 && line.starts_with("\xEF\xBB\xBF"))
        line.erase(0, 3);
    return true;
}

bool CsvReader::Next(CsvRecord &record)
{
    std::string &line = line_; // kept from record to record: no allocation per line
    do {
        if (!ReadLine(line))
            return false;
    } while (Trim(line).empty()); // blank lines separate nothing
    if (delimiter_ == 0)
        delimiter_ = line.find(';') != std::string::npos && line.find(',') == std::string::npos ? ';' : ',';
    record.line = lineNumber_;
    // The record's fields overwrite the last record's strings, whose room they reuse.
    std::size_t fields = 0;
    auto nextField = [&]() -> std::string & {
        if (fields == record.fields.size())
            record.fields.emplace_back();
        return record.fields[fields++];
    };
    std::size_t i = 0;
    std::size_t recordBytes = line.size();
    for (bool more = true; more;) {
        std::size_t quote = i;
        while (quote < line.size() && (line[quote] == ' ' || line[quote] == '\t'))
            ++quote;
        if (quote == line.size() || line[quote] != '"') {
            // No quote: the field runs to the next delimiter, trimmed.
            std::size_t end = line.find(delimiter_, i);
            more = end != std::string::npos;
            if (!more)
                end = line.size();
            if (TooLong(end - i, "a field", kMaxCsvField, record.line))
                return false;
            nextField().assign(Trim(std::string_view(line).substr(i, end - i)));
            i = end + 1;
            continue;
        }
        // Quoted: "" is a quote, the delimiter and line breaks are text, blanks after the
        // closing quote are dropped and other text after it is kept.
        if (TooLong(quote - i, "a field", kMaxCsvField, record.line))
            return false;
        std::string &field = nextField();
        field.clear();
        bool quoted = true;
        for (i = quote + 1;;) {
            if (field.size() > kMaxCsvField && TooLong(field.size(), "a field", kMaxCsvField, record.line))
                return false;
            if (i == line.size()) {
                if (!quoted) {
                    more = false;
                    break;
                }
                // A quoted field goes on on the next line.
                std::string next;
                if (!ReadLine(next)) {
                    error_ = "line " + std::to_string(record.line) + ": a quoted field is never closed";
                    return false;
                }
                field += '\n';
                recordBytes += next.size() + 1;
                if (TooLong(recordBytes, "a record", kMaxCsvRecord, record.line))
                    return false;
                line = std::move(next);
                i = 0;
                continue;
            }
            const char c = line[i++];
            if (quoted) {
                if (c != '"')
                    field += c;
                else if (i < line.size() && line[i] == '"')
                    field += line[i++];
                else
                    quoted = false;
            } else if (c == delimiter_) {
                break;
            } else if (c != ' ' && c != '\t') {
                field += c;
            }
        }
    }
    record.fields.resize(fields);
    return true;
}

std::optional<CsvColumns> ReadHeader(const CsvRecord &header, std::string &error)
{
    CsvColumns columns;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = Lower(Trim(header.fields[i]));
        int *slot = name == "barcode"        ? &columns.barcode
                    : name == "name"         ? &columns.name
                    : name == "price"        ? &columns.price
                    : name == "unit"         ? &columns.unit
                    : name == "promo_price"  ? &columns.promoPrice
                    : name == "promo_from"   ? &columns.promoFrom
                    : name == "promo_to"     ? &columns.promoTo
                    : name == "valid_from"   ? &columns.validFrom
                    : name == "lowest_30d"   ? &columns.lowest30d
                    : name == "content"      ? &columns.content
                    : name == "content_unit" ? &columns.contentUnit
                    : name == "promo_text"   ? &columns.promoText
                                             : nullptr;
        if (!slot) {
            columns.ignored.push_back(header.fields[i]);
            continue;
        }
        if (*slot >= 0) {
            error = "line " + std::to_string(header.line) + ": the column " + name + " appears twice";
            return std::nullopt;
        }
        *slot = static_cast<int>(i);
    }
    std::string missing;
    for (auto [column, name] :
         {std::pair{columns.barcode, "barcode"}, {columns.name, "name"}, {columns.price, "price"}})
        if (column < 0)
            missing += missing.empty() ? name : std::string(", ") + name;
    if (!missing.empty()) {
        error = "line " + std::to_string(header.line) + ": the header line lacks the column(s) " + missing +
                " (a price list starts with a line such as barcode,name,price,unit,promo_price,promo_from,promo_to)";
        return std::nullopt;
    }
    return columns;
}

// Returns the price in minor units, using integers so that no rounding occurs: 12,5 and 12.50 both
// give 1250, and .5 gives 50. Signs, thousands separators and a trailing separator such as 12, are
// refused.
std::optional<std::int64_t> ParsePrice(std::string_view text, std::string &error)
{
    text = Trim(text);
    if (text.empty()) {
        error = "empty price";
        return std::nullopt;
    }
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        whole = whole * 10 + (text[i] - '0');
        // Tested after every digit, so a long run of digits is refused well before the 64-bit
        // value could overflow.
        if (whole > kMaxPrice / 100) {
            error = "price " + std::string(text) + " is too large";
            return std::nullopt;
        }
    }
    std::int64_t fraction = 0;
    // Without a leading digit, only a decimal separator may follow. This catches words and
    // negative numbers before the fraction is looked at.
    if (i == 0 && (i >= text.size() || (text[i] != ',' && text[i] != '.'))) {
        error = "price " + std::string(text) + " is not a number such as 12,99 or 12.99";
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        const std::string_view decimals = text.substr(i + 1);
        if (decimals.empty() || decimals.size() > 2 ||
            !std::all_of(decimals.begin(), decimals.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            error = decimals.size() > 2 &&
                            std::all_of(decimals.begin(), decimals.end(), [](char c) { return c >= '0' && c <= '9'; })
                        ? "price " + std::string(text) + " has more than two decimal places"
                        : "price " + std::string(text) + " is not a number such as 12,99 or 12.99";
            return std::nullopt;
        }
        // A single decimal counts as tens: in 12,5 the 5 becomes 50, not 5.
        fraction = (decimals[0] - '0') * 10 + (decimals.size() == 2 ? decimals[1] - '0' : 0);
        i = text.size();
    }
    if (i != text.size()) {
        error = "price " + std::string(text) + " is not a number such as 12,99 or 12.99";
        return std::nullopt;
    }
    return whole * 100 + fraction;
}

std::optional<std::int64_t> ParseContent(std::string_view text, std::string &error)
{
    text = Trim(text);
    std::int64_t whole = 0, fraction = 0;
    std::size_t i = 0, decimals = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if ((whole = whole * 10 + (text[i] - '0')) > 1'000'000'000)
            break;
    if (i < text.size() && (text[i] == ',' || text[i] == '.') && i > 0)
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && decimals < 3; ++i, ++decimals)
            fraction = fraction * 10 + (text[i] - '0');
    if (text.empty() || i != text.size() || whole > 1'000'000'000 || (text.back() == ',' || text.back() == '.')) {
        error = "content \"" + std::string(text) + "\" is not a quantity such as 500 or 1,5 (at most three decimals)";
        return std::nullopt;
    }
    for (; decimals < 3; ++decimals)
        fraction *= 10;
    const std::int64_t milli = whole * 1000 + fraction;
    if (milli <= 0) {
        error = "content \"" + std::string(text) + "\" is not more than zero";
        return std::nullopt;
    }
    return milli;
}

bool ValidDate(std::string_view t)
{
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (t[i] < '0' || t[i] > '9')
            return false;
    // The digit check above guarantees that stoi has a number to parse and cannot throw.
    const int year = std::stoi(std::string(t.substr(0, 4)));
    const int month = std::stoi(std::string(t.substr(5, 2)));
    const int day = std::stoi(std::string(t.substr(8, 2)));
    if (year < 1900 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets its extra day only in leap years: 2000-02-29 and 2024-02-29 pass, 1900-02-29
    // does not.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool ReadRow(const CsvRecord &row, const CsvColumns &c, Product &p, std::string &error)
{
    // Built only for a bad row.
    auto at = [&] { return "line " + std::to_string(row.line) + ": "; };
    auto field = [&](int column) -> std::string_view {
        return column >= 0 && static_cast<std::size_t>(column) < row.fields.size()
                   ? Trim(row.fields[static_cast<std::size_t>(column)])
                   : std::string_view();
    };
    const int needed = std::max({c.barcode, c.name, c.price});
    if (row.fields.size() <= static_cast<std::size_t>(needed)) {
        error = at() + "only " + std::to_string(row.fields.size()) + " field(s), the header names more";
        return false;
    }
    p.barcode.assign(field(c.barcode));
    if (std::string problem = BarcodeProblem(p.barcode); !problem.empty()) {
        error = at() + problem;
        return false;
    }
    p.name.assign(field(c.name));
    if (p.name.empty()) {
        error = at() + "empty name";
        return false;
    }
    if (!IsCleanUtf8(p.name)) {
        error = at() + "the name is not UTF-8 text on one line (a file in another code page? save it as UTF-8)";
        return false;
    }
    if (p.name.size() > kMaxName) {
        error = at() + "the name is longer than " + std::to_string(kMaxName) + " bytes";
        return false;
    }
    std::string why;
    const auto price = ParsePrice(field(c.price), why);
    if (!price) {
        error = at() + why;
        return false;
    }
    p.price = *price;
    p.unit.assign(field(c.unit));
    if (!IsCleanUtf8(p.unit) || p.unit.size() > kMaxUnit) {
        error =
            at() + "the unit \"" + p.unit + "\" is not UTF-8 text of at most " + std::to_string(kMaxUnit) + " bytes";
        return false;
    }
    p.promoPrice.reset();
    if (const std::string_view promo = field(c.promoPrice); !promo.empty()) {
        const auto promoPrice = ParsePrice(promo, why);
        if (!promoPrice) {
            error = at() + "promo_price: " + why;
            return false;
        }
        p.promoPrice = *promoPrice;
    }
    p.promoFrom.assign(field(c.promoFrom));
    p.promoTo.assign(field(c.promoTo));
    for (auto [date, name] : {std::pair{&p.promoFrom, "promo_from"}, {&p.promoTo, "promo_to"}}) {
        if (date->empty())
            continue;
        if (!ValidMoment(*date)) {
            error = at() + name + " \"" + *date + "\" is not a date YYYY-MM-DD or a time YYYY-MM-DD HH:MM";
            return false;
        }
        if (!p.promoPrice) {
            error = at() + name + " is given without a promo_price";
            return false;
        }
    }
    if (!p.promoFrom.empty() && !p.promoTo.empty() && PromotionStart(p) >= PromotionEnd(p)) {
        error = at() + "promo_from " + p.promoFrom + (p.promoFrom > p.promoTo ? " is after" : " is not before") +
                " promo_to " + p.promoTo;
        return false;
    }
    p.validFrom.clear();
    if (const std::string_view from = field(c.validFrom); !from.empty()) {
        const auto normal = NormalValidFrom(from);
        if (!normal) {
            error =
                at() + "valid_from \"" + std::string(from) + "\" is not a date YYYY-MM-DD or a time YYYY-MM-DD HH:MM";
            return false;
        }
        p.validFrom = *normal;
    }
    p.lowest30d.reset();
    if (const std::string_view lowest = field(c.lowest30d); !lowest.empty()) {
        const auto price = ParsePrice(lowest, why);
        if (!price) {
            error = at() + "lowest_30d: " + why;
            return false;
        }
        if (!p.promoPrice) {
            error = at() + "lowest_30d is given without a promo_price";
            return false;
        }
        p.lowest30d = *price;
    }
    const std::string_view content = field(c.content);
    p.contentUnit = Lower(field(c.contentUnit));
    p.contentMilli.reset();
    if (!content.empty() || !p.contentUnit.empty()) {
        if (content.empty() || p.contentUnit.empty()) {
            error = at() + "content and content_unit go together (e.g. 500 and g)";
            return false;
        }
        const auto milli = ParseContent(content, why);
        if (!milli) {
            error = at() + why;
            return false;
        }
        if (p.contentUnit != "g" && p.contentUnit != "kg" && p.contentUnit != "ml" && p.contentUnit != "l" &&
            p.contentUnit != "szt") {
            error = at() + "content_unit \"" + p.contentUnit + "\" is not one of g, kg, ml, l, szt";
            return false;
        }
        p.contentMilli = *milli;
    }
    p.promoText.assign(field(c.promoText));
    if (!p.promoText.empty()) {
        if (!IsCleanUtf8(p.promoText) || Utf8ToDisplay(p.promoText).size() > kMaxPromoText) {
            error = at() + "promo_text \"" + p.promoText + "\" is not UTF-8 text of at most " +
                    std::to_string(kMaxPromoText) + " characters";
            return false;
        }
        if (!p.promoPrice) {
            error = at() + "promo_text is given without a promo_price";
            return false;
        }
    }
    return true;
}

std::optional<Product> ReadRow(const CsvRecord &row, const CsvColumns &columns, std::string &error)
{
    std::optional<Product> product(std::in_place);
    if (!ReadRow(row, columns, *product, error))
        product.reset();
    return product;
}

namespace {

// A row whose barcode and valid_from an earlier row has, and its place in the bad list.
struct Repeat {
    std::string barcode, validFrom;
    std::size_t line, bad;
};

// Names the earlier line of each repeated row, read again from the start (a file; a
// stream that cannot go back keeps "an earlier line").  Only when rows repeat: the
// import keeps no list of every row's line.
void NameFirstLines(std::istream &in, const CsvColumns &columns, const std::vector<Repeat> &repeated,
                    std::vector<std::string> &bad)
{
    if (repeated.empty())
        return;
    in.clear();
    if (!in.seekg(0))
        return;
    std::map<std::pair<std::string, std::string>, std::size_t> first;
    for (const Repeat &r : repeated)
        first.emplace(std::pair{r.barcode, r.validFrom}, 0);
    CsvReader again(in);
    CsvRecord record;
    Product product;
    std::string error;
    again.Next(record); // the header
    while (again.Next(record)) {
        if (!ReadRow(record, columns, product, error))
            continue;
        const auto it = first.find({product.barcode, product.validFrom});
        if (it != first.end() && it->second == 0)
            it->second = record.line;
    }
    for (const Repeat &r : repeated) {
        const std::size_t line = first[{r.barcode, r.validFrom}];
        if (line == 0 || line >= r.line)
            continue;
        std::string &message = bad[r.bad];
        const std::string earlier = "an earlier line too";
        if (const auto at = message.rfind(earlier); at != std::string::npos)
            message.replace(at, earlier.size(), "line " + std::to_string(line) + " too");
    }
}

} // namespace

ImportReport ImportCsv(std::istream &in, PriceStore &store, const ImportOptions &options)
{
    ImportReport report;
    CsvReader reader(in);
    CsvRecord record;
    if (!reader.Next(record)) {
        report.error = reader.Error().empty() ? "the file is empty: a price list starts with a header line such as "
                                                "barcode,name,price"
                                              : reader.Error();
        return report;
    }
    std::string error;
    const auto columns = ReadHeader(record, error);
    if (!columns) {
        report.error = error;
        return report;
    }
    // Rows are read ahead while the list's transaction begins and the earlier ones go in.
    CsvRowsAhead ahead(reader, *columns);
    if (!store.Begin(error, options.shrink.has_value())) {
        report.error = error;
        return report;
    }
    std::vector<Repeat> repeated;
    CsvRowsAhead::Batch batch;
    while (ahead.Next(batch)) {
        for (std::size_t i = 0; i < batch.count; ++i) {
            CsvRowsAhead::Row &row = batch.rows[i];
            ++report.rows;
            bool good = row.good;
            if (good) {
                const Product &product = row.product;
                const PriceStore::Added added = store.Add(product, error);
                if (added == PriceStore::Added::Failed) {
                    report.error = error; // the database failed, not the row
                    store.Rollback();
                    return report;
                }
                if (added == PriceStore::Added::Repeated) {
                    row.error = "line " + std::to_string(row.line) + ": barcode " + product.barcode +
                                (product.validFrom.empty() ? std::string() : " valid_from " + product.validFrom) +
                                " is listed on an earlier line too";
                    if (report.bad.size() < ImportReport::kBadListed)
                        repeated.push_back({product.barcode, product.validFrom, row.line, report.bad.size()});
                    good = false;
                }
            }
            if (good) {
                ++report.imported;
            } else {
                ++report.badCount;
                if (report.bad.size() < ImportReport::kBadListed)
                    report.bad.push_back(row.error);
            }
            if (options.progress && report.rows % 8192 == 0)
                options.progress(row.bytes, report.rows);
        }
    }
    ahead.Finish(); // the reader and the stream are this thread's again
    if (!reader.Error().empty()) {
        report.error = reader.Error();
        store.Rollback();
        return report;
    }
    if (in.bad()) {
        report.error = "reading the file failed";
        store.Rollback();
        return report;
    }
    NameFirstLines(in, *columns, repeated, report.bad);
    if (!report.bad.empty() && !options.skipBad) {
        store.Rollback();
        return report;
    }
    if (report.imported == 0 && !options.allowEmpty) {
        // A header line alone (or only bad rows) would empty every terminal's answers.
        report.error = "the file holds no product: the price list would be empty (--allow-empty imports it)";
        store.Rollback();
        return report;
    }
    if (options.shrink && !(report.imported == 0 && options.allowEmpty)) {
        std::int64_t held = 0, removed = 0;
        if (!store.Shrinkage(held, removed, error)) {
            report.error = error;
            store.Rollback();
            return report;
        }
        const auto imported = static_cast<std::int64_t>(report.imported);
        if (auto why = ShrinkRefusal(held, imported, removed, *options.shrink)) {
            report.error = "the file holds " + std::to_string(imported) +
                           (imported == 1 ? " product: " : " products: ") + *why + " (--allow-shrink imports it)";
            report.shrinkRefused = true;
            store.Rollback();
            return report;
        }
    }
    if (!store.Commit(options.source, static_cast<std::int64_t>(report.imported), error)) {
        report.error = error;
        return report;
    }
    report.changed = true;
    return report;
}

// Quotes a value only where reading it back needs that, including for outer blanks, which
// CsvReader trims from unquoted fields. In spreadsheet mode an apostrophe goes before a first
// character that could start a formula, so =1+1 becomes '=1+1. The import doesn't remove it, so
// that mode is not for round trips.
std::string CsvField(std::string text, bool spreadsheet)
{
    if (spreadsheet && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\n\r") == std::string::npos && Trim(text) == text)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

namespace {

// Writes minor units with a point and two decimals, so 5 becomes 0.05. The point never clashes
// with the comma delimiter. The amount must not be negative, which ParsePrice ensures for imported
// prices.
std::string Decimal(std::int64_t minor)
{
    std::string t = std::to_string(minor / 100) + ".";
    t += static_cast<char>('0' + minor % 100 / 10);
    t += static_cast<char>('0' + minor % 10);
    return t;
}

// 1500 -> "1.5", 500000 -> "500".
std::string Quantity(std::int64_t milli)
{
    std::string t = std::to_string(milli / 1000);
    if (const std::int64_t rest = milli % 1000; rest != 0) {
        std::string decimals = std::to_string(1000 + rest).substr(1);
        while (decimals.back() == '0')
            decimals.pop_back();
        t += "." + decimals;
    }
    return t;
}

} // namespace

bool ExportCsv(PriceStore &store, std::ostream &out, std::string &error, bool spreadsheet)
{
    // A list that uses none of the schedule's columns is written as before.
    bool scheduled = false;
    if (!store.ForEach(
            [&](const Product &p) {
                scheduled = scheduled || !p.validFrom.empty() || p.lowest30d || p.contentMilli ||
                            !p.promoText.empty() || p.promoFrom.size() > 10 || p.promoTo.size() > 10;
            },
            error))
        return false;
    out << "barcode,name,price,unit,promo_price,promo_from,promo_to";
    if (scheduled)
        out << ",valid_from,lowest_30d,content,content_unit,promo_text";
    out << '\n';
    const bool ok = store.ForEach(
        [&](const Product &p) {
            out << CsvField(p.barcode, spreadsheet) << ',' << CsvField(p.name, spreadsheet) << ',' << Decimal(p.price)
                << ',' << CsvField(p.unit, spreadsheet) << ','
                << (p.promoPrice ? Decimal(*p.promoPrice) : std::string()) << ',' << p.promoFrom << ',' << p.promoTo;
            if (scheduled)
                out << ',' << p.validFrom << ',' << (p.lowest30d ? Decimal(*p.lowest30d) : std::string()) << ','
                    << (p.contentMilli ? Quantity(*p.contentMilli) : std::string()) << ',' << p.contentUnit << ','
                    << CsvField(p.promoText, spreadsheet);
            out << '\n';
        },
        error);
    out.flush();
    if (ok && !out) {
        error = "writing the CSV failed";
        return false;
    }
    return ok;
}

} // namespace velqserve
