// The seam between the terminal service and the operating system.  The service sends
// through an Endpoint and is told of datagrams and ticks through an EventSink; a
// Platform is the real thing (UDP socket on port 1001 and a 1000 ms timer, handled on
// the thread that opened it).  Unit tests put fakes on both sides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace velquard::platforma {

inline constexpr std::uint16_t TerminalPort = 1001;
inline constexpr int TickMilliseconds = 1000;
// A longer datagram is handled as its first this many bytes.
inline constexpr std::size_t MaxDatagram = 4096;
// Sources a platform tells ahead at most (see EventSink::upcoming).
inline constexpr std::size_t UpcomingSources = 2;

// An IPv4 address in plain dotted decimal, the form in which received datagrams name
// their source ("198.18.0.10"): at most 15 characters.
struct AddressText {
    std::array<char, 16> bytes{};
    std::size_t length = 0;
    std::string_view view() const { return {bytes.data(), length}; }
};

class Endpoint {
public:
    virtual ~Endpoint() = default;
    // Sends one datagram to the address text, port 1001.  Failures are dropped: the
    // retransmission and the timeout report what did not arrive.
    virtual void send(std::string_view address, std::string_view bytes) = 0;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // One datagram with its source address in plain dotted decimal.
    virtual void datagram(std::string_view source, std::string_view bytes) = 0;
    virtual void tick() = 0;
    // The sources of the datagrams that follow the one about to be handed on, nearest
    // first, as far as they are read already (at most UpcomingSources): a sink may
    // start bringing their state into the cache, so that it is there when they come.
    // Only a hint.
    virtual void upcoming(std::span<const AddressText> /*sources*/) {}
};

class Platform : public Endpoint {
public:
    // Waits at most timeout_ms (0: no wait, negative: until something arrives) and
    // hands what is due to the sink: each datagram, and at most one tick however many
    // periods passed.  Returns how many it handled.  Re-entrant from inside the sink.
    virtual int process(int timeout_ms) = 0;
    // Readable whenever process(0) has work; -1 where there is no such descriptor.
    virtual int descriptor() const = 0;
    // Stops the timer and closes the socket at once; nothing reaches the sink afterwards,
    // also not in a process() call that is still running further up the stack.
    virtual void close() = 0;
};

// Why a platform could not be opened, as far as a host can act on it.
enum class OpenFailure {
    Other,
    PortInUse,        // another program holds the port
    PermissionDenied, // the port needs privileges this process lacks
};

// The operating system's platform; null when the socket cannot be opened or bound, and
// then *failure (when given) says why.
std::unique_ptr<Platform> openPlatform(EventSink &sink, std::uint16_t port = TerminalPort,
                                       OpenFailure *failure = nullptr);

// Memory for the service's large tables (the channels and their index): blocks that
// the system may back with huge pages, so that reaching one channel among a hundred
// thousand costs no page-table walk.  Only blocks of at least LargeBlock bytes get the
// hint.  allocateLarge returns memory aligned to 64 bytes, or null when there is none.
inline constexpr std::size_t LargeBlock = std::size_t{2} * 1024 * 1024;
void *allocateLarge(std::size_t bytes);
void releaseLarge(void *block, std::size_t bytes);

// The address that the text names as inet_addr reads it (one to four parts in decimal,
// octal or hexadecimal), in plain dotted decimal ("0xC6.18.0.10" and "3323068426" give
// "198.18.0.10"); false when the text is no address (255.255.255.255 does not count).
bool plainAddressText(const char *text, AddressText &plain);

// Whether every platform drops a send to this address text without a word: 0.0.0.0
// names this host itself (the library would send to its own socket; Windows refuses).
// The request then ends in a timeout like any other that no terminal answers.
inline bool dropsSendTo(std::string_view address)
{
    std::array<char, 256> text{};
    if (address.size() >= text.size())
        return true; // no address at all: nothing can be sent there either
    address.copy(text.data(), address.size());
    AddressText plain;
    return plainAddressText(text.data(), plain) && plain.view() == "0.0.0.0";
}

} // namespace velquard::platforma
