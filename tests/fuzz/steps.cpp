/*
 * Turns raw fuzz bytes into a list of steps. Decode calls Parse until the input is used up, and
 * Parse and its helpers draw from one shared Reader, so the order of the reads is the input
 * format: changing it gives existing corpus files another meaning. Reads past the end yield zeros
 * or shorter strings, so any input decodes.
 */
#include "steps.h"

#include <algorithm>

namespace fuzz {

// Selector bytes index this table and favour its first four entries, so reordering it changes what
// stored inputs do.
const char *const kAddresses[kFixedAddresses] = {
    "198.18.0.1", "198.18.0.2", "192.0.2.77", "10.0.0.1", "0.0.0.0", "198.18.0.1 ", "0x7f.1", "255.255.255.255",
};

namespace {

// Longest datagram a step makes: past the 4096 bytes that the service reads.
constexpr std::size_t kMaxDatagramStep = 5000;
constexpr int kMaxNesting = 4;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool Empty() const { return pos_ >= data_.size(); }
    std::uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
    std::string Bytes(std::size_t n)
    {
        // Cuts the request to what is left: asking for 10 bytes with 3 remaining returns 3 and
        // leaves the reader empty.
        n = std::min(n, data_.size() - std::min(pos_, data_.size()));
        std::string s(reinterpret_cast<const char *>(data_.data() + pos_), n);
        pos_ += n;
        return s;
    }
    // A length byte; 0xFF is followed by a 16-bit length.
    std::size_t Length(std::size_t cap)
    {
        std::size_t n = Byte();
        if (n == 0xFF)
            n = Byte() | (static_cast<std::size_t>(Byte()) << 8);
        // The cap shortens only the result: FF FF FF with a cap of 5000 gives 5000, and input
        // beyond those bytes is decoded as whatever comes next.
        return std::min(n, cap);
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// A datagram source: one of the fixed addresses, or arbitrary bytes.
std::string Source(Reader &r)
{
    const std::uint8_t s = r.Byte();
    if (s < kFixedAddresses)
        return kAddresses[s];
    // Selectors 8 to 0x7F land here: 0x0A gives 10 % 4 = 2, the third address.
    if (s < 0x80)
        return kAddresses[s % 4]; // mostly the few terminals
    return r.Bytes(r.Length(300));
}

// A command argument text: null, fixed or long texts, or the next bytes.
Text CommandText(Reader &r, bool address)
{
    const std::uint8_t s = r.Byte();
    if (address) {
        if (s < kFixedAddresses)
            return {false, kAddresses[s]};
        switch (s) {
        case 0xF0:
            return {true, {}};
        case 0xF1:
            return {false, std::string(300, '1')};
        case 0xF2:
            return {false, std::string(255, '1')};
        case 0xF3:
            return {false, {}};
        default:
            break;
        }
        if (s < 0x80)
            return {false, kAddresses[s % 4]};
        // The selector doubles as the length: 0x85 takes five bytes, 0xFF takes 127.
        return {false, r.Bytes(s - 0x80)};
    }
    switch (s) {
    case 0xFF:
        return {true, {}};
    case 0xFE:
        return {false, std::string(300, 'T')};
    case 0xFD:
        return {false, std::string(5000, 'L')};
    default:
        return {false, r.Bytes(s)};
    }
}

Step Parse(Reader &r, int depth)
{
    Step step;
    const std::uint8_t op = r.Byte();
    // The low seven bits pick the kind and the top bit is the flag: 0x8E gives 14 % 10 = 4, a Loop
    // with the flag set. A new kind changes the divisor and so remaps stored inputs.
    step.kind = static_cast<Step::Kind>((op & 0x7F) % Step::KindCount);
    step.flag = (op & 0x80) != 0;
    switch (step.kind) {
    case Step::Datagram:
        step.source = Source(r);
        step.bytes = r.Bytes(r.Length(kMaxDatagramStep));
        break;
    case Step::Frame:
        step.source = Source(r);
        step.a = r.Byte();
        step.b = r.Byte();
        step.bytes = r.Bytes(r.Length(kMaxDatagramStep));
        break;
    case Step::Answer:
        step.source = Source(r);
        step.a = r.Byte();
        break;
    case Step::Command:
        step.a = r.Byte();
        step.address = CommandText(r, true);
        step.b = r.Byte();
        step.c = r.Byte();
        step.d = r.Byte();
        step.text = CommandText(r, false);
        break;
    case Step::Inside:
        step.a = r.Byte();
        // Bounds the recursion; at the depth limit or at the end of the input `inner` stays null.
        if (depth < kMaxNesting && !r.Empty())
            step.inner = std::make_shared<Step>(Parse(r, depth + 1));
        break;
    case Step::Start:
        step.b = r.Byte();
        break;
    case Step::Misc:
        step.a = r.Byte();
        break;
    default:
        break;
    }
    return step;
}

} // namespace

std::vector<Step> Decode(std::span<const std::uint8_t> data)
{
    Reader r(data);
    std::vector<Step> steps;
    // Ends because each Parse consumes at least its opcode byte; empty input gives no steps.
    while (!r.Empty())
        steps.push_back(Parse(r, 0));
    return steps;
}

} // namespace fuzz
