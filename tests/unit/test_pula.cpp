// The channels' storage: places carved from growing blocks, given back and reused, a
// failed construction that leaves nothing behind, and the large-table allocator.
#include "platforma/platforma.h"
#include "pula.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velquard::DuzaPamiec;
using velquard::Pula;

// About the size of a channel, with a heap string of its own (the sanitizer build
// finds one that is never destroyed).
struct Obiekt {
    explicit Obiekt(int n, bool rzuc = false) : numer(n), tekst(40, static_cast<char>('a' + n % 26))
    {
        if (rzuc)
            throw std::runtime_error("construction failed");
    }
    int numer;
    std::string tekst;
    char reszta[600] = {};
};

bool WyrownanyDo(const void *p, std::uintptr_t granica) { return reinterpret_cast<std::uintptr_t>(p) % granica == 0; }

TEST(Pula, ObjectsOverManyBlocksKeepTheirContentsAndEachItsOwnLines)
{
    Pula<Obiekt> pula;
    std::vector<Pula<Obiekt>::Wskaznik> obiekty;
    std::set<const Obiekt *> adresy;
    // Some 20 MB: every block size up to the largest, several of the largest.
    for (int i = 0; i < 30'000; ++i) {
        obiekty.push_back(pula.Utworz(i));
        adresy.insert(obiekty.back().get());
        ASSERT_TRUE(WyrownanyDo(obiekty.back().get(), 64)) << i;
    }
    EXPECT_EQ(adresy.size(), obiekty.size());
    for (int i = 0; i < 30'000; ++i) {
        ASSERT_EQ(obiekty[static_cast<std::size_t>(i)]->numer, i);
        ASSERT_EQ(obiekty[static_cast<std::size_t>(i)]->tekst, std::string(40, static_cast<char>('a' + i % 26)));
    }
}

TEST(Pula, AConstructionThatThrowsGivesItsPlaceBack)
{
    Pula<Obiekt> pula;
    auto a = pula.Utworz(1);
    EXPECT_THROW(pula.Utworz(2, true), std::runtime_error);
    auto b = pula.Utworz(3);
    EXPECT_EQ(reinterpret_cast<const char *>(b.get()) - reinterpret_cast<const char *>(a.get()),
              static_cast<std::ptrdiff_t>((sizeof(Obiekt) + 63) / 64 * 64))
        << "the failed object's place is the next one's";
}

// Two objects, the first of them freed again.
class ZwolnionyObiekt : public ::testing::Test {
protected:
    const Obiekt *Zwolnij()
    {
        const Obiekt *miejsce = pierwszy.get();
        pierwszy.reset();
        return miejsce;
    }
    Pula<Obiekt> pula;
    Pula<Obiekt>::Wskaznik pierwszy = pula.Utworz(1);
    Pula<Obiekt>::Wskaznik drugi = pula.Utworz(2);
    const Obiekt *zwolniony = Zwolnij();
};
using ZwolnionyObiektDeathTest = ZwolnionyObiekt;

TEST_F(ZwolnionyObiekt, ItsPlaceIsUsedAgainBeforeANewOne)
{
    auto trzeci = pula.Utworz(3);
    EXPECT_EQ(trzeci.get(), zwolniony);
    EXPECT_EQ(trzeci->numer, 3);
    EXPECT_EQ(drugi->numer, 2);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(ZwolnionyObiektDeathTest, AReadOfItIsCaughtByTheSanitizer)
{
    EXPECT_DEATH(
        {
            volatile char c = zwolniony->reszta[100];
            (void)c;
        },
        "use-after-poison");
    EXPECT_EQ(drugi->reszta[100], 0) << "a live neighbour stays readable";
}
#endif

TEST(DuzaPamiec, ATableBeyondALargeBlockGrowsAndKeepsItsEntries)
{
    std::vector<std::uint64_t, DuzaPamiec<std::uint64_t>> tablica;
    const std::size_t ile = 3 * velquard::platforma::LargeBlock / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < ile; ++i)
        tablica.push_back(i * 7);
    EXPECT_TRUE(WyrownanyDo(tablica.data(), velquard::platforma::LargeBlock));
    for (std::size_t i = 0; i < ile; i += 4099)
        ASSERT_EQ(tablica[i], i * 7);
    EXPECT_EQ(tablica.back(), (ile - 1) * 7);
}

} // namespace
