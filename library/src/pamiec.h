// A hint to the processor: start loading this memory into the cache.  Changes no
// result; compilers without the builtin get nothing.
#pragma once

#include <cstddef>

namespace velquard::pamiec {

inline constexpr std::size_t Linia = 64; // bytes of a cache line

inline void Pobierz(const void *adres)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(adres);
#else
    (void)adres;
#endif
}

} // namespace velquard::pamiec
