#include "bytes.h"

#include "display_encoding.h"

namespace velqsim {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the escapes of `body`, which holds no surrounding quotes.
std::optional<std::string> Unescape(std::string_view body)
{
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i == body.size())
            return std::nullopt;
        switch (body[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            // Both hex digits must lie inside the body; i stands on the x, so the second one is at
            // i + 2.
            if (i + 2 >= body.size())
                return std::nullopt;
            int high = HexValue(body[i + 1]);
            int low = HexValue(body[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::string Quote(std::string_view bytes)
{
    std::string out = "\"";
    for (char c : bytes) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and index
        // outside kHex.
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E && c != '"' && c != '\\') {
            out += c;
        } else {
            // Line breaks take the hex form too: the bytes A, LF and a quote come out as
            // "A\x0A\x22".
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    out += '"';
    return out;
}

std::string DisplayTextsInUtf8(std::string_view line)
{
    const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' && hex(line[i + 2]) >= 0 &&
            hex(line[i + 3]) >= 0) {
            const int byte = hex(line[i + 2]) * 16 + hex(line[i + 3]);
            if (byte >= 0x80)
                out += Cp852ToUtf8(std::string(1, static_cast<char>(byte)));
            else
                out.append(line.substr(i, 4)); // a control byte, '"' or '\\' stays escaped
            i += 3;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string Hex2(std::uint8_t value) { return {kHex[value >> 4], kHex[value & 0x0F]}; }

std::optional<std::string> Unquote(std::string_view text)
{
    if (!text.empty() && text.front() == '"') {
        if (text.size() < 2 || text.back() != '"')
            return std::nullopt;
        std::string_view body = text.substr(1, text.size() - 2);
        // An unescaped quote inside would mean two arguments run together.
        for (std::size_t i = 0; i < body.size(); ++i) {
            // Steps over the escaped character, so \" does not count as a closing quote. For "a\"
            // the body ends in a lone backslash, which Unescape then refuses.
            if (body[i] == '\\') {
                ++i;
            } else if (body[i] == '"') {
                return std::nullopt;
            }
        }
        return Unescape(body);
    }
    // Without a quote in front, later quotes are ordinary bytes and empty text gives an empty
    // string.
    return Unescape(text);
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace velqsim
