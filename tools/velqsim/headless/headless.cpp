#include "headless.h"

#include "engine.h"
#include "script.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <utility>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velqsim {

namespace {

class LineWriter {
public:
    LineWriter(const Engine &engine, bool timestamps) : engine_(engine), timestamps_(timestamps) {}
    void write(const std::string &line) const
    {
        if (timestamps_)
            std::fprintf(stdout, "%lld ", static_cast<long long>(engine_.now()));
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    const Engine &engine_;
    bool timestamps_;
};

// Collects standard input into lines.
class StdinLines {
public:
    StdinLines() { ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) | O_NONBLOCK); }
    // Reads what is there; false at end of input.
    bool read(ScriptRunner &runner)
    {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n > 0) {
                partial_.append(chunk, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = partial_.find('\n')) != std::string::npos) {
                    runner.add_line(partial_.substr(0, nl));
                    partial_.erase(0, nl + 1);
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            // End of input (or an error that ends it): a last line without its line end counts.
            if (!partial_.empty())
                runner.add_line(std::exchange(partial_, {}));
            return false;
        }
    }

private:
    std::string partial_;
};

} // namespace

int run_headless(const Options &options)
{
    std::string error;
    auto socket = UdpSocket::open(options.bind, options.port, error);
    if (!socket) {
        std::fprintf(stderr, "velqsim: %s\n", error.c_str());
        return 3;
    }
    Simulator sim(options.sim);
    Engine engine(sim, *socket, options.pc_port);
    ScriptRunner runner(sim, options.expect_timeout);
    LineWriter out(engine, options.timestamps);

    bool from_script = !options.script.empty();
    bool input_open = !from_script;
    if (from_script) {
        std::ifstream file(options.script);
        if (!file) {
            std::fprintf(stderr, "velqsim: cannot read %s\n", options.script.c_str());
            return 2;
        }
        for (std::string line; std::getline(file, line);)
            runner.add_line(line);
    }
    std::optional<StdinLines> stdin_lines;
    if (input_open)
        stdin_lines.emplace();

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    int signal_fd = ::signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);

    const auto &terminals = sim.terminals();
    out.write("ready seed=" + std::to_string(sim.seed()) + " terminals=" + std::to_string(terminals.size()) +
              " first=" + terminals.front().address_text() + " pc=" + format_ipv4(options.sim.terminal.pc) +
              " port=" + std::to_string(options.port));

    bool more_waiting = false; // the socket had more than one batch
    auto write_notes = [&](const std::vector<Note> &notes) {
        if (options.quiet)
            return;
        for (const Note &n : notes)
            out.write(n.line);
    };
    for (;;) {
        engine.pump();
        auto notes = engine.take_notes();
        write_notes(notes);
        runner.observe(notes);
        std::vector<std::string> lines;
        runner.step(engine.now(), lines);
        for (const auto &line : lines)
            out.write(line);
        // Commands may have produced datagrams and notes of their own.
        engine.pump();
        notes = engine.take_notes();
        write_notes(notes);
        runner.observe(notes);
        if (!notes.empty())
            continue; // an expect may hold now

        if (runner.quit() || (from_script && runner.idle()))
            break;

        int timeout = engine.timeout_ms();
        Millis script_deadline = runner.deadline();
        if (script_deadline != kNever) {
            int t = static_cast<int>(std::max<Millis>(0, std::min<Millis>(script_deadline - engine.now(), 60000)));
            timeout = timeout < 0 ? t : std::min(timeout, t);
        }
        if (more_waiting)
            timeout = 0;

        pollfd fds[3] = {{socket->fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}, {input_open ? 0 : -1, POLLIN, 0}};
        int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "velqsim: poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if ((fds[0].revents & POLLIN) || more_waiting)
            more_waiting = engine.read_socket();
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
            input_open = stdin_lines->read(runner);
    }

    engine.pump();
    write_notes(engine.take_notes());
    const Counters &c = sim.counters();
    out.write("bye received=" + std::to_string(c.received) + " stray=" + std::to_string(c.stray) +
              " sent=" + std::to_string(c.sent) + " failures=" + std::to_string(runner.failures()));
    if (signal_fd >= 0)
        ::close(signal_fd);
    return runner.failures() > 0 ? 1 : 0;
}

} // namespace velqsim
