// Storage for the channels and their index.  A hundred thousand channels, each from
// its own heap allocation, lie on some twenty thousand pages, and under load every
// datagram reaches a different one: a page-table walk each time.  Carved from a few
// large blocks instead (platforma::allocateLarge), they lie on some forty huge pages.
// The first blocks are small and double up to LargeBlock, so that a host with a few
// terminals keeps a small footprint.
#pragma once

#include "pamiec.h"
#include "platforma/platforma.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Under AddressSanitizer the places that hold no object are poisoned, so that a read of
// a freed channel is caught as it would be on the heap.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELQUARD_ZATRUJ(adres, ile) ASAN_POISON_MEMORY_REGION((adres), (ile))
#define VELQUARD_ODTRUJ(adres, ile) ASAN_UNPOISON_MEMORY_REGION((adres), (ile))
#else
#define VELQUARD_ZATRUJ(adres, ile) ((void)(adres), (void)(ile))
#define VELQUARD_ODTRUJ(adres, ile) ((void)(adres), (void)(ile))
#endif

namespace velquard {

template <class T> class Pula {
public:
    // Destroys the object and gives its place back to the pool.
    struct Usuwacz {
        Pula *pula = nullptr;
        void operator()(T *obiekt) const noexcept { pula->Usun(obiekt); }
    };
    using Wskaznik = std::unique_ptr<T, Usuwacz>;

    Pula() = default;
    Pula(const Pula &) = delete;
    Pula &operator=(const Pula &) = delete;
    // Every object must be gone by now (the owner declares the pool before them).
    ~Pula()
    {
        for (const Blok &blok : bloki_) {
            VELQUARD_ODTRUJ(blok.poczatek, blok.rozmiar);
            platforma::releaseLarge(blok.poczatek, blok.rozmiar);
        }
    }

    template <class... Argumenty> Wskaznik Utworz(Argumenty &&...argumenty)
    {
        void *miejsce = Miejsce();
        try {
            T *obiekt = std::construct_at(static_cast<T *>(miejsce), std::forward<Argumenty>(argumenty)...);
            return Wskaznik(obiekt, Usuwacz{this});
        } catch (...) {
            Oddaj(miejsce);
            throw;
        }
    }

private:
    // Each object on its own cache lines: the fields read first share one line.
    static constexpr std::size_t RozmiarMiejsca = (sizeof(T) + pamiec::Linia - 1) / pamiec::Linia * pamiec::Linia;
    static_assert(alignof(T) <= pamiec::Linia);
    static constexpr std::size_t PierwszyBlok = 64 * 1024;

    struct Blok {
        void *poczatek;
        std::size_t rozmiar;
    };
    // A free place keeps the link to the next one in itself: freeing allocates nothing.
    struct Wolne {
        Wolne *nastepne;
    };

    void *Miejsce()
    {
        void *miejsce;
        if (wolne_) {
            Wolne *wolne = wolne_;
            wolne_ = wolne->nastepne;
            std::destroy_at(wolne);
            miejsce = wolne;
        } else {
            if (zostalo_ < RozmiarMiejsca)
                NowyBlok();
            miejsce = nastepne_;
            nastepne_ += RozmiarMiejsca;
            zostalo_ -= RozmiarMiejsca;
        }
        VELQUARD_ODTRUJ(miejsce, sizeof(T));
        return miejsce;
    }

    void NowyBlok()
    {
        const std::size_t rozmiar =
            bloki_.empty() ? PierwszyBlok : std::min(bloki_.back().rozmiar * 2, platforma::LargeBlock);
        bloki_.reserve(bloki_.size() + 1); // before the block, so that no block is lost
        void *poczatek = platforma::allocateLarge(rozmiar);
        if (!poczatek)
            throw std::bad_alloc();
        bloki_.push_back({poczatek, rozmiar});
        VELQUARD_ZATRUJ(poczatek, rozmiar);
        nastepne_ = static_cast<std::byte *>(poczatek);
        zostalo_ = rozmiar;
    }

    void Oddaj(void *miejsce) noexcept
    {
        VELQUARD_ZATRUJ(miejsce, RozmiarMiejsca);
        VELQUARD_ODTRUJ(miejsce, sizeof(Wolne));
        wolne_ = std::construct_at(static_cast<Wolne *>(miejsce), Wolne{wolne_});
    }

    void Usun(T *obiekt) noexcept
    {
        std::destroy_at(obiekt);
        Oddaj(obiekt);
    }

    std::vector<Blok> bloki_;
    std::byte *nastepne_ = nullptr; // the first unused place of the last block
    std::size_t zostalo_ = 0;       // bytes left behind it
    Wolne *wolne_ = nullptr;
};

// An allocator for a large table (the channel index) with the same memory.
template <class T> struct DuzaPamiec {
    using value_type = T;
    DuzaPamiec() = default;
    template <class U> DuzaPamiec(const DuzaPamiec<U> &) noexcept {}

    T *allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        void *pamiec = platforma::allocateLarge(n * sizeof(T));
        if (!pamiec)
            throw std::bad_alloc();
        return static_cast<T *>(pamiec);
    }
    void deallocate(T *pamiec, std::size_t n) noexcept { platforma::releaseLarge(pamiec, n * sizeof(T)); }

    template <class U> bool operator==(const DuzaPamiec<U> &) const noexcept { return true; }
};

} // namespace velquard

#undef VELQUARD_ZATRUJ
#undef VELQUARD_ODTRUJ
