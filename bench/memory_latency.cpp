// What one random read of memory costs on this machine: a chain of dependent reads,
// each at a random line of a region, so that no read can start before the one before
// it ends.  Regions of 4 to 256 MiB, with huge pages asked for and refused.  It puts a
// number on what a host with state per terminal pays beside a stateless echo once that
// state is larger than the processor's caches.
//
//   velq_memory_latency [--cpu=N] [--reads=N]
#include "common.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr std::size_t Line = 64;
constexpr std::size_t HugePage = std::size_t{2} << 20;

// One region, aligned to a huge page so that the hint can take effect on all of it.
class Region {
public:
    Region(std::size_t bytes, bool huge) : bytes_(bytes)
    {
        mapped_ = ::mmap(nullptr, bytes + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped_ == MAP_FAILED) {
            std::perror("velq_memory_latency: mmap");
            std::exit(1);
        }
        const auto start = reinterpret_cast<std::uintptr_t>(mapped_);
        data_ = reinterpret_cast<char *>((start + HugePage - 1) / HugePage * HugePage);
        (void)::madvise(data_, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        std::memset(data_, 1, bytes);
    }
    ~Region() { ::munmap(mapped_, bytes_ + HugePage); }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    char *data() const { return data_; }

private:
    std::size_t bytes_;
    void *mapped_;
    char *data_;
};

// Nanoseconds per read along one random cycle through every line of the region.
double NanosecondsPerRead(std::size_t bytes, bool huge, long reads)
{
    Region region(bytes, huge);
    const std::size_t lines = bytes / Line;
    std::vector<std::uint32_t> order(lines);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    for (std::size_t i = 0; i < lines; ++i) {
        const std::uint64_t next = std::uint64_t{order[(i + 1) % lines]} * Line;
        std::memcpy(region.data() + std::size_t{order[i]} * Line, &next, sizeof next);
    }
    std::uint64_t at = std::uint64_t{order[0]} * Line;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < reads; ++i)
        std::memcpy(&at, region.data() + at, sizeof at);
    const auto end = std::chrono::steady_clock::now();
    // The chain's end is printed nowhere, but it must not be optimised away.
    volatile std::uint64_t sink = at;
    (void)sink;
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(reads);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options o(argc, argv);
    bench::PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    const long reads = static_cast<long>(o.Number("reads", 2'000'000));
    std::printf("| region | huge pages | ns per read |\n|---:|---|---:|\n");
    for (const bool huge : {true, false})
        for (const std::size_t mib : {4, 16, 64, 256})
            std::printf("| %zu MiB | %s | %.1f |\n", mib, huge ? "asked for" : "refused",
                        NanosecondsPerRead(mib << 20, huge, reads));
    return 0;
}
