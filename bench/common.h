// What the benchmark programs share: the terminal addresses of the test network, the
// frames they exchange, a monotonic clock, percentiles, command-line options and the
// figures they print (one line of key=value pairs that scripts/bench reads).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline constexpr std::uint16_t Port = 1001;
inline constexpr const char *PcAddress = "192.0.2.1";

// Terminal number i (0-based) <-> an address of 198.18.0.0/15.  The last byte runs
// 1..254, so no terminal sits on an address ending in .0 or .255.
inline constexpr std::uint32_t MaxTerminals = 512 * 254;
in_addr TerminalAddress(std::uint32_t index);
// The terminal number of an address, or -1 when it is none of them.
std::int64_t TerminalIndex(in_addr address);
std::string AddressText(in_addr address);

// 02 s 31 code 0D 03: the barcode event of a terminal.
std::string BarcodeFrame(std::uint8_t sequence, std::uint64_t code);
// 02 s 06 03 with the given sequence byte, or -1 when the bytes are no acknowledgement.
int AcknowledgementSequence(std::string_view bytes);
// Whether the bytes are one frame 02 s X ... 03 of at least four bytes.
bool IsFrame(std::string_view bytes);

std::int64_t NowNanoseconds(); // CLOCK_MONOTONIC

// The p-th percentile (0..100) of the samples, nearest rank; sorts them.
double Percentile(std::vector<std::uint32_t> &samples, double p);

// Resident set size of this process in bytes (/proc/self/statm).
std::uint64_t ResidentBytes();

// Pins the calling process to one CPU when cpu >= 0.
void PinToCpu(int cpu);

// Stops the calling loop on SIGINT and SIGTERM (no SA_RESTART: blocking calls return).
void StopOnSignals();
bool StopRequested();

// The measured window of a host, marked by the load generator with SIGUSR1 at its start
// and at its end: the host's processor time and event count between the two marks.
class Window {
public:
    Window(); // installs the SIGUSR1 handler
    // Call often with the events so far; notes them at each new mark.
    void Poll(std::uint64_t events);
    bool Complete() const { return marks_ >= 2; }
    double CpuSecondsPerEvent() const;
    void AddTo(class Figures &f) const;

private:
    int marks_ = 0;
    double cpu_[2] = {0, 0};
    std::uint64_t events_[2] = {0, 0};
};
double ProcessCpuSeconds(); // user and system time of this process
void SignalMark(int pid);   // SIGUSR1 to pid, when pid > 0

// --name=value options; a bare --name counts as "1".
class Options {
public:
    Options(int argc, char **argv);
    std::string Text(const std::string &name, const std::string &fallback) const;
    double Number(const std::string &name, double fallback) const;
    const std::string &Mode() const { return mode_; }

private:
    std::string mode_; // the first argument that is not an option
    std::map<std::string, std::string> values_;
};

// Prints "key=value ..." on one line to stdout and flushes.
class Figures {
public:
    Figures &Add(const std::string &key, double value);
    Figures &Add(const std::string &key, const std::string &value);
    void Print() const;

private:
    std::string line_;
};

} // namespace bench
