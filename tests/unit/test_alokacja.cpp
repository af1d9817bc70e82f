// A command whose frame cannot be built (the allocator refuses) must leave the channel
// as it found it: not busy, nothing waiting, the slot's counter where it was.  Its own
// executable, because it replaces the global operator new with one that a test can arm.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

bool refuse = false; // armed: every allocation throws std::bad_alloc

void *Allocate(std::size_t size)
{
    if (refuse)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Refuses while it lives.
struct Refusing {
    Refusing() { refuse = true; }
    ~Refusing() { refuse = false; }
    Refusing(const Refusing &) = delete;
    Refusing &operator=(const Refusing &) = delete;
};

} // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

using namespace testy;
using velquard::TypObiektNasluchujacy;

namespace {

const std::string T = "198.18.0.10";
// Long enough that no string keeps it inside itself: building its frame allocates.
const std::string LongText(300, 'x');

class FailingAllocator : public ::testing::Test {
protected:
    void SetUp() override { Recorder::Clear(); }
    void TearDown() override { Recorder::Clear(); }

    FakeEndpoint endpoint;
    TypObiektNasluchujacy service{endpoint, RecordingCallbacks()};
};

} // namespace

TEST_F(FailingAllocator, CommandWhoseFrameCannotBeBuiltLeavesTheChannelFree)
{
    auto &channel = service.DajKanal(T); // the channel exists before memory runs out
    struct Case {
        const char *what;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"display text", [&] { channel.WpiszTekstNaWyswietlacz(LongText, 0); }},
        {"fixed text", [&] { channel.WpiszTekstStaly(1, LongText); }},
        {"memory write", [&] { channel.WpiszTekstDoPamieci(3, LongText); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        endpoint.sent.clear();
        {
            const Refusing refusing;
            EXPECT_THROW(c.command(), std::bad_alloc);
        }
        EXPECT_FALSE(channel.Zajety()) << "busy for good: no slot waits, no tick would free it";
        EXPECT_TRUE(endpoint.sent.empty());

        // The next command goes out, numbered as the first of its slot would have been.
        c.command();
        ASSERT_EQ(endpoint.sent.size(), 1u);
        EXPECT_EQ(static_cast<unsigned char>(endpoint.sent[0].bytes[1]), 0x81) << "the counter did not move";
        EXPECT_TRUE(Recorder::events.empty()) << "no busy refusal (error 10)";
        service.OdebranoDane(T, Hex("02 81 06 03"));
        EXPECT_FALSE(channel.Zajety());
    }
}

TEST_F(FailingAllocator, ServiceEntryPointLeavesTheChannelFreeToo)
{
    // The export around it catches the exception and drops the command.
    service.OdczytajStatus(T);
    service.OdebranoDane(T, Hex("02 81 38 '0' 80 0D 03"));
    Recorder::Clear();
    endpoint.sent.clear();
    {
        const Refusing refusing;
        EXPECT_THROW(service.WpiszTekstNaWyswietlacz(T, LongText, 0), std::bad_alloc);
    }
    service.WpiszTekstNaWyswietlacz(T, "next", 0);
    EXPECT_TRUE(Recorder::events.empty());
    ASSERT_EQ(endpoint.sent.size(), 1u);
    EXPECT_EQ(ToHex(endpoint.sent[0].bytes), ToHex(Hex("02 81 34 'next' 0A 0A 80 03")));
}
