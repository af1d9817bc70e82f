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
    SimProcess(const std::string &sim, const std::string &nameSpace, const std::vector<std::string> &args);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    void Command(const std::string &line);
    // Reads output until a line that starts with `prefix` is there (or the time is up),
    // calling `pump` in between (the library's event loop); the line, or empty. Each line
    // is found once: the next wait for the same prefix finds the next such line.
    std::string WaitLine(const std::string &prefix, int timeoutMs, const std::function<void()> &pump);
    // All lines so far.
    const std::vector<std::string> &Lines() const { return lines_; }
    // Sends quit and waits for the end; the exit status, or -1.
    int Quit();

private:
    void ReadAvailable();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::vector<bool> used_; // lines that WaitLine has returned
};

} // namespace velqsim::test
