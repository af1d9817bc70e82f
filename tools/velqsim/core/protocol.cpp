/*
 * Packs terminal replies and events into frames and cuts received bytes back into frames. Each
 * builder assembles its payload and hands it to BuildFrame, which adds the envelope. FrameCutter
 * works the other way: Append collects bytes, Next takes out one frame per call and TakeDiscarded
 * reports how much was dropped.
 */
#include "protocol.h"

#include <algorithm>
#include <utility>

namespace velqsim {

// The payload is copied without escaping, so a 0x03 inside it would end the frame early for a
// reader that stops at the first one, as FrameCutter does.
std::string BuildFrame(std::uint8_t seq, std::uint8_t command, std::string_view payload)
{
    std::string frame;
    frame.reserve(payload.size() + 4);
    frame += kStx;
    frame += static_cast<char>(seq);
    frame += static_cast<char>(command);
    frame += payload;
    frame += kEtx;
    return frame;
}

std::string BuildAck(std::uint8_t seq) { return BuildFrame(seq, cmd::kAck, {}); }

std::string BuildStatusReply(std::uint8_t seq, std::uint8_t digit, std::uint8_t flags, std::string_view firmware)
{
    std::string payload;
    payload += static_cast<char>('0' + digit);
    payload += static_cast<char>(flags | flag::kMarker);
    payload += firmware;
    payload += kCr;
    return BuildFrame(seq, cmd::kStatus, payload);
}

std::string BuildMemoryReply(std::uint8_t seq, std::string_view text)
{
    std::string payload(text);
    payload += kCr;
    return BuildFrame(seq, cmd::kMemoryRead, payload);
}

std::string BuildDisplayReply(std::uint8_t seq, std::string_view display, int cursor)
{
    std::string payload(display);
    // Clamping keeps both digits within '0'..'9': 7 goes out as "07", 120 as "99".
    int c = std::clamp(cursor, 0, 99);
    payload += static_cast<char>('0' + c / 10);
    payload += static_cast<char>('0' + c % 10);
    return BuildFrame(seq, cmd::kDisplayRead, payload);
}

std::string BuildLastKeyReply(std::uint8_t seq, char key)
{
    return BuildFrame(seq, cmd::kLastKey, std::string(1, key));
}

std::string BuildLastBarcodeReply(std::uint8_t seq, std::string_view code)
{
    std::string payload(code);
    payload += kCr;
    return BuildFrame(seq, cmd::kLastBarcode, payload);
}

std::string BuildBarcodeEvent(std::uint8_t seq, std::string_view code)
{
    std::string payload(code);
    payload += kCr;
    return BuildFrame(seq, cmd::kBarcode, payload);
}

std::string BuildKeyEvent(std::uint8_t seq, char key) { return BuildFrame(seq, cmd::kKey, std::string(1, key)); }

std::optional<int> ReadDecimal(std::string_view bytes, std::size_t pos, std::size_t digits)
{
    // Comparing pos first keeps the unsigned subtraction from wrapping.
    if (pos > bytes.size() || bytes.size() - pos < digits)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        char c = bytes[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

void FrameCutter::Append(std::string_view bytes) { buffer_ += bytes; }

// Call until it returns nothing, since frames behind the first stay buffered.
std::optional<std::string> FrameCutter::Next()
{
    std::size_t start = buffer_.find(kStx);
    if (start == std::string::npos) {
        discarded_ += buffer_.size();
        buffer_.clear();
        return std::nullopt;
    }
    if (start > 0) {
        discarded_ += start;
        buffer_.erase(0, start);
    }
    std::size_t end = buffer_.find(kEtx, 1);
    if (end == std::string::npos) {
        // A partial frame stays for the next Append until it passes the limit; exactly 4096 bytes
        // still wait.
        if (buffer_.size() > kLimit) {
            discarded_ += buffer_.size();
            buffer_.clear();
        }
        return std::nullopt;
    }
    std::string frame = buffer_.substr(0, end + 1);
    buffer_.erase(0, end + 1);
    return frame;
}

// Reading resets the count, so each dropped byte is reported once.
std::size_t FrameCutter::TakeDiscarded() { return std::exchange(discarded_, 0); }

} // namespace velqsim
