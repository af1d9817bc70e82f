/*
 * Turns a frame from the PC into a Request and renders frames of both directions as text.
 * DecodeRequest checks the envelope, picks the payload layout by command byte and fills the fields
 * that layout has; a malformed frame comes back with kind Bad and a reason. DescribeRequest
 * selects the fields to print by that kind, while DescribeTerminalFrame works directly on the
 * bytes of the terminal's own frames.
 */
#include "request.h"

#include "bytes.h"
#include "protocol.h"

namespace velqsim {

namespace {

// The position after the fixed fields: payload starts at index 3.
constexpr std::size_t kPayload = 3;

// Takes the request by value, so fields decoded before the problem, such as seq and command,
// survive in the result and can still be printed.
Request Bad(Request r, std::string problem)
{
    r.kind = RequestKind::Bad;
    r.problem = std::move(problem);
    return r;
}

// Keeps bytes from 0x80 up positive where char is signed: 0x85 gives 133, not -123.
std::uint8_t ByteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

} // namespace

// Without a default case a compiler can warn when a new kind lacks a name; the return after the
// switch covers values outside the enumeration.
std::string_view KindName(RequestKind kind)
{
    switch (kind) {
    case RequestKind::Ack:
        return "ack";
    case RequestKind::StatusRead:
        return "status-read";
    case RequestKind::FixedText:
        return "fixed-text";
    case RequestKind::AdText:
        return "ad-text";
    case RequestKind::DisplayText:
        return "display-text";
    case RequestKind::DisplayWrite:
        return "display-write";
    case RequestKind::MemoryWrite:
        return "memory-write";
    case RequestKind::MemoryRead:
        return "memory-read";
    case RequestKind::ScannerHandling:
        return "scanner-handling";
    case RequestKind::ScannerPower:
        return "scanner-power";
    case RequestKind::AdsOn:
        return "ads-on";
    case RequestKind::Backlight:
        return "backlight";
    case RequestKind::Sound:
        return "sound";
    case RequestKind::DisplayRead:
        return "display-read";
    case RequestKind::LastKeyRead:
        return "last-key-read";
    case RequestKind::LastBarcodeRead:
        return "last-barcode-read";
    case RequestKind::Unknown:
        return "unknown";
    case RequestKind::Bad:
        return "bad";
    }
    return "bad";
}

// Reads, acknowledgements, Unknown and Bad fall to the default, and so does a new kind until it is
// listed here.
bool IsWrite(RequestKind kind)
{
    switch (kind) {
    case RequestKind::FixedText:
    case RequestKind::AdText:
    case RequestKind::DisplayText:
    case RequestKind::DisplayWrite:
    case RequestKind::MemoryWrite:
    case RequestKind::ScannerHandling:
    case RequestKind::ScannerPower:
    case RequestKind::AdsOn:
    case RequestKind::Backlight:
    case RequestKind::Sound:
        return true;
    default:
        return false;
    }
}

Request DecodeRequest(std::string_view frame)
{
    Request r;
    if (frame.size() < 2 || frame.front() != kStx || frame.back() != kEtx) {
        return Bad(r, "not a frame");
    }
    // The shortest full frame is start, seq, command and end. With three bytes the middle one
    // still counts as seq; with two, seq keeps its default.
    if (frame.size() < 4) {
        if (frame.size() == 3)
            r.seq = ByteAt(frame, 1);
        return Bad(r, "no command byte");
    }
    r.seq = ByteAt(frame, 1);
    r.command = ByteAt(frame, 2);
    // The size check above keeps this length from wrapping; a four-byte frame gives an empty
    // payload.
    std::string_view payload = frame.substr(kPayload, frame.size() - kPayload - 1);

    auto need = [&](std::size_t bytes) { return payload.size() >= bytes; };
    // Shared by the four settings of one digit. '1' becomes 1, and bytes after the first are
    // ignored.
    auto setting = [&](RequestKind kind) {
        if (!need(1))
            return Bad(r, "no setting byte");
        r.kind = kind;
        r.value = static_cast<std::uint8_t>(payload[0] - '0');
        return r;
    };

    switch (r.command) {
    case cmd::kAck:
        r.kind = RequestKind::Ack;
        return r;
    case cmd::kStatus:
        r.kind = RequestKind::StatusRead;
        return r;
    case cmd::kDisplayRead:
        r.kind = RequestKind::DisplayRead;
        return r;
    case cmd::kLastKey:
        r.kind = RequestKind::LastKeyRead;
        return r;
    case cmd::kLastBarcode:
        r.kind = RequestKind::LastBarcodeRead;
        return r;
    case cmd::kFixedText: {
        if (!need(1))
            return Bad(r, "no text number");
        // A byte below '0' wraps to a large number, for example '/' to 255, so the single upper
        // check below rejects both sides.
        r.number = static_cast<std::uint8_t>(payload[0] - '0');
        r.text = std::string(payload.substr(1));
        if (r.number > 3)
            return Bad(r, "fixed text number " + std::to_string(r.number) + " is not 0..3");
        r.kind = RequestKind::FixedText;
        return r;
    }
    // One number digit, two time digits, an attribute byte, then text, which may be empty. "215"
    // followed by 0x81 and "Sale" gives number 2, time 15, attribute 1 and text "Sale".
    case cmd::kAdText: {
        if (!need(4))
            return Bad(r, "advertisement fields missing");
        r.number = static_cast<std::uint8_t>(payload[0] - '0');
        auto time = ReadDecimal(payload, 1, 2);
        r.attribute = static_cast<std::uint8_t>(ByteAt(payload, 3) - 0x80);
        r.text = std::string(payload.substr(4));
        if (r.number > 9)
            return Bad(r, "advertisement number " + std::to_string(r.number) + " is not 0..9");
        if (!time)
            return Bad(r, "display time is not two digits");
        r.time = *time;
        r.kind = RequestKind::AdText;
        return r;
    }
    // The sound is the last payload byte and everything before it is text: "Hi" followed by 0x81
    // gives text "Hi" and sound 1. A single byte is a sound with empty text.
    case cmd::kDisplayText: {
        if (!need(1))
            return Bad(r, "no sound byte");
        r.text = std::string(payload.substr(0, payload.size() - 1));
        r.sound = ByteAt(payload, payload.size() - 1) & 0x7F;
        r.kind = RequestKind::DisplayText;
        return r;
    }
    case cmd::kDisplayWrite: {
        // Two start digits, two cursor digits and the sound byte are the minimum, which also keeps
        // size() - 5 from wrapping. "0005Hi" followed by 0x81 gives start 0, cursor 5, text "Hi"
        // and sound 1.
        if (!need(5))
            return Bad(r, "display write fields missing");
        auto start = ReadDecimal(payload, 0, 2);
        auto cursor = ReadDecimal(payload, 2, 2);
        r.text = std::string(payload.substr(4, payload.size() - 5));
        r.sound = ByteAt(payload, payload.size() - 1) & 0x7F;
        if (!start)
            return Bad(r, "start position is not two digits");
        if (!cursor)
            return Bad(r, "cursor position is not two digits");
        r.start = *start;
        r.cursor = *cursor;
        r.kind = RequestKind::DisplayWrite;
        return r;
    }
    case cmd::kMemoryWrite: {
        // ReadDecimal also fails on fewer than two bytes, so no separate length check is needed
        // and substr(2) stays in range.
        auto bank = ReadDecimal(payload, 0, 2);
        if (!bank)
            return Bad(r, "bank number is not two digits");
        r.number = *bank;
        r.text = std::string(payload.substr(2));
        r.kind = RequestKind::MemoryWrite;
        return r;
    }
    case cmd::kMemoryRead: {
        // Reads the whole payload so that a three-digit bank gets its own message: "123" yields
        // "bank 123 is not 0..99", while "5" or "1x" yields the two-digit message. An empty
        // payload reads as 0, which is why the size is tested too.
        auto bank = ReadDecimal(payload, 0, payload.size());
        if (payload.size() != 2 || !bank) {
            return Bad(r, payload.size() > 2 && bank ? "bank " + std::string(payload) + " is not 0..99"
                                                     : std::string("bank number is not two digits"));
        }
        r.number = *bank;
        r.kind = RequestKind::MemoryRead;
        return r;
    }
    case cmd::kScannerHandling:
        return setting(RequestKind::ScannerHandling);
    case cmd::kScannerPower:
        return setting(RequestKind::ScannerPower);
    case cmd::kBacklight:
        return setting(RequestKind::Backlight);
    case cmd::kAdsOn:
        return setting(RequestKind::AdsOn);
    case cmd::kSound:
        if (!need(1))
            return Bad(r, "no sound byte");
        // The code travels with 0x80 added: 0x85 decodes to 5.
        r.sound = static_cast<std::uint8_t>(ByteAt(payload, 0) - 0x80);
        r.kind = RequestKind::Sound;
        return r;
    default:
        r.kind = RequestKind::Unknown;
        r.text = std::string(payload);
        return r;
    }
}

// The label depends on the kind, not the field: number prints as "n" for fixed and advertisement
// texts but as "bank" for memory requests.
std::string DescribeRequest(const Request &r)
{
    std::string out = "seq=" + Hex2(r.seq) + " cmd=" + Hex2(r.command) + " kind=" + std::string(KindName(r.kind));
    auto num = [&](const char *name, int v) { out += ' ' + std::string(name) + '=' + std::to_string(v); };
    auto text = [&](const char *name, std::string_view v) { out += ' ' + std::string(name) + '=' + Quote(v); };
    switch (r.kind) {
    case RequestKind::FixedText:
        num("n", r.number);
        text("text", r.text);
        break;
    case RequestKind::AdText:
        num("n", r.number);
        num("time", r.time);
        num("attr", r.attribute);
        text("text", r.text);
        break;
    case RequestKind::DisplayText:
        text("text", r.text);
        num("sound", r.sound);
        break;
    case RequestKind::DisplayWrite:
        num("start", r.start);
        num("cursor", r.cursor);
        text("text", r.text);
        num("sound", r.sound);
        break;
    case RequestKind::MemoryWrite:
        num("bank", r.number);
        text("text", r.text);
        break;
    case RequestKind::MemoryRead:
        num("bank", r.number);
        break;
    case RequestKind::ScannerHandling:
    case RequestKind::ScannerPower:
    case RequestKind::AdsOn:
    case RequestKind::Backlight:
        num("value", r.value);
        break;
    case RequestKind::Sound:
        num("code", r.sound);
        break;
    case RequestKind::Unknown:
        text("payload", r.text);
        break;
    case RequestKind::Bad:
        text("reason", r.problem);
        break;
    // Acknowledgements and plain reads carry no fields, so the common prefix is the whole line.
    default:
        break;
    }
    return out;
}

// Checks the length but not the start and end bytes. A case that finds its payload too short
// breaks out to the "other" line at the end, which quotes the whole frame.
std::string DescribeTerminalFrame(std::string_view frame)
{
    if (frame.size() < 4)
        return "kind=bad bytes=" + Quote(frame);
    auto seq = static_cast<std::uint8_t>(frame[1]);
    auto command = static_cast<std::uint8_t>(frame[2]);
    std::string_view payload = frame.substr(3, frame.size() - 4);
    // Texts end at the CR that the terminal puts behind them.
    auto uptoCr = [](std::string_view s) { return s.substr(0, s.find(kCr)); };
    std::string out = "seq=" + Hex2(seq) + " cmd=" + Hex2(command) + " kind=";
    switch (command) {
    case cmd::kAck:
        return out + "ack";
    case cmd::kBarcode:
        return out + "barcode code=" + Quote(uptoCr(payload));
    case cmd::kKey:
        return out + "key key=" + Quote(payload.substr(0, 1));
    case cmd::kStatus:
        if (payload.size() < 2)
            break;
        // Masking with 0x7F removes the marker bit that BuildStatusReply sets, so 0x85 is shown as
        // flags 0x05.
        return out + "status digit=" + std::to_string(static_cast<std::uint8_t>(payload[0] - '0')) +
               " flags=" + Hex2(static_cast<std::uint8_t>(payload[1] & 0x7F)) +
               " firmware=" + Quote(uptoCr(payload.substr(2)));
    case cmd::kMemoryRead:
        return out + "memory text=" + Quote(uptoCr(payload));
    case cmd::kDisplayRead:
        if (payload.size() < 2)
            break;
        {
            // The last two bytes are the cursor, so "07" prints as cursor=7. If they are not
            // digits they are quoted instead.
            auto cursor = ReadDecimal(payload, payload.size() - 2, 2);
            return out + "display text=" + Quote(payload.substr(0, payload.size() - 2)) +
                   " cursor=" + (cursor ? std::to_string(*cursor) : Quote(payload.substr(payload.size() - 2)));
        }
    case cmd::kLastKey:
        return out + "last-key key=" + Quote(payload.substr(0, 1));
    case cmd::kLastBarcode:
        return out + "last-barcode code=" + Quote(uptoCr(payload));
    default:
        break;
    }
    return out + "other bytes=" + Quote(frame);
}

} // namespace velqsim
