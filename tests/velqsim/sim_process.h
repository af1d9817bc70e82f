// velqsim as a child process in the terminals' namespace, driven through its headless
// commands and read through its output lines.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velqsim::test {

class SimProcess {
public:
    // Runs `ip netns exec NAMESPACE SIM ARGS...` (or SIM directly when the namespace is empty).
    SimProcess(const std::string &sim, const std::string &name_space, const std::vector<std::string> &args);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    void command(const std::string &line);
    // Reads output until a line that starts with `prefix` is there (or the time is up),
    // calling `pump` in between (the library's event loop); the line, or empty. Each line
    // is found once: the next wait for the same prefix finds the next such line.
    std::string wait_line(const std::string &prefix, int timeout_ms, const std::function<void()> &pump);
    // All lines so far.
    const std::vector<std::string> &lines() const { return lines_; }
    // Sends quit and waits for the end; the exit status, or -1.
    int quit();

private:
    void read_available();

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::vector<bool> used_; // lines that wait_line has returned
};

} // namespace velqsim::test
