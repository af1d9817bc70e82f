#include "faults.h"

#include "bytes.h"
#include "protocol.h"

namespace velqsim {

namespace {

std::uint64_t splitmix64(std::uint64_t &x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// "seq=HH cmd=HH" of the frame at the start of a datagram, for fault notes.
std::string frame_tag(const std::string &bytes)
{
    if (bytes.size() < 3)
        return "bytes=" + std::to_string(bytes.size());
    return "seq=" + hex2(static_cast<std::uint8_t>(bytes[1])) + " cmd=" + hex2(static_cast<std::uint8_t>(bytes[2]));
}

} // namespace

Random::Random(std::uint64_t seed)
{
    for (auto &word : s_)
        word = splitmix64(seed);
}

std::uint64_t Random::next()
{
    std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

bool Random::chance(double share)
{
    if (share <= 0)
        return false;
    if (share >= 1)
        return true;
    double x = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return x < share;
}

std::uint64_t Random::between(std::uint64_t lo, std::uint64_t hi)
{
    if (hi <= lo)
        return lo;
    std::uint64_t span = hi - lo + 1;
    return span == 0 ? next() : lo + next() % span;
}

void apply_outgoing_faults(const FaultSettings &faults, Random &random, const Outgoing &datagram, Millis now,
                           std::vector<Scheduled> &scheduled, std::vector<Note> &notes)
{
    std::string who = format_ipv4(datagram.from);
    auto fault = [&](std::string what) {
        notes.push_back(Note{datagram.from, NoteType::Other, {}, "fault " + who + ' ' + what});
    };
    std::string tag = frame_tag(datagram.bytes);
    if (random.chance(faults.drop_out)) {
        fault("drop-out " + tag);
        return;
    }
    int copies = 1;
    if (random.chance(faults.duplicate)) {
        fault("duplicate " + tag);
        copies = 2;
    }
    for (int copy = 0; copy < copies; ++copy) {
        Millis delay = static_cast<Millis>(
            random.between(static_cast<std::uint64_t>(faults.delay_min), static_cast<std::uint64_t>(faults.delay_max)));
        if (delay > 0)
            fault("delay " + tag + " ms=" + std::to_string(delay));
        std::string bytes = datagram.bytes;
        if (random.chance(faults.junk)) {
            auto count = static_cast<std::size_t>(random.between(1, 8));
            std::string junk;
            while (junk.size() < count) {
                auto b = static_cast<char>(random.next() & 0xFF);
                if (b != kStx)
                    junk += b; // a 0x02 would open a frame of its own
            }
            fault("junk " + tag + " bytes=" + std::to_string(count));
            bytes = junk + bytes;
        }
        if (bytes.size() >= 2 && random.chance(faults.split)) {
            auto at = static_cast<std::size_t>(random.between(1, bytes.size() - 1));
            fault("split " + tag + " at=" + std::to_string(at));
            scheduled.push_back(Scheduled{now + delay, Outgoing{datagram.from, datagram.to, bytes.substr(0, at)}});
            scheduled.push_back(
                Scheduled{now + delay + faults.split_gap, Outgoing{datagram.from, datagram.to, bytes.substr(at)}});
            continue;
        }
        scheduled.push_back(Scheduled{now + delay, Outgoing{datagram.from, datagram.to, std::move(bytes)}});
    }
}

} // namespace velqsim
