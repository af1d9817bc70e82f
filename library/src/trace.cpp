/*
 * Writes datagrams to stderr as readable text, one line for each frame or stretch of bytes that
 * forms none. Describe cuts the datagram and picks the reader by direction, because the same
 * command byte is a request one way and a reply the other; the helpers all append to one string,
 * which Write then prints. Nothing is kept between calls, so a frame split over two datagrams
 * shows as incomplete in both. Write does not consult Requested itself; that check is left to the
 * caller.
 */
#include "trace.h"

#include "ramka.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velquard::trace {

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

void Hex2(std::string &out, std::uint8_t v)
{
    out += Hex[v >> 4];
    out += Hex[v & 0x0F];
}

// "..." with \xHH for every byte outside 0x20..0x7E and for " and \, as velqsim quotes.
void Quoted(std::string &out, std::string_view bytes)
{
    out += '"';
    for (const char c : bytes) {
        // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative.
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 0x20 && b <= 0x7E && c != '"' && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            Hex2(out, b);
        }
    }
    out += '"';
}

void Number(std::string &out, const char *name, unsigned v)
{
    out += ' ';
    out += name;
    out += '=';
    out += std::to_string(v);
}

void Text(std::string &out, const char *name, std::string_view v)
{
    out += ' ';
    out += name;
    out += '=';
    Quoted(out, v);
}

// A decimal field of at most `digits` digits at the front of `fields`.
unsigned Decimal(std::string_view &fields, std::size_t digits)
{
    // The view moves past the digits read, so calls can be chained: on "0512AB" two calls with two
    // digits give 5 and 12 and leave "AB". With no digit in front the result is 0 and nothing is
    // consumed.
    unsigned v = 0;
    std::size_t i = 0;
    for (; i < digits && i < fields.size() && fields[i] >= '0' && fields[i] <= '9'; ++i)
        v = v * 10 + static_cast<unsigned>(fields[i] - '0');
    fields.remove_prefix(i);
    return v;
}

// A missing byte reads as 0, so a short frame cannot cause a read past its end. After the caller's
// subtraction it shows as an odd number: 0 - '0' prints as 208.
std::uint8_t Byte(std::string_view s, std::size_t i) { return i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0; }

// What the library sends: requests and acknowledgements.
void Request(std::string &out, std::string_view frame, std::string_view fields)
{
    using namespace ramka;
    auto kind = [&](const char *name) { out += " kind=", out += name; };
    // Cases that return have printed all their fields; those that break share the value line
    // behind the switch.
    switch (RodzajRamki(frame)) {
    case Potwierdzenie:
        kind("ack");
        return;
    case Status:
        kind("status-read");
        return;
    case OdczytWyswietlacza:
        kind("display-read");
        return;
    case OstatniKlawisz:
        kind("last-key-read");
        return;
    case OstatniKod:
        kind("last-barcode-read");
        return;
    case TekstStaly:
        kind("fixed-text");
        Number(out, "n", static_cast<std::uint8_t>(Byte(fields, 0) - '0'));
        // The start falls back to 0 on empty fields, since substr(1) would throw there. The LF
        // added by RegulaA shows up as \x0A.
        Text(out, "text", fields.substr(fields.empty() ? 0 : 1));
        return;
    case TekstReklamowy: {
        kind("ad-text");
        Number(out, "n", static_cast<std::uint8_t>(Byte(fields, 0) - '0'));
        std::string_view rest = fields.substr(fields.empty() ? 0 : 1);
        // Two digits, as a terminal reads them: the attribute byte behind them may be a
        // digit too (attributes 0xB0..0xB9), so a third digit cannot be told from it.
        Number(out, "time", Decimal(rest, 2));
        // Undoes ZnacznikAdd modulo 256: 0x82 prints as 2 and 0x05 as 133.
        Number(out, "attr", static_cast<std::uint8_t>(Byte(rest, 0) - 0x80));
        Text(out, "text", rest.substr(rest.empty() ? 0 : 1));
        return;
    }
    case Wyswietlacz:
        kind("display-text");
        Text(out, "text", fields.substr(0, fields.empty() ? 0 : fields.size() - 1));
        // The OR marker cannot be undone fully: sounds 5 and 0x85 both go out as 0x85 and both
        // print as 5.
        Number(out, "sound", fields.empty() ? 0u : Byte(fields, fields.size() - 1) & 0x7Fu);
        return;
    case TekstBezKasowania: {
        kind("display-write");
        std::string_view rest = fields;
        // The sound is the last byte, so it is taken off before the rest is read; otherwise it
        // would end up in the text. It is still printed last.
        const unsigned sound = rest.empty() ? 0u : Byte(rest, rest.size() - 1) & 0x7Fu;
        if (!rest.empty())
            rest.remove_suffix(1);
        // The limit of two digits protects a text that starts with a digit: in "00057 zl" start is
        // 0, cursor is 5 and the text stays "7 zl".
        Number(out, "start", Decimal(rest, 2));
        Number(out, "cursor", Decimal(rest, 2));
        Text(out, "text", rest);
        Number(out, "sound", sound);
        return;
    }
    case ZapisPamieci: {
        kind("memory-write");
        std::string_view rest = fields;
        Number(out, "bank", Decimal(rest, 2));
        Text(out, "text", rest);
        return;
    }
    case OdczytPamieci: {
        kind("memory-read");
        std::string_view rest = fields;
        // Nothing follows the bank in this request, so three digits can be read and 100 to 255
        // show whole. In a memory write the text comes right behind, which is why only two are
        // read there.
        Number(out, "bank", Decimal(rest, 3));
        return;
    }
    case ObslugaCzytnika:
        kind("scanner-handling");
        break;
    case ZasilanieCzytnika:
        kind("scanner-power");
        break;
    case WlaczReklamy:
        kind("ads-on");
        break;
    case Podswietlenie:
        kind("backlight");
        break;
    case DzwiekRozkaz:
        kind("sound");
        Number(out, "code", static_cast<std::uint8_t>(Byte(fields, 0) - 0x80));
        return;
    default:
        kind("unknown");
        Text(out, "payload", fields);
        // Only the bytes between command and end byte; the command itself is already on the line
        // as cmd.
        return;
    }
    Number(out, "value", static_cast<std::uint8_t>(Byte(fields, 0) - '0')); // the settings
}

