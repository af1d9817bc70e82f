/*
 * Turns report rows into a table of strings and prints it as aligned text or as CSV. Both public
 * functions put the header in first, pass codes and names through SafeText, and then choose the
 * printer. With no rows, text mode prints a sentence, while CSV still gets its header line. No
 * state is kept between calls.
 */
#include "report_output.h"

#include "csv_import.h"
#include "safe_text.h"

#include <algorithm>
#include <ctime>

namespace velqserve {

namespace {

std::string LocalTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Characters, not bytes: UTF-8 continuation bytes take no column.
std::size_t Width(const std::string &text)
{
    // Bytes of the form 10xxxxxx are skipped: "zł" is 7A C5 82, three bytes, and counts as 2. Each
    // code point counts as one column, a wide or combining one too.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Columns padded to their widest cell; the last one is not padded.
void PrintTable(const std::vector<std::vector<std::string>> &table, const std::vector<bool> &rightAligned,
                std::ostream &out)
{
    // Needs at least one row, and none longer than the first; the callers' header row sees to
    // both.
    std::vector<std::size_t> widths(table.front().size(), 0);
    for (const auto &row : table)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    for (const auto &row : table) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Cannot go below zero, since the first pass made each width at least that of this
            // cell. In a column 5 wide, a right-aligned "42" gets three spaces before it.
            const std::string pad(widths[i] - Width(row[i]), ' ');
            const bool last = i + 1 == row.size();
            line += rightAligned[i] ? pad + row[i] : row[i] + (last ? "" : pad);
            if (!last)
                line += "  ";
        }
        out << line << '\n';
    }
}

void PrintCsv(const std::vector<std::vector<std::string>> &table, std::ostream &out)
{
    for (const auto &row : table) {
        // The true asks CsvField for its spreadsheet form, so a cell beginning with = gets a
        // leading apostrophe.
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i ? "," : "") << CsvField(row[i], true);
        out << '\n';
    }
}

} // namespace

void PrintNotFound(const std::vector<NotFoundRow> &rows, bool csv, std::ostream &out)
{
    std::vector<std::vector<std::string>> table;
    table.push_back(csv ? std::vector<std::string>{"code", "count", "first_seen", "last_seen", "terminal"}
                        : std::vector<std::string>{"CODE", "COUNT", "FIRST SEEN", "LAST SEEN", "TERMINAL"});
    // Rows keep the order they are given in; nothing is sorted here.
    for (const NotFoundRow &r : rows)
        table.push_back({SafeText(r.code), std::to_string(r.count), LocalTime(r.firstSeen), LocalTime(r.lastSeen),
                         SafeText(r.terminal)});
    if (csv)
        PrintCsv(table, out);
    else if (rows.empty())
        out << "no code was missing from the price list in this period\n";
    else
        PrintTable(table, {false, true, false, false, false}, out);
}

// The rank is the position in `rows`, so the caller's order decides it, and equal counts still get
// different ranks. The name comes last in the text table, where its varying length needs no
// padding; CSV has it before the count.
void PrintTop(const std::vector<TopRow> &rows, bool csv, std::ostream &out)
{
    std::vector<std::vector<std::string>> table;
    table.push_back(csv ? std::vector<std::string>{"rank", "barcode", "name", "count"}
                        : std::vector<std::string>{"#", "BARCODE", "COUNT", "NAME"});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TopRow &r = rows[i];
        if (csv)
            table.push_back({std::to_string(i + 1), SafeText(r.barcode), SafeText(r.name), std::to_string(r.count)});
        else
            table.push_back({std::to_string(i + 1), SafeText(r.barcode), std::to_string(r.count), SafeText(r.name)});
    }
    if (csv)
        PrintCsv(table, out);
    else if (rows.empty())
        out << "no product was scanned in this period\n";
    else
        PrintTable(table, {true, false, true, false}, out);
}

} // namespace velqserve
