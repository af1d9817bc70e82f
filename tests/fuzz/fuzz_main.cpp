// The libFuzzer entry point (libFuzzer brings main).
#include "world.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// The library waits 1 ms before each busy report (error 10), which the fuzzer meets
// often; the wait is not what is fuzzed, so this binary's sleeps return at once.
extern "C" int nanosleep(const struct timespec *, struct timespec *) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::RunInput(std::span<const std::uint8_t>(data, size));
    return 0;
}
