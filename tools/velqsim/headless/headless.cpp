#include "headless.h"

#include "bytes.h"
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
    void Write(const std::string &line) const
    {
        if (timestamps_)
            std::fprintf(stdout, "%lld ", static_cast<long long>(engine_.Now()));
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
    bool Read(ScriptRunner &runner)
    {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n > 0) {
                partial_.append(chunk, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = partial_.find('\n')) != std::string::npos) {
                    runner.AddLine(partial_.substr(0, nl));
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
                runner.AddLine(std::exchange(partial_, {}));
            return false;
        }
    }

private:
    std::string partial_;
};

} // namespace

int RunHeadless(const Options &options)
{
    std::string error;
    auto socket = UdpSocket::Open(options.bind, options.port, error);
    if (!socket) {
        std::fprintf(stderr, "velqsim: %s\n", error.c_str());
        return 3;
    }
    Simulator sim(options.sim);
    Engine engine(sim, *socket, options.pcPort);
    ScriptRunner runner(sim, options.expectTimeout);
    LineWriter out(engine, options.timestamps);

    bool fromScript = !options.script.empty();
    bool inputOpen = !fromScript;
    if (fromScript) {
        std::ifstream file(options.script);
        if (!file) {
            std::fprintf(stderr, "velqsim: cannot read %s\n", options.script.c_str());
            return 2;
        }
        for (std::string line; std::getline(file, line);)
            runner.AddLine(line);
    }
    std::optional<StdinLines> stdinLines;
    if (inputOpen)
        stdinLines.emplace();

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);

    const auto &terminals = sim.Terminals();
    out.Write("ready seed=" + std::to_string(sim.Seed()) + " terminals=" + std::to_string(terminals.size()) +
              " first=" + terminals.front().AddressText() + " pc=" + FormatIpv4(options.sim.terminal.pc) +
              " port=" + std::to_string(options.port));

    bool moreWaiting = false; // the socket had more than one batch
    // --utf8: the lines that carry the display's texts (not the frames' raw bytes).
    const auto displayText = [](const Note &n) {
        return n.type == NoteType::Display ||
               (n.type == NoteType::Received &&
                (n.kind == "fixed-text" || n.kind == "ad-text" || n.kind == "display-text" ||
                 n.kind == "display-write" || n.kind == "memory-write"));
    };
    auto writeNotes = [&](const std::vector<Note> &notes) {
        if (options.quiet)
            return;
        for (const Note &n : notes)
            out.Write(options.utf8 && displayText(n) ? DisplayTextsInUtf8(n.line) : n.line);
    };
    const auto stateLine = [](const std::string &line) {
        for (const char *kind : {"state ", "fixed ", "ad-text ", "bank "})
            if (line.starts_with(kind))
                return true;
        return false;
    };
    for (;;) {
        engine.Pump();
        auto notes = engine.TakeNotes();
        writeNotes(notes);
        runner.Observe(notes);
        std::vector<std::string> lines;
        runner.Step(engine.Now(), lines);
        for (const auto &line : lines)
            out.Write(options.utf8 && stateLine(line) ? DisplayTextsInUtf8(line) : line);
        // Commands may have produced datagrams and notes of their own.
        engine.Pump();
        notes = engine.TakeNotes();
        writeNotes(notes);
        runner.Observe(notes);
        if (!notes.empty())
            continue; // an expect may hold now

        if (runner.Quit() || (fromScript && runner.Idle()))
            break;

        int timeout = engine.TimeoutMs();
        Millis scriptDeadline = runner.Deadline();
        if (scriptDeadline != kNever) {
            int t = static_cast<int>(std::max<Millis>(0, std::min<Millis>(scriptDeadline - engine.Now(), 60000)));
            timeout = timeout < 0 ? t : std::min(timeout, t);
        }
        if (moreWaiting)
            timeout = 0;

        pollfd fds[3] = {{socket->Fd(), POLLIN, 0}, {signalFd, POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
        int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "velqsim: poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if ((fds[0].revents & POLLIN) || moreWaiting)
            moreWaiting = engine.ReadSocket();
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR))
            inputOpen = stdinLines->Read(runner);
    }

    engine.Pump();
    writeNotes(engine.TakeNotes());
    const Counters &c = sim.Counters();
    out.Write("bye received=" + std::to_string(c.received) + " stray=" + std::to_string(c.stray) +
              " sent=" + std::to_string(c.sent) + " failures=" + std::to_string(runner.Failures()));
    if (signalFd >= 0)
        ::close(signalFd);
    return runner.Failures() > 0 ? 1 : 0;
}

} // namespace velqsim
