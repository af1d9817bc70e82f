/*
 * Runs the simulator inside Qt's event loop. A readable socket, an expired timer, a key press or a
 * scan each lead to Process(), which pumps the engine, hands the notes to the windows and sets the
 * timer for the next due work. RunWindow() sets up socket, signals and application in that order
 * and takes them down in reverse. All of it runs on the one event loop thread, so the shared
 * simulator needs no lock.
 */
#include "window_front.h"

#include "engine.h"
#include "terminal_list.h"
#include "terminal_window.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/signalfd.h>
#include <unistd.h>
#include <unordered_map>

namespace velqsim {

namespace {

// Up to this many terminals each get a window at once; more get a list.
constexpr std::size_t kWindowsAtOnce = 8;

// Owns the simulator and the windows, and is the TerminalActions that those windows call back.
class WindowFront : public QObject, public TerminalActions {
public:
    WindowFront(const Options &options, UdpSocket &socket)
        : sim_(options.sim), engine_(sim_, socket, options.pcPort), socketNotifier_(socket.Fd(), QSocketNotifier::Read)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Process(); });
        connect(&socketNotifier_, &QSocketNotifier::activated, this, [this] { Read(); });
        const auto &terminals = sim_.Terminals();
        // Eight terminals open eight windows; nine open the list instead.
        if (terminals.size() <= kWindowsAtOnce) {
            for (const Terminal &t : terminals)
                Open(t.Address());
        } else {
            std::vector<Ipv4> addresses;
            for (const Terminal &t : terminals)
                addresses.push_back(t.Address());
            list_ = std::make_unique<TerminalList>(addresses, [this](Ipv4 a) { Open(a); });
            list_->show();
        }
        // Arms the timer for the first time; windows opened above are already in the map, so notes
        // from this first pass reach them.
        Process();
    }

    void Press(Ipv4 terminal, char key) override
    {
        sim_.Press(terminal, key, engine_.Now());
        Process();
    }
    void Scan(Ipv4 terminal, const std::string &code) override
    {
        sim_.Scan(terminal, code, engine_.Now());
        Process();
    }
    void SetFlag(Ipv4 terminal, const std::string &which, bool on) override
    {
        if (which == "damaged")
            sim_.SetDisplayDamaged(terminal, on);
        if (which == "battery")
            sim_.SetLowBattery(terminal, on);
        RefreshAll();
    }
    void SetSilent(bool on) override
    {
        // The settings are copied, changed and put back whole, so the other faults keep their
        // values.
        FaultSettings f = sim_.Faults();
        f.silent = on;
        sim_.SetFaults(f);
        RefreshAll();
    }
    bool Silent() const override { return sim_.Faults().silent; }

private:
    void Open(Ipv4 address)
    {
        // Closing a window only hides it. It stays in the map, goes on collecting its log, and is
        // shown again with its contents when reopened.
        auto it = windows_.find(address);
        if (it == windows_.end()) {
            Terminal *t = sim_.Find(address);
            if (!t)
                return;
            auto window = std::make_unique<TerminalWindow>(*t, *this);
            // Side by side in steps, so that several windows do not hide one another.
            int step = static_cast<int>(windows_.size() % 10) * 40;
            // The third window (two exist, step 80) goes to 100, 100; the eleventh starts again at
            // 20, 20.
            window->move(20 + step, 20 + step);
            it = windows_.emplace(address, std::move(window)).first;
        }
        it->second->show();
        it->second->raise();
        it->second->activateWindow();
    }

    void Read()
    {
        // The read stopped at its limit, so the rest is queued as a new event, which lets clicks
        // and repaints in between.
        if (engine_.ReadSocket())
            QTimer::singleShot(0, this, [this] { Read(); });
        Process();
    }

    void Process()
    {
        engine_.Pump();
        std::vector<TerminalWindow *> touched;
        for (const Note &n : engine_.TakeNotes()) {
            auto it = windows_.find(n.terminal);
            // Notes for a terminal whose window was never opened are dropped, so its log starts
            // when it is first opened.
            if (it == windows_.end())
                continue;
            TerminalWindow *w = it->second.get();
            w->AddLog(QString::fromLatin1(n.line.data(), static_cast<qsizetype>(n.line.size())));
            if (n.line.rfind("sound ", 0) == 0) {
                if (Terminal *t = sim_.Find(n.terminal))
                    w->FlashSound(t->LastSound());
            }
            // Only neighbours are compared: notes for A, A, B, A refresh A twice, which costs a
            // little time but changes nothing.
            if (touched.empty() || touched.back() != w)
                touched.push_back(w);
        }
        for (TerminalWindow *w : touched)
            w->Refresh();
        int timeout = engine_.TimeoutMs();
        // Starting the single-shot timer replaces any earlier deadline. Zero runs Process() again
        // from the event loop and not by recursion; a negative value means there is nothing to
        // wait for.
        if (timeout >= 0) {
            timer_.start(timeout);
        } else {
            timer_.stop();
        }
    }

    void RefreshAll()
    {
        for (auto &[address, window] : windows_)
            window->Refresh();
    }

    // The order matters: the engine refers to the simulator and the windows to its terminals, and
    // members are destroyed from the last up, so the simulator goes last.
    Simulator sim_;
    Engine engine_;
    QSocketNotifier socketNotifier_;
    QTimer timer_;
    std::unique_ptr<TerminalList> list_;
    std::unordered_map<Ipv4, std::unique_ptr<TerminalWindow>> windows_;
};

} // namespace

int RunWindow(const Options &options, int argc, char **argv)
{
    // Checked before QApplication is made, because Qt ends the process itself when it cannot reach
    // a display. QT_QPA_PLATFORM counts too, as it can select a platform that needs none, such as
    // offscreen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "velqsim: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "use --headless, or run under a display (e.g. xvfb-run)\n");
        return 3;
    }
    std::string error;
    auto socket = UdpSocket::Open(options.bind, options.port, error);
    if (!socket) {
        std::fprintf(stderr, "velqsim: %s\n", error.c_str());
        return 3;
    }
    // SIGINT and SIGTERM close the windows in order (scripts/run's cleanup relies on it);
    // blocked before Qt starts its threads, which inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    QApplication app(argc, argv);
    app.setApplicationName("velqsim");
    app.setQuitOnLastWindowClosed(true);

    int signalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalFd >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    }

    int status = 0;
    {
        // The inner scope destroys the windows while the application object still exists, as Qt
        // widgets require, and while the socket is still open.
        WindowFront front(options, *socket);
        status = app.exec();
    }
    // The notifier goes before its descriptor is closed, so Qt does not watch a closed one.
    signalNotifier.reset();
    if (signalFd >= 0)
        ::close(signalFd);
    return status;
}

} // namespace velqsim
