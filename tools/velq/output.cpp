/*
 * Turns terminal results and raw bytes into the text that gets printed. RenderLine joins the parts
 * of a Line into one text row or one JSON object, and the other functions make the pieces that go
 * into it. Quote, BarcodeText and KeyText share Hex for the bytes they show as \xHH. No state is
 * kept between calls.
 */
#include "output.h"

#include "code_page.h"
#include "display_encoding.h"

#include <cstdio>

namespace velq {

namespace {

std::string Hex(unsigned char byte)
{
    // Four characters and the terminating zero: byte 0x0A gives \x0A.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// Length of a valid UTF-8 sequence at the front, or 0.
std::size_t Utf8Length(std::string_view s)
{
    // The view must not be empty, since b(0) is read before any size check. The cast keeps bytes
    // from 0x80 up from comparing as negative where char is signed.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t n;
    if (b(0) >= 0xC2 && b(0) <= 0xDF)
        n = 2;
    else if (b(0) >= 0xE0 && b(0) <= 0xEF)
        n = 3;
    else if (b(0) >= 0xF0 && b(0) <= 0xF4)
        n = 4;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid; this test also keeps the loop
    // below inside the view.
    if (s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

std::string Quote(std::string_view s)
{
    std::string out = "\"";
    // The loop has no step of its own: a multi-byte character advances i by its length, everything
    // else by one.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += Hex(c);
        } else if (c >= 0x80) {
            const std::size_t n = Utf8Length(s.substr(i));
            if (n == 0) {
                out += Hex(c);
                ++i;
                continue;
            }
            // C1 control characters (U+0080..U+009F) are escaped like C0 ones.
            if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)
                out += "\\u00" + Hex(static_cast<unsigned char>(s[i + 1])).substr(2);
            else
                out.append(s.substr(i, n));
            i += n;
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string RenderLine(const Line &line, Format format, const char *resultKey)
{
    if (format == Format::Json) {
        nlohmann::json object = nlohmann::json::object();
        // The fields are copied last, so a field with the same name as one of these two members
        // would replace it. The detail column is not part of the JSON form.
        object["address"] = line.address;
        object[resultKey] = line.result;
        for (const auto &[key, value] : line.fields.items())
            object[key] = value;
        // Texts from a terminal are made UTF-8 before they get here; replace rather than
        // throw should one still be broken.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    char head[64];
    // The widths fit the longest dotted IPv4 address (15 characters) and the longest outcome
    // names, "timeout" and "invalid" (7). Longer values push the columns to the right, and
    // snprintf cuts the pair at 63 characters.
    std::snprintf(head, sizeof head, "%-15s  %-7s", line.address.c_str(), line.result.c_str());
    std::string text = head;
    if (!line.detail.empty())
        text += "  " + line.detail;
    // Without a detail, a short result such as "ok" would leave its column padding at the end of
    // the line.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::vector<std::string> FlagWords(std::uint8_t flags)
{
    // For flags 0x15 (bits 0, 2 and 4) the words are "advertisements on", "scanner off", "scanner
    // power on", "backlight off" and "display damaged".
    const auto onOff = [&](int bit, const char *name) {
        return std::string(name) + ((flags >> bit) & 1 ? " on" : " off");
    };
    std::vector<std::string> words = {onOff(0, "advertisements"), onOff(1, "scanner"), onOff(2, "scanner power"),
                                      onOff(3, "backlight")};
    if (flags & 0x10)
        words.emplace_back("display damaged");
    if (flags & 0x20)
        words.emplace_back("backup battery low");
    return words;
}

nlohmann::json FlagsJson(std::uint8_t flags)
{
    // Each inner pair starts with a string, so the library builds an object from the list. All six
    // members are present even when false, unlike the alarms in FlagWords.
    return {{"advertisements", (flags & 0x01) != 0},  {"scanner", (flags & 0x02) != 0},
            {"scanner_power", (flags & 0x04) != 0},   {"backlight", (flags & 0x08) != 0},
            {"display_damaged", (flags & 0x10) != 0}, {"battery_low", (flags & 0x20) != 0}};
}

std::string DisplayToUtf8(std::string_view cp852) { return Cp852ToUtf8(cp852); }

std::string TerminalTextToUtf8(std::string_view cp1250) { return Cp1250NaUtf8(cp1250); }

std::string BarcodeText(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Quotes and backslashes become \x22 and \x5C, so a backslash in the result can only begin
        // an escape.
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            text += c;
        } else {
            text += Hex(byte);
        }
    }
    return text;
}

std::string KeyText(std::uint8_t key)
{
    // Unlike in BarcodeText, a quote or backslash key stands as itself here.
    if (key >= 0x20 && key < 0x7F)
        return std::string(1, static_cast<char>(key));
    return Hex(key);
}

} // namespace velq