// What a terminal sends, read as the library reads it.
void TerminalFrame(std::string &out, std::string_view frame, std::string_view fields)
{
    using namespace ramka;
    auto kind = [&](const char *name) { out += " kind=", out += name; };
    switch (RodzajRamki(frame)) {
    case Potwierdzenie:
        kind("ack");
        return;
    case ZdarzenieKod:
        kind("barcode");
        Text(out, "code", KodKreskowy(frame));
        return;
    case ZdarzenieKlawisz:
        kind("key");
        // Taken from the fields rather than with Klawisz, so a frame without a key prints empty
        // quotes instead of a byte value.
        Text(out, "key", fields.substr(0, 1));
        return;
    case Status: {
        kind("status");
        const auto s = CzytajStatus(frame);
        Number(out, "digit", s.cyfra);
        out += " flags=";
        // Bit 7 has been cleared by CzytajStatus, so a flags byte of 0x85 on the wire prints as
        // 05.
        Hex2(out, s.flagi);
        Text(out, "firmware", s.firmware);
        return;
    }
    case OdczytPamieci:
        kind("memory");
        Text(out, "text", TekstPamieci(frame));
        return;
    case OdczytWyswietlacza: {
        kind("display");
        const auto d = CzytajWyswietlacz(frame);
        Text(out, "text", d.tekst);
        Number(out, "cursor", d.kursor);
        return;
    }
    case OstatniKlawisz:
        kind("last-key");
        Text(out, "key", fields.substr(0, 1));
        return;
    case OstatniKod:
        kind("last-barcode");
        Text(out, "code", KodKreskowy(frame));
        return;
    default:
        kind("other");
        // The whole frame with its framing bytes, unlike the unknown case of Request.
        Text(out, "bytes", frame);
        return;
    }
}

void Start(std::string &out, Direction direction, std::string_view address)
{
    out += direction == Direction::In    ? "velquard: in "
           : direction == Direction::Out ? "velquard: out "
                                         : "velquard: dropped ";
    out += address;
}

} // namespace

bool Requested()
{
    const char *value = std::getenv("VELQUARD_TRACE");
    // Exactly "1" switches the trace on; unset, empty, "0" or "true" leave it off.
    return value && std::strcmp(value, "1") == 0;
}

std::string Describe(Direction direction, std::string_view address, std::string_view datagram)
{
    std::string out;
    std::string_view rest = datagram;
    while (!rest.empty()) {
        const std::size_t start = rest.find(ramka::STX);
        // Without an STX the end must stay npos too: start + 1 would wrap to 0 and the search
        // would run from the front.
        const std::size_t end = start == std::string_view::npos ? start : rest.find(ramka::ETX, start + 1);
        if (start != 0 || end == std::string_view::npos || end < 3) {
            // Bytes before a frame, a partial frame, or a frame too short to have a kind.
            const std::size_t upto = start != 0 ? start : end == std::string_view::npos ? end : end + 1;
            Start(out, direction, address);
            out += " kind=incomplete";
            Text(out, "bytes", rest.substr(0, upto));
            out += '\n';
            // Each round removes at least one byte, so the loop ends. For 41 02 80 06 03 the first
            // round reports 41 as incomplete and the second prints the acknowledgement. With npos
            // everything left is taken, and its real size is needed because remove_prefix must not
            // exceed the view.
            rest.remove_prefix(upto == std::string_view::npos ? rest.size() : upto);
            continue;
        }
        const std::string_view frame = rest.substr(0, end + 1);
        // Three bytes in front and one behind are framing. The check above lets only frames of
        // four bytes or more through, so the length cannot wrap; an acknowledgement has empty
        // fields.
        const std::string_view fields = frame.substr(3, frame.size() - 4);
        Start(out, direction, address);
        out += " seq=";
        Hex2(out, ramka::Sekwencja(frame));
        out += " cmd=";
        Hex2(out, ramka::RodzajRamki(frame));
        // A dropped datagram is described in the same terms as an outgoing one.
        if (direction == Direction::In)
            TerminalFrame(out, frame, fields);
        else
            Request(out, frame, fields);
        out += '\n';
        rest.remove_prefix(frame.size());
    }
    return out;
}

void Write(Direction direction, std::string_view address, std::string_view datagram) noexcept
{
    // An exception leaving this noexcept function would end the process. The text is built
    // completely before anything is written, so running out of memory there prints no half line.
    try {
        const std::string lines = Describe(direction, address, datagram);
        std::fwrite(lines.data(), 1, lines.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Out of memory: the trace loses these lines, the service goes on.
    }
}

} // namespace velquard::trace
