// The terminal's side of the datagram format: command bytes, the frames a terminal
// builds (acknowledgement, replies, events) and the cutting of received bytes into
// frames. Pure: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velqsim {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kLf = 0x0A;
inline constexpr char kCr = 0x0D;

// Command bytes (third byte of a frame).
namespace cmd {
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kBarcode = 0x31;      // event: a code was scanned
inline constexpr std::uint8_t kKey = 0x32;          // event: a key was pressed
inline constexpr std::uint8_t kDisplayText = 0x34;  // display text with clearing
inline constexpr std::uint8_t kDisplayWrite = 0x35; // display text without clearing
inline constexpr std::uint8_t kSound = 0x36;
inline constexpr std::uint8_t kDisplayRead = 0x37;
inline constexpr std::uint8_t kStatus = 0x38;
inline constexpr std::uint8_t kAdText = 0x39;
inline constexpr std::uint8_t kFixedText = 0x41;
inline constexpr std::uint8_t kAdsOn = 0x42;
inline constexpr std::uint8_t kScannerHandling = 0x43;
inline constexpr std::uint8_t kScannerPower = 0x44;
inline constexpr std::uint8_t kBacklight = 0x45;
inline constexpr std::uint8_t kMemoryWrite = 0x46;
inline constexpr std::uint8_t kMemoryRead = 0x47;
inline constexpr std::uint8_t kLastKey = 0x48;
inline constexpr std::uint8_t kLastBarcode = 0x49;
} // namespace cmd

// Status flag bits; bit 7 is always set in the reply so the byte never reads as 0x02/0x03.
namespace flag {
inline constexpr std::uint8_t kAdsOn = 0x01;
inline constexpr std::uint8_t kScannerHandling = 0x02;
inline constexpr std::uint8_t kScannerPower = 0x04;
inline constexpr std::uint8_t kBacklight = 0x08;
inline constexpr std::uint8_t kDisplayDamaged = 0x10;
inline constexpr std::uint8_t kLowBattery = 0x20;
inline constexpr std::uint8_t kMarker = 0x80;
} // namespace flag

// 02 seq command payload 03
std::string BuildFrame(std::uint8_t seq, std::uint8_t command, std::string_view payload);
std::string BuildAck(std::uint8_t seq);
std::string BuildStatusReply(std::uint8_t seq, std::uint8_t digit, std::uint8_t flags, std::string_view firmware);
std::string BuildMemoryReply(std::uint8_t seq, std::string_view text);
// `display` is the 40 display bytes; the cursor goes out as two digits.
std::string BuildDisplayReply(std::uint8_t seq, std::string_view display, int cursor);
std::string BuildLastKeyReply(std::uint8_t seq, char key);
std::string BuildLastBarcodeReply(std::uint8_t seq, std::string_view code);
std::string BuildBarcodeEvent(std::uint8_t seq, std::string_view code);
std::string BuildKeyEvent(std::uint8_t seq, char key);

// Reads `digits` decimal digit characters at `pos`; empty when any is not a digit.
std::optional<int> ReadDecimal(std::string_view bytes, std::size_t pos, std::size_t digits);

// The terminal's receive buffer. Unlike the PC side it keeps every byte that follows
// a frame's end byte, so several frames in one datagram are all handled.
class FrameCutter {
public:
    // A partial frame longer than this is thrown away (a terminal's buffer is finite).
    static constexpr std::size_t kLimit = 4096;

    void Append(std::string_view bytes);
    // The next complete frame (0x02 .. first 0x03), or nothing while none is complete.
    std::optional<std::string> Next();
    // Bytes thrown away since the last call (junk before 0x02, overflowing partial frames).
    std::size_t TakeDiscarded();
    std::size_t Pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    std::size_t discarded_ = 0;
};

} // namespace velqsim
