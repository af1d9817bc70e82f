/*
 * Works out, without any network, what the library is expected to do with its terminals. Each
 * address has a channel with one slot per kind, holding the last sequence, frame and waiting
 * request. Sent records a request, Datagram joins incoming bytes into frames for Handle, and Tick
 * resends or times out what still waits. Sends and callbacks come out as text lines in an Actions
 * list, while the fate of a numbered command goes to onOutcome through Settle.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>

namespace faults {

namespace {

constexpr std::array<std::uint8_t, 10> kKinds{1, 3, 2, 4, 5, 7, 8, 9, 10, 11};
// The order in which an acknowledgement looks for its request. Sequences are counted per slot, so
// two slots can wait on the same number and the first match wins.
constexpr std::array<std::uint8_t, 4> kAckOrder{3, 2, 7, 5};

// A text as the host sees it: up to the first NUL, at most 254 bytes.
std::string Host(std::string_view s)
{
    s = s.substr(0, 254);
    return std::string(s.substr(0, s.find('\0')));
}

// Bytes from position `from` (0-based) up to, not including, the first of `stops`,
// never past `end`.
std::string_view Field(std::string_view frame, std::size_t from, std::size_t end, std::string_view stops)
{
    if (from >= end)
        return {};
    const auto field = frame.substr(from, end - from);
    return field.substr(0, field.find_first_of(stops));
}

// Two characters as a number: leading blanks, an optional sign, digits; else 0.
int Cursor(std::string_view two)
{
    std::size_t i = 0;
    while (i < two.size() && two[i] == ' ')
        ++i;
    int sign = 1;
    if (i < two.size() && (two[i] == '+' || two[i] == '-'))
        sign = two[i++] == '-' ? -1 : 1;
    if (i == two.size())
        return 0;
    int v = 0;
    for (; i < two.size(); ++i) {
        if (two[i] < '0' || two[i] > '9')
            return 0;
        v = v * 10 + (two[i] - '0');
    }
    // Wraps to one byte: "-1" gives 255, while "12" gives 12.
    return static_cast<std::uint8_t>(sign * v);
}

} // namespace

std::string Hex(std::string_view bytes)
{
    std::string s;
    char b[4];
    for (const char c : bytes) {
        // Without the cast a byte such as 0x81 could be sign-extended to FFFFFF81 and cut to FFF.
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
        s += b;
    }
    return s;
}

std::string SendAction(std::string_view address, std::string_view bytes)
{
    return "send " + std::string(address) + " " + Hex(bytes);
}

LibraryModel::Slot &LibraryModel::Channel::SlotOf(std::uint8_t kind)
{
    for (auto &s : slots)
        if (s.kind == kind)
            return s;
    // An unknown kind falls back to the first slot, kind 1.
    return slots[0];
}

LibraryModel::Channel &LibraryModel::Get(const std::string &address)
{
    if (const auto it = index_.find(address); it != index_.end())
        return order_[it->second];
    // The index stores a position in order_, taken before the push; order_ itself keeps the order
    // of first contact, which Tick follows.
    index_.emplace(address, order_.size());
    Channel ch;
    ch.address = address;
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        ch.slots[i].kind = kKinds[i];
    order_.push_back(std::move(ch));
    return order_.back();
}

const LibraryModel::Channel *LibraryModel::Find(const std::string &address) const
{
    const auto it = index_.find(address);
    return it == index_.end() ? nullptr : &order_[it->second];
}

bool LibraryModel::Busy(const std::string &address) const
{
    const auto *ch = Find(address);
    return ch && ch->busy;
}

std::uint8_t LibraryModel::NextSequence(const std::string &address, std::uint8_t slot) const
{
    std::uint8_t s = 0x80;
    if (const auto *ch = Find(address))
        for (const auto &sl : ch->slots)
            if (sl.kind == slot)
                s = sl.sequence;
    s = static_cast<std::uint8_t>(s + 1);
    // Sequences given out stay in 0x80 to 0xFF: 0xFF + 1 wraps to 0, which becomes 0x80. An
    // address not seen yet starts at 0x81.
    return s < 0x80 ? 0x80 : s;
}

void LibraryModel::Refused(const std::string &address, std::uint8_t slot, Actions &out) const
{
    out.push_back("E|" + Host(address) + "|" + std::to_string(slot) + "|10");
}

void LibraryModel::Sent(const std::string &address, std::uint8_t kind, const std::string &frame, int command)
{
    auto &ch = Get(address);
    auto &slot = ch.SlotOf(kind);
    if (slot.waiting)
        Settle(slot, Outcome::Replaced); // a stale acknowledgement had freed the channel
    ch.busy = true;
    slot.sequence = static_cast<std::uint8_t>(frame[1]);
    slot.frame = frame;
    slot.retries = 0;
    // A late second acknowledgement of the settled request would carry the same sequence, so a
    // request that reuses it within the same tick is marked, and Handle won't let that echo settle
    // it.
    slot.afterEcho = ch.echo && ch.echoSequence == slot.sequence && ch.echoTick == tick_;
    slot.waiting = true;
    slot.command = command;
}

void LibraryModel::Settle(Slot &slot, Outcome outcome)
{
    slot.waiting = false;
    // A negative command has nobody to tell; clearing it afterwards keeps an outcome from being
    // reported twice.
    if (slot.command >= 0 && onOutcome)
        onOutcome(slot.command, outcome);
    slot.command = -1;
}

void LibraryModel::Ack(Channel &ch, Slot &slot, std::uint8_t sequence, Actions &out)
{
    // The acknowledgement takes the place of the stored request frame, so a request still waiting
    // in this slot must be settled in the same step, or Tick would resend the acknowledgement.
    slot.frame = std::string{0x02, static_cast<char>(sequence), 0x06, 0x03};
    out.push_back(SendAction(ch.address, slot.frame));
}

// What waits for the next datagram: from its first 0x02; a partial frame longer than
// the cap gives up its older bytes, again from a 0x02; and only within the budget.
void LibraryModel::Keep(Channel &ch, std::string_view rest)
{
    auto fromStart = [](std::string_view b) {
        const auto p = b.find('\x02');
        return p == std::string_view::npos ? std::string_view() : b.substr(p);
    };
    rest = fromStart(rest);
    if (rest.size() > kPartialFrameCap)
        rest = fromStart(rest.substr(rest.size() - kPartialFrameCap));
    // This channel's old bytes leave the shared total first, so they don't count against what
    // replaces them.
    buffered_ -= ch.buffer.size();
    // The min keeps the unsigned subtraction from wrapping when the total is already over budget.
    // With a budget of 100 and 90 held elsewhere, 20 bytes exceed the 10 left and are dropped
    // whole.
    if (rest.size() > partialBudget - std::min(partialBudget, buffered_)) {
        droppedBytes += rest.size();
        rest = {};
    }
    ch.buffer.assign(rest);
    buffered_ += ch.buffer.size();
}

void LibraryModel::Datagram(const std::string &source, std::string_view bytes, Actions &out)
{
    if (bytes.empty())
        return;
    auto &ch = Get(source);
    const std::string all = ch.buffer + std::string(bytes.substr(0, 4096));
    const auto start = all.find('\x02');
    if (start == std::string::npos) {
        Keep(ch, {});
        return;
    }
    const auto end = all.find('\x03', start + 1);
    if (end == std::string::npos) {
        Keep(ch, std::string_view(all).substr(start)); // waits for the rest
        return;
    }
    const std::string frame = all.substr(start, end + 1 - start);
    // Only one frame is taken per datagram; a second complete one waits in the buffer until more
    // bytes arrive from this source.
    Keep(ch, std::string_view(all).substr(end + 1));
    if (frame.size() >= 3)
        Handle(ch, frame, out);
}

void LibraryModel::Handle(Channel &ch, const std::string &f, Actions &out)
{
    const auto s = static_cast<std::uint8_t>(f[1]);
    const std::size_t n = f.size();         // f[n-1] is the end byte
    const std::string a = Host(ch.address); // as callbacks show it
    switch (static_cast<std::uint8_t>(f[2])) {
    case 0x06:
        for (const auto kind : kAckOrder) {
            auto &slot = ch.SlotOf(kind);
            if (slot.waiting && slot.sequence == s) {
                // Maybe the echo of an acknowledgement that settled a request sent
                // more than once: it settles no request sent after it until that is resent.
                if (slot.afterEcho && slot.retries == 0)
                    return;
                if (slot.retries > 0) {
                    ch.echo = true;
                    ch.echoSequence = s;
                    ch.echoTick = tick_;
                }
                Settle(slot, Outcome::Acknowledged);
                break;
            }
        }
        // Reached without a match too, so a stray acknowledgement frees the channel while a
        // request may still be waiting.
        ch.busy = false;
        return;
    case 0x31: {
        auto &slot = ch.SlotOf(4);
        ++barcodeFrames;
        // The whole frame is compared, sequence included; a repeat gets neither an acknowledgement
        // nor a callback.
        if (f == slot.last) {
            ++repeatsIgnored;
            return;
        }
        slot.last = f;
        slot.sequence = s;
        Ack(ch, slot, s, out);
        out.push_back("B|" + a + "|" + Host(Field(f, 3, n, std::string_view("\x03\x0D", 2))) + "|0");
        return;
    }
    case 0x32: {
        auto &slot = ch.SlotOf(8);
        slot.last = f;
        slot.sequence = s;
        Ack(ch, slot, s, out);
        const int key = n > 3 ? static_cast<std::uint8_t>(f[3]) : 0;
        out.push_back("K|" + a + "|" + std::to_string(key) + "|" + (key == 'X' ? "1" : "0"));
        return;
    }
    case 0x38: {
        auto &slot = ch.SlotOf(1);
        if (slot.waiting)
            Settle(slot, Outcome::Replied);
        const int digit = n > 3 ? static_cast<std::uint8_t>(f[3] - 0x30) : 0;
        const int flags = n > 4 ? (static_cast<std::uint8_t>(f[4]) & 0x7F) : 0;
        const std::string fw = Host(Field(f, 5, n - 1, "\r"));
        // Uses the slot's stored sequence, that of the last request, rather than the one in the
        // reply.
        Ack(ch, slot, slot.sequence, out);
        ch.busy = false;
        out.push_back("S|" + a + "|" + std::to_string(digit) + "|" + std::to_string(flags) + "|" + fw);
        return;
    }
    case 0x47: {
        auto &slot = ch.SlotOf(5);
        if (slot.waiting)
            Settle(slot, Outcome::Replied);
        const std::string text = Host(Field(f, 3, n - 1, "\r"));
        Ack(ch, slot, slot.sequence, out);
        ch.busy = false;
        out.push_back("M|" + a + "|" + text);
        return;
    }
    case 0x37: {
        auto &slot = ch.SlotOf(11);
        if (slot.waiting)
            Settle(slot, Outcome::Replied);
        // The last two bytes before the end byte are the cursor and the text comes before them: 02
        // 81 37 41 42 30 35 03 gives "AB" and 5.
        const std::string text = n >= 6 ? Host(Field(f, 3, n - 3, "\r")) : std::string();
        const int cursor = n >= 4 ? Cursor(std::string_view(f).substr(n - 3, 2)) : 0;
        Ack(ch, slot, slot.sequence, out);
        ch.busy = false;
        out.push_back("D|" + a + "|" + text + "|" + std::to_string(cursor));
        return;
    }
    case 0x48: {
        auto &slot = ch.SlotOf(10);
        // A repeat is dropped before anything changes, so it neither frees the channel nor settles
        // a waiting request.
        if (f == slot.last)
            return;
        slot.last = f;
        slot.sequence = s;
        Ack(ch, slot, s, out);
        ch.busy = false;
        slot.retries = 0;
        if (slot.waiting)
            Settle(slot, Outcome::Replied);
        const int key = n > 3 ? static_cast<std::uint8_t>(f[3]) : 0;
        out.push_back("K|" + a + "|" + std::to_string(key) + "|2");
        return;
    }
    case 0x49: {
        // No repeat check here: an identical frame is acknowledged and reported again.
        auto &slot = ch.SlotOf(9);
        slot.last = f;
        slot.sequence = s;
        Ack(ch, slot, s, out);
        ch.busy = false;
        slot.retries = 0;
        if (slot.waiting)
            Settle(slot, Outcome::Replied);
        out.push_back("B|" + a + "|" + Host(Field(f, 3, n, std::string_view("\x03\x0D", 2))) + "|1");
        return;
    }
    default:
        return;
    }
}

void LibraryModel::Tick(Actions &out)
{
    ++tick_;
    for (auto &ch : order_) {
        for (auto &slot : ch.slots) {
            if (!slot.waiting)
                continue;
            // With no answer, the first and second ticks resend and the third gives up with code
            // 8, so a frame goes out three times in all.
            if (slot.retries < 2) {
                ++slot.retries;
                out.push_back(SendAction(ch.address, slot.frame));
            } else {
                ch.busy = false;
                Settle(slot, Outcome::TimedOut);
                out.push_back("E|" + Host(ch.address) + "|" + std::to_string(slot.kind) + "|8");
            }
        }
    }
}

} // namespace faults
