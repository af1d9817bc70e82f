// Test support: byte strings written as hex, a fake network on both sides of the
// platform seam, and a recorder behind the six host callbacks.
#pragma once

#include "interfejs.h"
#include "obiekt_nasluchujacy.h"
#include "platforma/platforma.h"
#include "velquard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testy {

// "02 81 38 03" -> the four bytes; text in quotes is taken as it stands: "02 81 'AB' 03".
std::string Hex(std::string_view zapis);
std::string ToHex(std::string_view bajty);

struct Sent {
    std::string address;
    std::string bytes;
    bool operator==(const Sent &) const = default;
};
void PrintTo(const Sent &s, std::ostream *os);

class FakeEndpoint : public velquard::platforma::Endpoint {
public:
    void send(std::string_view address, std::string_view bytes) override
    {
        sent.push_back({std::string(address), std::string(bytes)});
    }
    std::vector<Sent> sent;
};

// One callback call as the host saw it.
struct Event {
    std::string callback; // barcode, status, memory, display, key, error
    std::string address;
    std::string text;
    int a = -1; // source, status digit, cursor, key, kind
    int b = -1; // flags, source, code
    bool operator==(const Event &) const = default;
};
void PrintTo(const Event &e, std::ostream *os);

Event Barcode(std::string address, std::string code, int source);
Event Status(std::string address, int digit, int flags, std::string firmware);
Event Memory(std::string address, std::string text);
Event Display(std::string address, std::string text, int cursor);
Event Key(std::string address, int key, int source);
Event Error(std::string address, int kind, int code, std::string text);
Event Acknowledged(std::string address, int kind);

// The recorder behind the callbacks; `inside` runs inside each callback (nesting tests).
struct Recorder {
    static std::vector<Event> events;
    static std::function<void(const Event &)> inside;
    static void Clear()
    {
        events.clear();
        inside = nullptr;
    }
};
velquard::Wywolania RecordingCallbacks();
// The optional acknowledgement callback, recording "ack" events (not in RecordingCallbacks).
void VELQUARD_CALL RecordAcknowledged(const char *address, uint8_t kind);

// A platform with no operating system: the test injects datagrams and ticks, which
// process() hands to the service; sends are recorded.
class FakePlatform : public velquard::platforma::Platform {
public:
    explicit FakePlatform(velquard::platforma::EventSink &sink);
    ~FakePlatform() override;
    static FakePlatform *latest;
    static bool failOpen;

    void Inject(std::string source, std::string bytes) { queue.push_back({std::move(source), std::move(bytes)}); }
    void InjectTick() { queue.push_back({"", ""}); }

    int process(int timeout_ms) override;
    int descriptor() const override { return closed ? -1 : 42; }
    void close() override { closed = true; }
    void send(std::string_view address, std::string_view bytes) override
    {
        sent.push_back({std::string(address), std::string(bytes)});
    }

    velquard::platforma::EventSink &sink;
    std::deque<Sent> queue; // an empty address marks a tick
    std::vector<Sent> sent;
    bool closed = false;
};

// Installs the fake platform for starts made by the test; stops the library after.
class WithFakePlatform : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    uint8_t Start(bool english = false);
};

} // namespace testy
