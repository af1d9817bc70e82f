// A progress bar on standard error, drawn only when standard error is a terminal and
// the work takes longer than half a second; cleared when done.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace velq {

class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    // At most ten redraws a second however often it is called.
    void Update(std::size_t done, const std::string &note = {});
    void Clear();

private:
    std::string label_;
    std::size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace velq
