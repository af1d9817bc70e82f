/*
 * Runs the simulator as a child process with one pipe to its input and one from its output.
 * Command writes lines to the first; WaitLine and Quit drain the second through ReadAvailable,
 * which cuts the bytes into lines. Matched lines stay stored and are only flagged as used, so
 * waits may come in another order than the output.
 */
#include "sim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velqsim::test {

SimProcess::SimProcess(const std::string &sim, const std::string &nameSpace, const std::vector<std::string> &args)
{
    // Close-on-exec drops the child's original pipe ends at exec; the copies dup2 makes on 0 and 1
    // lack that flag and stay open.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argvText;
    if (!nameSpace.empty())
        argvText = {"ip", "netns", "exec", nameSpace};
    argvText.push_back(sim);
    argvText.insert(argvText.end(), args.begin(), args.end());
    // These pointers go into the strings of argvText, which must not change from here until
    // execvp.
    std::vector<char *> argv;
    for (auto &a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    ::fcntl(fromChild_, F_SETFL, O_NONBLOCK);
}

SimProcess::~SimProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0)
        ::close(toChild_);
    if (fromChild_ >= 0)
        ::close(fromChild_);
}

void SimProcess::Command(const std::string &line)
{
    std::string text = line + "\n";
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(toChild_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void SimProcess::ReadAvailable()
{
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
        // Besides end of file, this ends the loop when the non-blocking pipe is empty.
        if (n <= 0)
            break;
        partial_.append(chunk, static_cast<std::size_t>(n));
    }
    // An unfinished line stays in partial_ until a later read brings its line feed.
    std::size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
    }
}

std::string SimProcess::WaitLine(const std::string &prefix, int timeoutMs, const std::function<void()> &pump)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        ReadAvailable();
        used_.resize(lines_.size(), false);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (!used_[i] && lines_[i].rfind(prefix, 0) == 0) {
                used_[i] = true;
                return lines_[i];
            }
        }
        // Checked after the search, so lines already there are found even with a timeout of 0.
        if (std::chrono::steady_clock::now() > end)
            return {};
        if (pump) {
            pump();
        } else {
            pollfd p{fromChild_, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }
}

int SimProcess::Quit()
{
    Command("quit");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The child is reaped, so the destructor must not signal or wait for this pid again.
            pid_ = -1;
            ReadAvailable();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        ::usleep(10000);
    }
    return -1;
}

} // namespace velqsim::test
