// A reference model of what the library must do, written from the protocol's rules
// and independent of the library's code: given each datagram the library received,
// each tick and each command it sent, it tells the exact acknowledgements, resends and
// callbacks to expect, and it follows every command to its one outcome.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

// What the library does, as comparable text: "send <address> <hex>" and
// "B|address|code|source", "K|address|key|source", "S|address|digit|flags|firmware",
// "M|address|text", "D|address|text|cursor", "E|address|kind|code".
using Actions = std::vector<std::string>;

std::string Hex(std::string_view bytes);
std::string SendAction(std::string_view address, std::string_view bytes);

enum class Outcome { Acknowledged, Replied, TimedOut, Replaced };

class LibraryModel {
public:
    // Called once per command when its exchange ends.
    std::function<void(int command, Outcome)> onOutcome;

    bool Busy(const std::string &address) const;
    // The sequence byte the next request of this slot must carry.
    std::uint8_t NextSequence(const std::string &address, std::uint8_t slot) const;
    // A valid command: expected refusal (busy), or the request the library sent.
    void Refused(const std::string &address, std::uint8_t slot, Actions &out) const;
    void Sent(const std::string &address, std::uint8_t slot, const std::string &frame, int command);

    void Datagram(const std::string &source, std::string_view bytes, Actions &out);
    void Tick(Actions &out);

    std::size_t Channels() const { return order_.size(); }
    // Bytes of partial frames a channel keeps at most, and all channels together.
    static constexpr std::size_t kPartialFrameCap = 512;
    std::size_t partialBudget = std::size_t{4} * 1024 * 1024;
    std::size_t Buffered() const { return buffered_; }
    std::uint64_t droppedBytes = 0; // beyond the budget
    // Barcode event frames the library cut, and those it had to ignore as repeats.
    long barcodeFrames = 0, repeatsIgnored = 0;

private:
    struct Slot {
        std::uint8_t kind = 0;
        bool waiting = false;
        std::uint8_t sequence = 0x80;
        int retries = 0;
        bool afterEcho = false; // sent while an echo of its acknowledgement may come
        std::string frame;
        std::string last; // last accepted received frame (slots 4 and 10 compare it)
        int command = -1;
    };
    struct Channel {
        std::string address;
        bool busy = false;
        std::string buffer;
        // The last acknowledgement that settled a request sent more than once.
        bool echo = false;
        std::uint8_t echoSequence = 0;
        long echoTick = 0;
        std::array<Slot, 10> slots; // kinds 1, 3, 2, 4, 5, 7, 8, 9, 10, 11
        Slot &SlotOf(std::uint8_t kind);
    };
    Channel &Get(const std::string &address);
    const Channel *Find(const std::string &address) const;
    void Handle(Channel &ch, const std::string &frame, Actions &out);
    void Settle(Slot &slot, Outcome outcome);
    void Ack(Channel &ch, Slot &slot, std::uint8_t sequence, Actions &out);
    void Keep(Channel &ch, std::string_view rest);

    long tick_ = 0;
    std::size_t buffered_ = 0;

    std::map<std::string, std::size_t> index_;
    std::vector<Channel> order_; // in the order the library creates its channels
};

} // namespace faults
