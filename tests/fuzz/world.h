// The fuzz target's world: a fake platform that hands queued datagrams and ticks to
// the service (checking each), and what the target knows of the library's state.
#pragma once

#include "steps.h"

#include "model.h"

#include "platforma/platforma.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

[[noreturn]] void Fail(const char *what, const char *file, int line);
#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::Fail(#condition, __FILE__, __LINE__);                                                              \
    } while (0)

struct Sent {
    std::string address;
    std::string bytes;
};

class FakePlatform final : public velquard::platforma::Platform {
public:
    FakePlatform(velquard::platforma::EventSink &sink, int generation) : sink_(sink), generation_(generation) {}

    void Queue(std::string source, std::string bytes)
    {
        queue_.push_back({false, std::move(source), std::move(bytes)});
    }
    void QueueTick() { queue_.push_back({true, {}, {}}); }
    int Generation() const { return generation_; }

    int process(int timeoutMs) override;
    int descriptor() const override { return closed_ ? -1 : 100 + generation_; }
    void close() override { closed_ = true; }
    void send(std::string_view address, std::string_view bytes) override;

    std::vector<Sent> sent;

private:
    struct Item {
        bool tick;
        std::string source;
        std::string bytes;
    };
    void HandleTick();
    void HandleDatagram(const std::string &source, const std::string &bytes);

    velquard::platforma::EventSink &sink_;
    int generation_;
    std::deque<Item> queue_;
    bool closed_ = false;
};

// What is running on the stack: a command, or a datagram or tick of a platform.
struct Context {
    enum Kind { Command, Datagram, Tick } kind;
    int generation;       // of the service it belongs to; -1: no service
    std::string address;  // Command: the address as the library reads it
    std::uint8_t command; // Command: export index 0..14
};

struct HostReport {
    char what; // B S M D K E
    std::string address;
    int kind;
    int code;
};

struct World {
    std::vector<Context> stack;
    FakePlatform *current = nullptr; // the running service's platform
    FakePlatform *created = nullptr; // the last one the factory made
    int generation = 0;              // the running service's; 0: none
    int nextGeneration = 1;
    bool english = false;
    bool failOpen = false;
    std::vector<std::pair<std::uint8_t, std::shared_ptr<Step>>> pending; // Inside steps
    std::set<std::string> knownAddresses;                                // every address a channel may have
    std::vector<HostReport> reports;
    int actionsRun = 0;
    int callbacks = 0;
    int stepsRun = 0;
    // The model of the channel follows the running service from its start until the
    // first step that runs inside a callback; meanwhile every datagram, tick and command
    // must do exactly what it predicts.
    faults::LibraryModel model;
    bool modelFollows = false;
    faults::Actions actual;
    long modelChecks = 0;
};

extern World world;

// One fuzz input, decoded and run on a fresh library state; stops the library at the end.
void RunInput(std::span<const std::uint8_t> data);

} // namespace fuzz
