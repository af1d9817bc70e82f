// The request benchmark's loop, the same for the library and for the anchor: the host
// sends one request to each of N terminals in turn, keeps at most one outstanding per
// terminal and C in all, and counts the requests the terminals acknowledge.  The
// measurement starts once every terminal has answered once and the warm-up has passed.
#pragma once

#include "common.h"

#include <cstdint>
#include <vector>

namespace bench {

struct RequestSettings {
    std::uint32_t terminals = 10000;
    std::uint32_t inflight = 64;
    double warmup = 1;
    double duration = 3;
    double limit = 120;
    std::int64_t timeout = 3'500'000'000; // ns: a request given up on (the library reports its own)
    static RequestSettings From(const Options &o);
};

class RequestLoop {
public:
    explicit RequestLoop(const RequestSettings &s);
    virtual ~RequestLoop() = default;
    // Runs until measured (or the limit), prints the figures; 0 when it measured.
    int Run(const char *mode);

protected:
    virtual void Send(std::uint32_t terminal) = 0;
    // Waits for what comes back and calls Answered/Failed for it.
    virtual void Wait() = 0;
    void Answered(std::uint32_t terminal);
    void Failed(std::uint32_t terminal);
    const RequestSettings &Settings() const { return s_; }

private:
    void Release(std::uint32_t terminal);

    RequestSettings s_;
    std::vector<std::int64_t> sentAt_; // 0: nothing outstanding
    std::vector<bool> heard_;
    std::uint32_t heardCount_ = 0;
    std::uint32_t cursor_ = 0;
    std::uint32_t inflight_ = 0;
    bool measuring_ = false;
    std::uint64_t sent_ = 0, answered_ = 0, failed_ = 0, measured_ = 0;
    std::vector<std::uint32_t> rtt_;
};

} // namespace bench
