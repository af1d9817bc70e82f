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

class WindowFront : public QObject, public TerminalActions {
public:
    WindowFront(const Options &options, UdpSocket &socket)
        : sim_(options.sim), engine_(sim_, socket, options.pc_port),
          socket_notifier_(socket.fd(), QSocketNotifier::Read)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { process(); });
        connect(&socket_notifier_, &QSocketNotifier::activated, this, [this] { read(); });
        const auto &terminals = sim_.terminals();
        if (terminals.size() <= kWindowsAtOnce) {
            for (const Terminal &t : terminals)
                open(t.address());
        } else {
            std::vector<Ipv4> addresses;
            for (const Terminal &t : terminals)
                addresses.push_back(t.address());
            list_ = std::make_unique<TerminalList>(addresses, [this](Ipv4 a) { open(a); });
            list_->show();
        }
        process();
    }

    void press(Ipv4 terminal, char key) override
    {
        sim_.press(terminal, key, engine_.now());
        process();
    }
    void scan(Ipv4 terminal, const std::string &code) override
    {
        sim_.scan(terminal, code, engine_.now());
        process();
    }
    void set_flag(Ipv4 terminal, const std::string &which, bool on) override
    {
        if (which == "damaged")
            sim_.set_display_damaged(terminal, on);
        if (which == "battery")
            sim_.set_low_battery(terminal, on);
        refresh_all();
    }
    void set_silent(bool on) override
    {
        FaultSettings f = sim_.faults();
        f.silent = on;
        sim_.set_faults(f);
        refresh_all();
    }
    bool silent() const override { return sim_.faults().silent; }

private:
    void open(Ipv4 address)
    {
        auto it = windows_.find(address);
        if (it == windows_.end()) {
            Terminal *t = sim_.find(address);
            if (!t)
                return;
            auto window = std::make_unique<TerminalWindow>(*t, *this);
            // Side by side in steps, so that several windows do not hide one another.
            int step = static_cast<int>(windows_.size() % 10) * 40;
            window->move(20 + step, 20 + step);
            it = windows_.emplace(address, std::move(window)).first;
        }
        it->second->show();
        it->second->raise();
        it->second->activateWindow();
    }

    void read()
    {
        if (engine_.read_socket())
            QTimer::singleShot(0, this, [this] { read(); });
        process();
    }

    void process()
    {
        engine_.pump();
        std::vector<TerminalWindow *> touched;
        for (const Note &n : engine_.take_notes()) {
            auto it = windows_.find(n.terminal);
            if (it == windows_.end())
                continue;
            TerminalWindow *w = it->second.get();
            w->add_log(QString::fromLatin1(n.line.data(), static_cast<qsizetype>(n.line.size())));
            if (n.line.rfind("sound ", 0) == 0) {
                if (Terminal *t = sim_.find(n.terminal))
                    w->flash_sound(t->last_sound());
            }
            if (touched.empty() || touched.back() != w)
                touched.push_back(w);
        }
        for (TerminalWindow *w : touched)
            w->refresh();
        int timeout = engine_.timeout_ms();
        if (timeout >= 0) {
            timer_.start(timeout);
        } else {
            timer_.stop();
        }
    }

    void refresh_all()
    {
        for (auto &[address, window] : windows_)
            window->refresh();
    }

    Simulator sim_;
    Engine engine_;
    QSocketNotifier socket_notifier_;
    QTimer timer_;
    std::unique_ptr<TerminalList> list_;
    std::unordered_map<Ipv4, std::unique_ptr<TerminalWindow>> windows_;
};

} // namespace

int run_window(const Options &options, int argc, char **argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "velqsim: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                             "use --headless, or run under a display (e.g. xvfb-run)\n");
        return 3;
    }
    std::string error;
    auto socket = UdpSocket::open(options.bind, options.port, error);
    if (!socket) {
        std::fprintf(stderr, "velqsim: %s\n", error.c_str());
        return 3;
    }
    // SIGINT and SIGTERM close the windows in order (scripts/run's cleanup relies on it);
    // blocked before Qt starts its threads, which inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    QApplication app(argc, argv);
    app.setApplicationName("velqsim");
    app.setQuitOnLastWindowClosed(true);

    int signal_fd = ::signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);
    std::unique_ptr<QSocketNotifier> signal_notifier;
    if (signal_fd >= 0) {
        signal_notifier = std::make_unique<QSocketNotifier>(signal_fd, QSocketNotifier::Read);
        QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    }

    int status = 0;
    {
        WindowFront front(options, *socket);
        status = app.exec();
    }
    signal_notifier.reset();
    if (signal_fd >= 0)
        ::close(signal_fd);
    return status;
}

} // namespace velqsim
