// velqserve and other programs as children of a test: what the end-to-end tests share.
#pragma once

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velqserve::test {

// Runs a program to its end; its exit status, its standard error in `err` and its
// standard output in `out`.
inline int RunProgram(std::vector<std::string> args, std::string *err = nullptr, std::string *out = nullptr)
{
    char errPath[] = "/tmp/velqserve-test-err.XXXXXX";
    char outPath[] = "/tmp/velqserve-test-out.XXXXXX";
    const int errFd = ::mkstemp(errPath);
    const int outFd = ::mkstemp(outPath);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errFd, 2);
        ::dup2(outFd, 1);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto slurp = [](const char *path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    if (err)
        *err = slurp(errPath);
    if (out)
        *out = slurp(outPath);
    ::close(errFd);
    ::close(outFd);
    ::unlink(errPath);
    ::unlink(outPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Debian's libfaketime, preloaded: the real program at a chosen time.
inline const char *kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// A launcher (ServerProcess's) that starts the clock at `utc` ("YYYY-MM-DD HH:MM:SS")
// and lets it run on; monotonic time stays real.  A sanitized program wants its runtime
// first among the libraries: preloaded faketime comes before it, which
// AddressSanitizer would otherwise refuse.
inline std::vector<std::string> FakeTimeLauncher(const std::string &utc)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    return {"env",
            std::string("LD_PRELOAD=") + kFakeTimeLibrary,
            "FAKETIME=@" + utc,
            "FAKETIME_DONT_FAKE_MONOTONIC=1",
            "TZ=UTC",
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

// velqserve run as a child, its log in a file.
class ServerProcess {
public:
    // `launcher`: a program that runs velqserve (faketime ...), empty: none.
    ServerProcess(const std::string &velqserve, const std::vector<std::string> &args, std::filesystem::path log,
                  const std::vector<std::string> &launcher = {})
        : log_(std::move(log))
    {
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fd, 2);
            std::vector<std::string> all = launcher;
            all.push_back(velqserve);
            all.push_back("run");
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fd);
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    std::string Log() const
    {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::size_t Count(const std::string &text) const
    {
        const std::string log = Log();
        std::size_t n = 0;
        for (std::size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size())
            ++n;
        return n;
    }
    // Waits until `text` stands in the log `times` times (or the server has ended).
    bool WaitLog(const std::string &text, int timeoutMs = 5000, std::size_t times = 1)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (Count(text) >= times)
                return true;
            if (Exited())
                return Count(text) >= times;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Whether the server has ended (its exit status then in ExitCode).
    bool Exited()
    {
        if (pid_ <= 0)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        return false;
    }
    int ExitCode() const { return exit_; }
    pid_t Pid() const { return pid_; }
    int Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
        return exit_;
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int exit_ = -1;
};

} // namespace velqserve::test
