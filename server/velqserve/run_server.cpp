#include "run_server.h"

#include "chain_services.h"
#include "display_encoding.h"
#include "exit_codes.h"
#include "file_access.h"
#include "known_terminals.h"
#include "library_terminals.h"
#include "list_watch.h"
#include "log.h"
#include "lookup_workers.h"
#include "pid_lock.h"
#include "price_store.h"
#include "safe_text.h"
#include "scan_answerer.h"
#include "scan_recorder.h"
#include "sessions.h"
#include "texts_files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace velqserve {

namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor closed with its owner.
struct Fd {
    // A negative number means that nothing is open, so a failed open can be stored as it is and
    // the destructor leaves it alone.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, and by the second time it could belong to another
    // file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// The texts of the configuration file as it reads now (on SIGHUP), or of the start.
std::optional<std::vector<TerminalRequest>> CurrentTexts(const RunOptions &options)
{
    // Without a configuration file the texts of the start are built again, which still picks up
    // changes in files that they name. A nullopt tells the caller to leave the present texts in
    // use; the reason has been logged.
    TextsConfig texts = options.config.texts;
    if (options.configFile) {
        ConfigResult fresh = LoadConfig(*options.configFile);
        if (!fresh.config) {
            Log(LogLevel::Error, "configuration not read again, texts unchanged: " + fresh.error);
            return std::nullopt;
        }
        // Only the texts are taken from the fresh configuration. The rest of it is dropped, so the
        // function changes no other setting of the running server.
        texts = fresh.config->texts;
    }
    TextsResult built = BuildTexts(texts);
    if (!built.error.empty()) {
        Log(LogLevel::Error, "texts unchanged: " + built.error);
        return std::nullopt;
    }
    return built.requests;
}

// Configured lines with characters that the display cannot show (they go as '?'), named
// by their key: said once at start rather than found on a terminal's display.
void WarnUnshownCharacters(const Config &config)
{
    // Compares the number of question marks before and after the conversion, so those that belong
    // to the text are not counted. A text with one of its own that comes back with two has lost
    // one character.
    auto check = [](const std::string &key, const std::string &text) {
        const auto lost = std::count(text.begin(), text.end(), '?');
        const std::string shown = Utf8ToDisplay(text);
        const auto now = std::count(shown.begin(), shown.end(), '?');
        if (now > lost)
            Log(LogLevel::Warning, key + " = \"" + SafeText(text) + "\": " + std::to_string(now - lost) +
                                       " character(s) that the display's code page 852 lacks are shown as ?");
    };
    const DisplaySettings &d = config.display;
    check("[display] currency", d.currency);
    check("[display] promo_mark", d.promoMark);
    // Pairs each screen with the beginning of its key, so not_found gives "[display]
    // not_found_line1" and "_line2", as the user finds them in the configuration.
    for (const auto &[name, screen] : {std::pair<const char *, const Screen *>{"not_found", &d.notFound},
                                       {"bad_code", &d.badCode},
                                       {"ask_staff", &d.askStaff},
                                       {"idle", &d.idle}}) {
        check(std::string("[display] ") + name + "_line1", screen->line1);
        check(std::string("[display] ") + name + "_line2", screen->line2);
    }
    check("[http] test_line1", config.http.testLine1);
    check("[http] test_line2", config.http.testLine2);
    for (std::size_t i = 0; i < config.texts.fixed.size(); ++i)
        if (config.texts.fixed[i])
            check("[texts] fixed" + std::to_string(i), *config.texts.fixed[i]);
    // Advertisements are numbered from 1 in the configuration, unlike the fixed texts: index 0 is
    // reported as ad1_line1. Unset entries are passed over, but the numbers of the later ones do
    // not shift.
    for (std::size_t i = 0; i < config.texts.advertisements.size(); ++i)
        if (const auto &ad = config.texts.advertisements[i]) {
            check("[texts] ad" + std::to_string(i + 1) + "_line1", ad->line1);
            check("[texts] ad" + std::to_string(i + 1) + "_line2", ad->line2);
        }
}

std::string Sentence(std::uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// For a server without the record lock: process `pid` runs a program named velqserve
// (said on stderr when not).
bool IsVelqserveProgram(long pid)
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) {
        std::cerr << "velqserve push: cannot check that process " << pid << " is velqserve (" << ec.message()
                  << "); a server run by systemd takes `systemctl reload velqserve`\n";
        return false;
    }
    std::string name = exe.filename().string();
    if (name.ends_with(" (deleted)")) // the program was updated while the server runs
        name.resize(name.size() - 10);
    if (name != "velqserve") {
        std::cerr << "velqserve push: process " << pid << " is " << exe.string() << ", not velqserve\n";
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path PidFileFor(const std::filesystem::path &database)
{
    // The suffix is added to the file name and does not replace its extension: velqserve.db gives
    // velqserve.db.pid. Two databases in one folder that differ only in extension thus have
    // separate locks.
    std::filesystem::path p = database;
    p += ".pid";
    return p;
}

int RunServer(const RunOptions &options)
{
    const Config &config = options.config;
    const std::filesystem::path &db = config.database;

    // Texts first: a configuration that names a missing file fails before anything starts.
    TextsResult texts = BuildTexts(config.texts);
    if (!texts.error.empty()) {
        Log(LogLevel::Error, texts.error);
        return exit_code::kUsage;
    }

    WarnUnshownCharacters(config);

    // One server per database: the pid file stays locked while it runs.
    // Taken before anything else, so that a second `run` touches nothing of the first
    // one's (not its copy either); never through a symbolic link.
    Fd pidFile(::open(PidFileFor(db).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (pidFile.fd < 0 && errno == ENOENT) {
        // The database's folder is missing: said below in the database's own words.
    } else if (pidFile.fd < 0) {
        const int error = errno;
        Log(LogLevel::Error, PidFileFor(db).string() + ": " + ErrnoText(error) + OwnerHint(PidFileFor(db)));
        return exit_code::kDatabase;
    }
    if (pidFile.fd >= 0 && ::flock(pidFile.fd, LOCK_EX | LOCK_NB) != 0) {
        Log(LogLevel::Error, "another velqserve runs with " + db.string());
        return exit_code::kService;
    }
    // The record lock names this process to `push` (pid_lock.h).
    if (pidFile.fd >= 0 && !TakeRecordLock(pidFile.fd))
        Log(LogLevel::Warning, PidFileFor(db).string() + ": cannot take its record lock (" + std::strerror(errno) +
                                   "): velqserve push needs /proc/PID/exe to find this server");
    const std::string pidText = std::to_string(::getpid()) + "\n";
    if (pidFile.fd >= 0 &&
        (::ftruncate(pidFile.fd, 0) != 0 || ::pwrite(pidFile.fd, pidText.data(), pidText.size(), 0) < 0))
        Log(LogLevel::Warning, PidFileFor(db).string() + ": cannot write the process id");

    ChainServices::PrepareCopy(config);
    PriceStore::Opened opened = PriceStore::OpenFile(db, PriceStore::Open::Create, true);
    if (!opened.store) {
        Log(LogLevel::Error, "cannot use the database: " + opened.error);
        return exit_code::kDatabase;
    }
    if (opened.store->ReadOnly())
        Log(LogLevel::Warning, db.string() + " is read-only for " + CurrentUser() + OwnerHint(db) +
                                   ": scans are answered, but the proven terminals are not remembered");
    std::string error;
    const std::int64_t products = opened.store->Count(error);
    if (products < 0) {
        Log(LogLevel::Error, "cannot use the database: " + error);
        return exit_code::kDatabase;
    }
    opened.store.reset();

    // Signals through a descriptor of the same loop; blocked before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGHUP, SIGTERM, SIGINT})
        sigaddset(&signals, s);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    Fd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));

    ChainServices chain(config);
    // The proven terminals of earlier runs (silent until heard again) and the listed
    // addresses (never heard until they are) are on the board before the page can be asked.
    std::string knownError;
    std::unique_ptr<KnownTerminals> known = KnownTerminals::Open(db, knownError);
    std::vector<std::string> remembered; // asked for their status once the service runs
    if (!known) {
        Log(LogLevel::Warning, "proven terminals are not remembered across restarts: " + knownError);
    } else {
        std::string loadError;
        for (const KnownTerminals::Row &row : known->Load(config.maxTerminals, loadError)) {
            chain.Board().Remember(row.address,
                                   std::chrono::system_clock::time_point(std::chrono::seconds(row.lastHeard)));
            remembered.push_back(row.address);
        }
        if (!loadError.empty())
            Log(LogLevel::Warning, "cannot read the proven terminals of earlier runs: " + loadError);
    }
    for (const std::string &address : ListedAddresses(config.terminals))
        chain.Board().Expect(address);
    // Today's scans so far on the chart, from the reports (the chart counts in memory).
    if (std::unique_ptr<ScanReport> report = ScanReport::Open(ReportsFileFor(db), false, error)) {
        const auto now = std::chrono::system_clock::now();
        const std::int64_t since =
            std::chrono::duration_cast<std::chrono::seconds>((now - std::chrono::hours(26)).time_since_epoch()).count();
        if (auto hours = report->ScansByHour(since, error))
            for (const auto &[hour, scans] : *hours)
                chain.Board().CountEarlier(std::chrono::system_clock::time_point(std::chrono::seconds(hour)),
                                           static_cast<std::uint64_t>(scans));
    }
    if (!error.empty())
        Log(LogLevel::Warning, "today's scans before the start are not on the chart: " + error);
    error.clear();
    if (!chain.Start(error)) {
        Log(LogLevel::Error, error);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return exit_code::kUsage;
    }
    // The reports' scans, written every two seconds on the recorder's own thread into
    // their own file beside the list (an earlier version's moved out of the list's).
    prometheus::Counter &reportScansDropped = *chain.Metrics().reportScansDropped;
    ScanRecorder recorder(
        ReportsFileFor(db), std::chrono::seconds(2), 2000,
        [&reportScansDropped](std::uint64_t n) { reportScansDropped.Increment(static_cast<double>(n)); }, db);
    prometheus::Histogram &lookupSeconds = *chain.Metrics().lookupSeconds;
    LibraryTerminals library;
    LookupWorkers workers(config.lookupThreads, [&]() -> LookupWorkers::Worker {
        PriceStore::Opened own = PriceStore::OpenFile(db, PriceStore::Open::Existing, false);
        if (own.store) {
            own.store->SetBusyTimeout(1000);
            own.store->MapForLookups();
        }
        auto answerer = std::make_shared<ScanAnswerer>(std::move(own.store), own.error, config.display, config.weighed,
                                                       LocalMomentNow);
        answerer->Hold(options.holds);
        if (!config.central.url.empty())
            answerer->NeedsFilledCopy([db] { return CopyRefreshedAt(db).has_value(); });
        return {[answerer, &lookupSeconds](const ScanRequest &r) {
                    const auto began = Clock::now();
                    ScanAnswer answer = (*answerer)(r);
                    lookupSeconds.Observe(std::chrono::duration<double>(Clock::now() - began).count());
                    return answer;
                },
                [answerer] { answerer->Rest(); }};
    });
    if (!workers.Valid() || signalFd.fd < 0) {
        Log(LogLevel::Error, std::string("cannot set up the event loop: ") + std::strerror(errno));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return exit_code::kService;
    }
    workers.SetLimit(config.lookupQueue);
    Sessions sessions(
        library, [&workers](ScanRequest r) { return workers.Submit(std::move(r)); }, SettingsFrom(config));
    sessions.SetTexts(std::move(texts.requests));
    sessions.SetObserver(&chain.Board());
    TerminalAddresses addresses(config.terminals);
    if (!addresses.Limited())
        Log(LogLevel::Warning, "[server] terminals is not set: every address on the network is answered as a "
                               "terminal (name the terminals' addresses, such as terminals = 198.18.0.0/16)");
    // Saved in one transaction a minute, not per datagram.
    auto saveKnown = [&] {
        std::vector<KnownTerminals::Row> rows;
        for (const auto &[address, heard] : chain.Board().TakeHeard())
            rows.push_back(
                {address, std::chrono::duration_cast<std::chrono::seconds>(heard.time_since_epoch()).count()});
        std::string saveError;
        if (known && !rows.empty() && !known->Save(rows, config.maxTerminals, saveError))
            Log(LogLevel::Warning, "cannot remember the proven terminals: " + saveError);
    };
    constexpr auto kSaveEvery = std::chrono::minutes(1);
    Clock::time_point nextSave = Clock::now() + kSaveEvery;
    // A local list replaced by an import is said in the log (a chain's refresh says its own).
    std::optional<ListWatch> listWatch;
    if (config.central.url.empty())
        listWatch.emplace(db);
    constexpr auto kWatchEvery = std::chrono::seconds(2);
    Clock::time_point nextWatch = Clock::now() + kWatchEvery;
    if (!library.Start(sessions, error, &chain.Board(), &addresses)) {
        Log(LogLevel::Error, error);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return exit_code::kService;
    }
    Log(LogLevel::Info, "started: UDP port 1001, database " + db.string() + " (" +
                            Sentence(static_cast<std::uint64_t>(products), "product", "products") + "), " +
                            Sentence(config.lookupThreads, "lookup thread", "lookup threads"));
    // Only addresses that are still terminals by [server] terminals: another's reply is dropped.
    std::erase_if(remembered, [&](const std::string &address) { return !addresses.Contains(address); });
    if (!remembered.empty()) {
        const auto perSecond = std::chrono::seconds(1) / SettingsFrom(config).recallEvery;
        Log(LogLevel::Info, "asking " + Sentence(remembered.size(), "terminal", "terminals") +
                                " of the last run for their status (" + std::to_string(perSecond) + " a second)");
        sessions.Recall(std::move(remembered), Clock::now());
    }

    pollfd fds[4] = {{library.Descriptor(), POLLIN, 0},
                     {workers.Descriptor(), POLLIN, 0},
                     {signalFd.fd, POLLIN, 0},
                     {chain.Descriptor(), POLLIN, 0}};
    bool running = true;
    while (running) {
        int timeout = 60'000; // at least once a minute: silent unproven addresses are forgotten
        std::optional<Clock::time_point> next = sessions.NextDeadline();
        if (auto nudge = workers.NudgeAt(); nudge && (!next || *nudge < *next))
            next = nudge;
        if (!next || nextSave < *next)
            next = nextSave;
        if (listWatch && nextWatch < *next)
            next = nextWatch;
        if (next) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
        }
        if (::poll(fds, 4, timeout) < 0 && errno != EINTR) {
            Log(LogLevel::Error, std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (fds[0].revents & POLLIN) {
            workers.BeginBatch();
            library.Process();
            workers.EndBatch();
        }
        if (fds[1].revents & POLLIN)
            for (ScanAnswer &answer : workers.Take()) {
                chain.Board().Answered(answer);
                if (answer.outcome == ScanAnswer::Outcome::Found || answer.outcome == ScanAnswer::Outcome::NotFound)
                    recorder.Add({std::move(answer.code), answer.terminal, std::move(answer.name),
                                  answer.outcome == ScanAnswer::Outcome::Found,
                                  std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count()});
                sessions.Answer(std::move(answer), Clock::now());
            }
        if (fds[3].revents & POLLIN)
            chain.HandOver(sessions, Clock::now());
        if (fds[2].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGHUP) {
                    Log(LogLevel::Info, "SIGHUP: sending the texts again");
                    chain.ReloadToken();
                    if (auto fresh = CurrentTexts(options))
                        sessions.Push(std::move(*fresh), Clock::now());
                } else {
                    running = false;
                }
            }
        }
        workers.Nudge(); // scans waiting behind a slow lookup get another worker
        sessions.Tick(Clock::now());
        if (listWatch && Clock::now() >= nextWatch) {
            if (auto line = listWatch->Changed())
                Log(LogLevel::Info, *line);
            nextWatch = Clock::now() + kWatchEvery;
        }
        if (Clock::now() >= nextSave) {
            saveKnown();
            nextSave = Clock::now() + kSaveEvery;
        }
    }
    library.Stop();
    saveKnown();
    const Sessions::Counters &c = sessions.Counts();
    Log(LogLevel::Info, "stopped: " + Sentence(c.scans, "scan", "scans") + ", " +
                            Sentence(c.answersSent, "answer", "answers") + " acknowledged, " +
                            Sentence(sessions.TerminalCount(), "terminal", "terminals"));
    // An emptied pid file tells `push` that no server runs; a stale one only makes it fail.
    if (::ftruncate(pidFile.fd, 0) != 0)
        Log(LogLevel::Warning, PidFileFor(db).string() + ": cannot empty the process id: " + std::strerror(errno));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return exit_code::kOk;
}

int PushToServer(const std::filesystem::path &database)
{
    const std::filesystem::path pidPath = PidFileFor(database);
    Fd pidFile(::open(pidPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (pidFile.fd < 0 || ::flock(pidFile.fd, LOCK_EX | LOCK_NB) == 0) {
        std::cerr << "velqserve push: no velqserve runs with the database " << database.string() << " (no locked "
                  << pidPath.string() << ")\n";
        return exit_code::kNoServer;
    }
    char text[32] = {};
    const ssize_t n = ::pread(pidFile.fd, text, sizeof text - 1, 0);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 0) {
        std::cerr << "velqserve push: " << pidPath.string() << " holds no process id\n";
        return exit_code::kNoServer;
    }
    // Only the server is signalled: a stale file may name a process id used again since.
    // The holder of the record lock that `run` takes is that server; a server of an
    // earlier version took none, and is known by its program's name.
    if (const std::optional<pid_t> holder = RecordLockHolder(pidFile.fd)) {
        if (*holder != pid) {
            std::cerr << "velqserve push: " << pidPath.string() << " names process " << pid
                      << ", but its lock is held by process " << *holder << "; not signalled\n";
            return exit_code::kNoServer;
        }
    } else if (!IsVelqserveProgram(pid)) {
        return exit_code::kNoServer;
    }
    if (::kill(static_cast<pid_t>(pid), SIGHUP) != 0) {
        std::cerr << "velqserve push: cannot signal process " << pid << ": " << std::strerror(errno) << "\n";
        return exit_code::kNoServer;
    }
    std::cerr << "velqserve push: asked the server (process " << pid << ") to send the texts to every terminal\n";
    return exit_code::kOk;
}

} // namespace velqserve
