#include "command_listen.h"

#include <chrono>
#include <ctime>

namespace velq {

namespace {

// UTC with milliseconds, for the JSON lines.
std::string Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

} // namespace

void ListenPrinter::Print(const Line &line)
{
    Line stamped = line;
    if (format_ == Format::Json)
        stamped.fields["time"] = Now();
    std::fputs(RenderLine(stamped, format_, "event").c_str(), out_);
    std::fputc('\n', out_);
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
