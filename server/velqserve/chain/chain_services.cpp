#include "chain_services.h"

#include "credentials.h"
#include "display_format.h"
#include "log.h"
#include "scan_report.h"
#include "still_missing.h"

#include <sys/stat.h>

#include <fstream>

namespace velqserve {

namespace {

// Silent: not heard from for two status intervals and a little (or five minutes when
// no periodic status requests go out).
std::chrono::seconds SilentAfter(const Config &config)
{
    // With statusEvery at 60 seconds, a terminal counts as silent after 2 * 60 + 10 = 130 seconds.
    return config.statusEvery.count() > 0 ? 2 * config.statusEvery + std::chrono::seconds(10)
                                          : std::chrono::seconds(300);
}

bool Loopback(const std::string &host) { return host.starts_with("127."); }

} // namespace

// A path in the configuration wins over the credential; no value means that no token is set up,
// which is not an error.
std::optional<std::filesystem::path> TokenFile(const Config &config)
{
    if (!config.http.tokenFile.empty())
        return config.http.tokenFile;
    return Credential("token");
}

std::optional<std::string> ReadToken(const std::filesystem::path &file, std::string &error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot read the token file";
        return std::nullopt;
    }
    // Only the first line counts, and blanks or a carriage return at its end are dropped, so a
    // file with Windows line ends gives the same token. The length is checked after that trimming.
    std::string token;
    std::getline(in, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
        token.pop_back();
    if (token.size() < 16) {
        error =
            file.string() + ": the token is shorter than 16 characters (head -c 24 /dev/urandom | base64 makes one)";
        return std::nullopt;
    }
    // Any permission bit for group or others brings the warning: 0640 & 0077 leaves 0040. The
    // token is still returned, and a failed stat only skips the check.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0077))
        Log(LogLevel::Warning, file.string() + ": other users may read the token (chmod 600)");
    return token;
}

ChainServices::ChainServices(const Config &config)
    : config_(config), metrics_(!config.central.url.empty()), board_(&metrics_, SilentAfter(config))
{
    testText_ = TerminalRequest::Display(ScreenText(Screen{config.http.testLine1, config.http.testLine2}),
                                         config.display.soundFound);
}

// A request for the copy's state calls Copy, which dereferences refresher_, so the server has to
// go before the refresher.
ChainServices::~ChainServices()
{
    http_.reset(); // no request runs into the parts below any more
    refresher_.reset();
}

void ChainServices::PrepareCopy(const Config &config)
{
    if (config.central.url.empty() || CopyRefreshedAt(config.database))
        return;
    Log(LogLevel::Info, "the price list copy " + config.database.string() + " is empty: refreshing it from " +
                            RedactUrl(config.central.url) + " first");
    const auto began = std::chrono::steady_clock::now();
    const SyncResult result = SyncCopy(config.central, config.database, SyncMode::Changes);
    if (result.noChangeLog)
        Log(LogLevel::Warning, NoChangeLogNotice());
    CopyRefresher::LogResult(result, RedactUrl(config.central.url),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                             CopyRefreshedAt(config.database).has_value());
}

bool ChainServices::Start(std::string &error)
{
    std::optional<std::string> token;
    if (const auto file = TokenFile(config_)) {
        token = ReadToken(*file, error);
        if (!token)
            return false;
    }
    if (!tests_.Valid()) {
        error = "cannot make an event descriptor for the HTTP endpoint";
        return false;
    }
    if (!config_.central.url.empty()) {
        const CentralConfig central = config_.central;
        const std::filesystem::path copy = config_.database;
        for (const std::string &warning : CentralUrlWarnings(central.url))
            Log(LogLevel::Warning, warning);
        // Refreshed at start when the copy is older than one interval (with checks of the
        // changes: always, it costs little).
        const auto refreshed = CopyRefreshedAt(copy);
        const bool due = !refreshed || central.checkEvery.count() > 0 ||
                         std::chrono::system_clock::now() - *refreshed >= central.refreshEvery;
        // One connection for every refresh, kept open between them.
        auto reader = std::make_shared<CentralReader>(central);
        refresher_ = std::make_unique<CopyRefresher>(
            central, copy, [central, copy, reader](SyncMode mode) { return SyncCopy(central, copy, mode, *reader); },
            [reader] { reader->Cancel(); }, due);
    }
    if (config_.http.host.empty())
        return true;
    WebApi::Parts parts;
    parts.board = &board_;
    parts.metrics = &metrics_;
    if (refresher_)
        parts.copy = [this] { return Copy(); };
    parts.token = token;
    parts.listenHost = config_.http.host;
    parts.language = config_.http.language;
    parts.reports = ReportsFileFor(config_.database);
    parts.dropListed = [database = config_.database, weighed = config_.weighed](std::vector<NotFoundRow> &rows,
                                                                                std::size_t limit, std::string &error) {
        PriceStore::Opened list = PriceStore::OpenFile(database, PriceStore::Open::Existing, false);
        if (!list.store) {
            error = list.error;
            return false;
        }
        return DropListed(rows, *list.store, weighed, limit, error);
    };
    parts.store = std::make_shared<StoreView>(config_.database, config_.display, config_.weighed);
    parts.sendTest = [this](const std::string &address) {
        if (!tests_.Put(address))
            Log(LogLevel::Warning, "test text for " + address + " dropped: too many waiting");
    };
    api_ = std::make_unique<WebApi>(std::move(parts));
    std::string httpError;
    http_ = HttpServer::Start(config_.http.host, config_.http.port, *api_, httpError);
    const std::string where = config_.http.host + ":" + std::to_string(config_.http.port);
    if (!http_) {
        Log(LogLevel::Error, httpError + "; the terminals are served without it");
    } else {
        Log(LogLevel::Info, "HTTP endpoint on http://" + where + "/ (metrics, terminals, web page; test text " +
                                (token ? "with the token" : "off: no token_file") + ")");
        if (!Loopback(config_.http.host))
            Log(LogLevel::Warning, "the HTTP endpoint listens beyond this machine (" + where + ")");
    }
    return true;
}

// A token no longer configured is taken away, which turns write actions off, while a file that
// cannot be read or is too short leaves the old token in force.
void ChainServices::ReloadToken()
{
    if (!api_)
        return;
    const auto file = TokenFile(config_);
    if (!file) {
        api_->SetToken(std::nullopt);
        return;
    }
    std::string error;
    if (auto token = ReadToken(*file, error)) {
        api_->SetToken(std::move(token));
        Log(LogLevel::Info, "the token of write actions read again from " + file->string());
    } else {
        Log(LogLevel::Error, error + "; the token is unchanged");
    }
}

// The refresh time and the row count are looked up in the copy at each call, while the last
// attempt and its error come from the refresher. The source is redacted because the view is made
// for the web side.
std::optional<CopyView> ChainServices::Copy() const
{
    CopyView view;
    view.source = RedactUrl(config_.central.url);
    view.refreshedAt = CopyRefreshedAt(config_.database);
    view.warnAge = config_.central.warnAge;
    const CopyRefresher::State state = refresher_->Snapshot();
    view.lastAttempt = state.lastAttempt;
    view.lastError = state.lastError;
    view.rows = CopyRows(config_.database);
    return view;
}

// Uses the text the constructor built once, and logs an address only when SendTest reports
// success.
void ChainServices::HandOver(Sessions &sessions, Sessions::Time now)
{
    for (const std::string &address : tests_.Take()) {
        if (sessions.SendTest(address, testText_, now))
            Log(LogLevel::Info, "test text to terminal " + address);
    }
}

} // namespace velqserve
