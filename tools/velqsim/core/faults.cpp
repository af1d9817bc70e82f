/*
 * Decides by seeded chance what happens to an outgoing datagram and turns it into zero or more
 * timed sends. The random draws come in a fixed order: drop, duplicate, then for each copy delay,
 * junk and split. Adding, removing or moving a draw therefore changes what an existing seed
 * produces. Incoming drops and silent mode are not handled here.
 */
#include "faults.h"

#include "bytes.h"
#include "protocol.h"

namespace velqsim {

namespace {

std::uint64_t Splitmix64(std::uint64_t &x)
{
    // Advances the caller's x, so repeated calls on one seed give the different words the
    // constructor needs.
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k must be 1..63, as a shift by 64 is undefined.
std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// "seq=HH cmd=HH" of the frame at the start of a datagram, for fault notes.
std::string FrameTag(const std::string &bytes)
{
    // Too short to hold a sequence and a command byte, so the length is given instead.
    if (bytes.size() < 3)
        return "bytes=" + std::to_string(bytes.size());
    return "seq=" + Hex2(static_cast<std::uint8_t>(bytes[1])) + " cmd=" + Hex2(static_cast<std::uint8_t>(bytes[2]));
}

} // namespace

Random::Random(std::uint64_t seed)
{
    for (auto &word : s_)
        word = Splitmix64(seed);
}

std::uint64_t Random::Next()
{
    // The result is taken from the old state, before the steps below change it.
    std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

bool Random::Chance(double share)
{
    if (share <= 0)
        return false;
    if (share >= 1)
        return true;
    // The top 53 bits fill a double exactly, and scaling by 2^-53 gives a value from 0 up to but
    // not including 1.
    double x = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    return x < share;
}

std::uint64_t Random::Between(std::uint64_t lo, std::uint64_t hi)
{
    if (hi <= lo)
        return lo;
    std::uint64_t span = hi - lo + 1;
    // The span wraps to 0 only for the full 64-bit range, where a raw number is the answer and % 0
    // would be undefined.
    return span == 0 ? Next() : lo + Next() % span;
}

void ApplyOutgoingFaults(const FaultSettings &faults, Random &random, const Outgoing &datagram, Millis now,
                         std::vector<Scheduled> &scheduled, std::vector<Note> &notes)
{
    std::string who = FormatIpv4(datagram.from);
    auto fault = [&](std::string what) {
        notes.push_back(Note{datagram.from, NoteType::Other, {}, "fault " + who + ' ' + what});
    };
    // Taken from the original bytes, so the notes still name the frame when junk is put in front.
    std::string tag = FrameTag(datagram.bytes);
    if (random.Chance(faults.dropOut)) {
        fault("drop-out " + tag);
        return;
    }
    int copies = 1;
    if (random.Chance(faults.duplicate)) {
        fault("duplicate " + tag);
        copies = 2;
    }
    // Each copy draws its own delay, junk and split, so the second may be due before the first.
    for (int copy = 0; copy < copies; ++copy) {
        Millis delay = static_cast<Millis>(
            random.Between(static_cast<std::uint64_t>(faults.delayMin), static_cast<std::uint64_t>(faults.delayMax)));
        if (delay > 0)
            fault("delay " + tag + " ms=" + std::to_string(delay));
        std::string bytes = datagram.bytes;
        if (random.Chance(faults.junk)) {
            auto count = static_cast<std::size_t>(random.Between(1, 8));
            std::string junk;
            while (junk.size() < count) {
                auto b = static_cast<char>(random.Next() & 0xFF);
                if (b != kStx)
                    junk += b; // a 0x02 would open a frame of its own
            }
            fault("junk " + tag + " bytes=" + std::to_string(count));
            bytes = junk + bytes;
        }
        // A cut at 1..size-1 leaves at least one byte on each side. The size is tested first, so a
        // single byte uses up no draw.
        if (bytes.size() >= 2 && random.Chance(faults.split)) {
            auto at = static_cast<std::size_t>(random.Between(1, bytes.size() - 1));
            fault("split " + tag + " at=" + std::to_string(at));
            scheduled.push_back(Scheduled{now + delay, Outgoing{datagram.from, datagram.to, bytes.substr(0, at)}});
            scheduled.push_back(
                Scheduled{now + delay + faults.splitGap, Outgoing{datagram.from, datagram.to, bytes.substr(at)}});
            continue;
        }
        scheduled.push_back(Scheduled{now + delay, Outgoing{datagram.from, datagram.to, std::move(bytes)}});
    }
}

} // namespace velqsim
