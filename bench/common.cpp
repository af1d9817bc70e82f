/*
 * Converts between terminal numbers, addresses and frame bytes, measures time, memory and CPU use,
 * and handles the options and result lines of the benchmark programs. Signal handlers reach
 * ordinary code through two process-wide atomics: they only set a flag or raise a counter, which a
 * running loop notices through StopRequested and Window::Poll. StopOnSignals must run, and a
 * Window must exist, before the matching signals arrive, because their default action ends the
 * process.
 */
#include "common.h"

#include <arpa/inet.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench {

namespace {

constexpr std::uint32_t kTerminalBase = (198u << 24) | (18u << 16); // 198.18.0.0
std::atomic<bool> stopRequested{false};
std::atomic<int> marksReceived{0};

void OnSignal(int) { stopRequested = true; }
void OnMark(int) { ++marksReceived; }

} // namespace

in_addr TerminalAddress(std::uint32_t index)
{
    const std::uint32_t host = kTerminalBase + (index / 254) * 256 + index % 254 + 1;
    in_addr address{};
    address.s_addr = htonl(host);
    return address;
}

std::int64_t TerminalIndex(in_addr address)
{
    const std::uint32_t host = ntohl(address.s_addr);
    if (host < kTerminalBase)
        return -1;
    const std::uint32_t offset = host - kTerminalBase;
    const std::uint32_t low = offset % 256;
    if (low == 0 || low == 255 || offset / 256 >= 512)
        return -1;
    return static_cast<std::int64_t>(offset / 256) * 254 + (low - 1);
}

std::string AddressText(in_addr address)
{
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string BarcodeFrame(std::uint8_t sequence, std::uint64_t code)
{
    // Thirteen digits, as an EAN-13 code has.
    char digits[32];
    // The modulo caps the code at thirteen digits and the format pads short ones, 42 becoming
    // 0000000000042, so a frame is always 18 bytes.
    std::snprintf(digits, sizeof digits, "%013llu", static_cast<unsigned long long>(code % 10000000000000ull));
    std::string frame;
    frame.reserve(18);
    frame.push_back(0x02);
    frame.push_back(static_cast<char>(sequence));
    frame.push_back(0x31);
    frame.append(digits);
    frame.push_back(0x0D);
    frame.push_back(0x03);
    return frame;
}

int AcknowledgementSequence(std::string_view bytes)
{
    if (bytes.size() != 4 || bytes[0] != 0x02 || bytes[2] != 0x06 || bytes[3] != 0x03)
        return -1;
    // Where char is signed, 0xFF would read as -1 and look like a rejection; the cast keeps the
    // result in 0..255.
    return static_cast<std::uint8_t>(bytes[1]);
}

bool IsFrame(std::string_view bytes) { return bytes.size() >= 4 && bytes.front() == 0x02 && bytes.back() == 0x03; }

std::int64_t NowNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double Percentile(std::vector<std::uint32_t> &samples, double p)
{
    if (samples.empty())
        return 0;
    // Five samples at p = 50 give ceil(2.5) = 3, hence index 2, the middle one. At p = 0 the rank
    // is 0 and the clamp lifts it to 1.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    const std::size_t index = std::clamp<std::size_t>(rank, 1, samples.size()) - 1;
    // Puts only the wanted element in its sorted place; the others are merely partitioned around
    // it, so the caller's order is lost.
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

std::uint64_t ResidentBytes()
{
    // statm counts in pages, hence the multiplication below. A failed open or parse yields 0.
    unsigned long long size = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void PinToCpu(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

void StopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested; }

Window::Window()
{
    // The zeroed flags leave out SA_RESTART, so a mark also interrupts a blocking read and the
    // loop reaches Poll promptly.
    struct sigaction action {};
    action.sa_handler = OnMark;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
}

void Window::Poll(std::uint64_t events)
{
    // Two marks may arrive between calls; both slots then get the same event count. Further marks
    // are ignored. The counter is never reset, so a later Window would also see earlier marks.
    while (marks_ < 2 && marks_ < marksReceived) {
        cpu_[marks_] = ProcessCpuSeconds();
        events_[marks_] = events;
        ++marks_;
    }
}

double Window::CpuSecondsPerEvent() const
{
    const auto events = events_[1] - events_[0];
    return Complete() && events > 0 ? (cpu_[1] - cpu_[0]) / static_cast<double>(events) : 0;
}

void Window::AddTo(Figures &f) const
{
    // An incomplete window adds no keys at all, rather than zeros.
    if (Complete()) {
        f.Add("window_events", static_cast<double>(events_[1] - events_[0]));
        f.Add("window_cpu_s", cpu_[1] - cpu_[0]);
        f.Add("cpu_us_per_event", CpuSecondsPerEvent() * 1e6);
    }
}

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void SignalMark(int pid)
{
    // kill takes 0 as the caller's process group and negative values as groups or all processes.
    if (pid > 0)
        ::kill(pid, SIGUSR1);
}

Options::Options(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, 2) != "--") {
            mode_ = std::string(argument);
            continue;
        }
        const std::string_view option = argument.substr(2);
        const auto equals = option.find('=');
        // Without '=', equals is npos and substr takes the whole option.
        const std::string_view name = option.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? "1" : option.substr(equals + 1);
        values_.insert_or_assign(std::string(name), std::string(value));
    }
}

std::string Options::Text(const std::string &name, const std::string &fallback) const
{
    const auto found = values_.find(name);
    return found == values_.end() ? fallback : found->second;
}

double Options::Number(const std::string &name, double fallback) const
{
    const auto found = values_.find(name);
    // The fallback serves only an absent option; text that is no number gives 0.
    return found == values_.end() ? fallback : std::strtod(found->second.c_str(), nullptr);
}

Figures &Figures::Add(const std::string &key, double value)
{
    char text[64];
    // Keeps six significant digits: 1234567 prints as 1.23457e+06.
    std::snprintf(text, sizeof text, "%.6g", value);
    return Add(key, std::string(text));
}

Figures &Figures::Add(const std::string &key, const std::string &value)
{
    if (!line_.empty())
        line_ += ' ';
    line_.append(key);
    line_.push_back('=');
    line_.append(value);
    return *this;
}

void Figures::Print() const
{
    std::printf("%s\n", line_.c_str());
    std::fflush(stdout);
}

} // namespace bench
