/*
 * Turns barcode and key callbacks into printed event lines. Each handler first filters by source,
 * then builds a line and hands it to Print, which renders, writes, flushes and counts it. An event
 * dropped by the filter is neither printed nor counted.
 */
#include "command_listen.h"

#include <chrono>
#include <cstdio>

namespace velq {

namespace {

// UTC with milliseconds, for the JSON lines (by the calendar of <chrono>, which every
// system has, where gmtime_r is POSIX's).
std::string Now()
{
    using namespace std::chrono;
    // Rounding down to milliseconds first makes the subseconds below a count of 0..999, which fits
    // %03d.
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // The day is its own midnight, so the difference is the time of day.
    const hh_mm_ss time{now - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

} // namespace

void ListenPrinter::Print(const Line &line)
{
    // A copy, because the time is added for JSON only and the caller's line is const.
    Line stamped = line;
    if (format_ == Format::Json)
        stamped.fields["time"] = Now();
    std::fputs(RenderLine(stamped, format_, "event").c_str(), out_);
    std::fputc('\n', out_);
    // Without the flush, a reader on a pipe would get events late, in blocks.
    std::fflush(out_);
    ++events_;
}

void ListenPrinter::OnBarcode(const std::string &address, const std::string &barcode, std::uint8_t source)
{
    // Source 1 answers a last-barcode request, which listen never sends.
    if (source != 0)
        return;
    const std::string code = BarcodeText(barcode);
    Line line{address, "barcode", "\"" + code + "\"", nlohmann::json::object()};
    line.fields["barcode"] = code;
    Print(line);
}

void ListenPrinter::OnKey(const std::string &address, std::uint8_t key, std::uint8_t source)
{
    // Unlike a barcode, a key event with source 1 is reported: as a connection test, without its
    // key code.
    if (source == 1) {
        Print({address, "connection-test", {}, nlohmann::json::object()});
        return;
    }
    if (source != 0)
        return;
    const std::string text = KeyText(key);
    Line line{address, "key", Quote(text), nlohmann::json::object()};
    line.fields["key"] = text;
    line.fields["key_code"] = key;
    Print(line);
}

} // namespace velq
