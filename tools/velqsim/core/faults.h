// Faults on demand for reliability tests, applied to the datagrams between the
// terminals and the network. Every random choice comes from one seeded generator, so a
// run with the same seed and the same traffic makes the same choices.
#pragma once

#include "output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velqsim {

struct FaultSettings {
    double dropIn = 0;    // share (0..1) of received datagrams thrown away unseen
    double dropOut = 0;   // share of outgoing datagrams never sent
    double duplicate = 0; // share of outgoing datagrams sent twice
    double junk = 0;      // share of outgoing datagrams with junk bytes (never 0x02) in front
    double split = 0;     // share of outgoing datagrams sent as two datagrams
    Millis delayMin = 0;  // every outgoing datagram waits this long (a random time in
    Millis delayMax = 0;  // delayMin..delayMax)
    Millis splitGap = 20; // between the two halves of a split datagram
    bool silent = false;  // the terminals take no request (see Terminal::SetSilent)
};

// xoshiro256** seeded through splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed);
    std::uint64_t Next();
    // true with probability `share`; consumes no number when share <= 0 or >= 1
    bool Chance(double share);
    // uniform in lo..hi (inclusive)
    std::uint64_t Between(std::uint64_t lo, std::uint64_t hi);

private:
    std::uint64_t s_[4];
};

struct Scheduled {
    Millis due = 0;
    Outgoing datagram;
};

// Applies drop-out, duplicate, delay, junk and split to one outgoing datagram; the
// results (zero, one or more datagrams with their send times) are appended to
// `scheduled`, and a "fault" note for every fault that struck to `notes`.
void ApplyOutgoingFaults(const FaultSettings &faults, Random &random, const Outgoing &datagram, Millis now,
                         std::vector<Scheduled> &scheduled, std::vector<Note> &notes);

} // namespace velqsim
