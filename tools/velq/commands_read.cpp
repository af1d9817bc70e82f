// The reads: status, display, memory, last key, last barcode.
#include "commands.h"

#include <cstdio>

namespace velq {

namespace {

Line Ok(const TerminalResult &result, std::string detail)
{
    return {result.address, "ok", std::move(detail), nlohmann::json::object()};
}

// Makes a plan of a single request. The describe function is kept in the plan and runs only once a
// result is there, after the function that made it has returned, so the lambdas below capture
// their parameters by value.
Plan OneRead(Command command, std::uint8_t number, std::function<Line(const TerminalResult &)> describe)
{
    Plan plan;
    Request request;
    request.command = command;
    request.number = number;
    plan.steps.push_back(request);
    plan.describe = std::move(describe);
    return plan;
}

} // namespace

Plan StatusPlan(bool withRoundTrip)
{
    return OneRead(Command::ReadStatus, 0, [withRoundTrip](const TerminalResult &r) {
        const std::string firmware = TerminalTextToUtf8(r.reply.text);
        std::string detail = "status " + std::to_string(r.reply.status);
        for (const std::string &word : FlagWords(r.reply.flags))
            detail += ", " + word;
        detail += ", firmware " + Quote(firmware);
        Line line = Ok(r, detail);
        line.fields = {{"status", r.reply.status},
                       {"flags", FlagsJson(r.reply.flags)},
                       {"flag_byte", r.reply.flags},
                       {"firmware", firmware}};
        // The round trip goes into both the text and the JSON fields, or into neither.
        if (withRoundTrip) {
            char rtt[48];
            std::snprintf(rtt, sizeof rtt, ", round trip %.1f ms", r.roundTripMs);
            line.detail += rtt;
            // Cuts to three decimals: 12.3456 becomes 12345.6, then 12345, then 12.345. The text
            // above rounds to one decimal and shows 12.3.
            line.fields["round_trip_ms"] = static_cast<double>(static_cast<long long>(r.roundTripMs * 1000)) / 1000;
        }
        return line;
    });
}

Plan ReadDisplayPlan()
{
    return OneRead(Command::ReadDisplay, 0, [](const TerminalResult &r) {
        const std::string &text = r.reply.text;
        // The split comes before the conversion, while one byte is still one character; in UTF-8 a
        // Polish letter takes two bytes, and position 20 could fall inside one.
        const std::string line1 = DisplayToUtf8(text.substr(0, 20));
        // substr throws when the start lies beyond the end, so a reply shorter than 20 bytes needs
        // the check; it gives an empty second line.
        const std::string line2 = DisplayToUtf8(text.size() > 20 ? text.substr(20) : std::string());
        Line line = Ok(r, Quote(line1) + " " + Quote(line2) + " cursor " + std::to_string(r.reply.cursor));
        line.fields = {{"line1", line1}, {"line2", line2}, {"cursor", r.reply.cursor}};
        return line;
    });
}

Plan ReadMemoryPlan(std::uint8_t bank)
{
    return OneRead(Command::ReadMemory, bank, [bank](const TerminalResult &r) {
        const std::string text = TerminalTextToUtf8(r.reply.text);
        // Only the shown copy loses its trailing blanks; the JSON text keeps them. A bank holding
        // nothing but blanks is shown as an empty text with the note.
        std::string shown = text;
        while (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
        Line line = Ok(r, "bank " + std::to_string(bank) + " " + Quote(shown) +
                              (shown.size() < text.size() ? " (trailing blanks not shown)" : ""));
        line.fields = {{"bank", bank}, {"text", text}};
        return line;
    });
}

Plan LastKeyPlan()
{
    return OneRead(Command::ReadLastKey, 0, [](const TerminalResult &r) {
        const std::string key = KeyText(r.reply.key);
        Line line = Ok(r, "key " + Quote(key));
        // The code goes out beside the readable name, as in the key events of listen.
        line.fields = {{"key", key}, {"key_code", r.reply.key}};
        return line;
    });
}

Plan LastBarcodePlan()
{
    return OneRead(Command::ReadLastBarcode, 0, [](const TerminalResult &r) {
        const std::string code = BarcodeText(r.reply.text);
        Line line = Ok(r, "barcode \"" + code + "\"");
        line.fields = {{"barcode", code}};
        return line;
    });
}

} // namespace velq
