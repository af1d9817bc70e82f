// velqserve: the price-lookup server a store runs.  Every scan at a VELQUARD NET
// terminal is answered with the product's name and price from the price list.
#include "answer_json.h"
#include "central_copy.h"
#include "credentials.h"
#include "csv_import.h"
#include "display_encoding.h"
#include "exit_codes.h"
#include "file_access.h"
#include "local_time.h"
#include "log.h"
#include "report_output.h"
#include "schedule_report.h"
#include "run_server.h"
#include "safe_text.h"
#include "scan_answerer.h"
#include "still_missing.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace velqserve;

namespace {

constexpr const char *kFooter = R"(Exit status:
  0 success
  1 the database is missing, locked, corrupt or failing
  2 bad command line or configuration
  3 lookup: the code is not listed, or its check digit fails
  4 import: bad rows, or a list that would remove too much of the one held;
    nothing changed (see --skip-bad, --allow-shrink)
  5 run: the terminal service cannot start (port 1001 taken or not permitted,
    or another velqserve runs with the same database)
  6 push: no velqserve runs with that database
  7 sync: the central price list cannot be read, or its refresh is refused (the copy stays as it was)
  8 run, import, sync: refused as root, because the database or its folder
    belongs to another user (the service's); the line to use is printed, such as
    runuser -u velqserve -- velqserve import prices.csv

The configuration file, the database schema and the CSV columns are described in
docs/store.md of the project (a chain's central PostgreSQL list: docs/chain.md).)";

struct Common {
    std::string db;
    std::string config;
    std::vector<std::string> commandLine; // as typed: repeated in a refusal's runuser line
};

// Refused as root when the service's files are another user's (file_access.h); the
// exit code, or nullopt to go on.
std::optional<int> RefusedAsRoot(const char *name, const Common &common, const Config &config)
{
    const auto why = RootRefusal(config.database, ::geteuid(), common.commandLine);
    if (!why)
        return std::nullopt;
    std::cerr << name << ": " << *why << "\n";
    return exit_code::kAsRoot;
}

// The configuration of the command line: the file's, with --db over its database.
std::optional<Config> Configure(const Common &common)
{
    Config config;
    if (!common.config.empty()) {
        ConfigResult loaded = LoadConfig(common.config);
        if (!loaded.config) {
            std::cerr << "velqserve: " << loaded.error << "\n";
            return std::nullopt;
        }
        config = std::move(*loaded.config);
    }
    if (!common.db.empty())
        UseDatabase(config, common.db);
    UsePasswordFile(config.central.passfile);
    // Before any thread: every local time of the program is the store's.
    if (std::string error; !UseTimeZone(config.timeZone, error)) {
        std::cerr << "velqserve: [server] time_zone: " << error << "\n";
        return std::nullopt;
    }
    return config;
}

// A progress line on stderr, redrawn at most five times a second, only on a terminal.
class Progress {
public:
    // The terminal check is made once. With stderr sent to a file or a pipe, Update returns at
    // once, drawn_ stays false and Done prints nothing, so no control characters end up in a log.
    explicit Progress(std::uint64_t total) : total_(total), shown_(::isatty(STDERR_FILENO) != 0) {}
    void Update(std::uint64_t bytes, std::uint64_t rows)
    {
        if (!shown_)
            return;
        // A call within 200 ms of the last drawing is dropped, so frequent reports do not turn
        // into terminal output. The steady clock keeps this working when the system time is set
        // during an import.
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        // An unknown or empty total counts as 0 percent, which avoids a division by zero, and the
        // cap at 100 keeps the bar within its width. For 5000 of 20000 bytes the result is 25, so
        // filled is 5.
        const int percent = total_ ? static_cast<int>(std::min<std::uint64_t>(100, bytes * 100 / total_)) : 0;
        const int filled = percent / 5;
        // The precision takes the first `filled` characters of a string of twenty, and the width
        // pads an empty string to the rest: 5 marks, then 15 blanks. The carriage return without a
        // newline makes the next drawing overwrite this one.
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %llu rows", filled, "####################", 20 - filled, "", percent,
                     static_cast<unsigned long long>(rows));
        drawn_ = true;
    }
    void Done()
    {
        // Blanks over the bar and returns to the start of the line, so that the messages printed
        // next do not begin behind it.
        if (drawn_)
            std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    std::uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

int Import(const Common &common, const std::string &file, bool skipBad, bool allowEmpty, bool allowShrink)
{
    auto config = Configure(common);
    if (!config)
        return exit_code::kUsage;
    if (!config->central.url.empty()) {
        std::cerr << "velqserve import: the price list comes from the central database "
                  << RedactUrl(config->central.url)
                  << "; change it there (velqserve sync refreshes the copy at once)\n";
        return exit_code::kUsage;
    }
    if (auto refused = RefusedAsRoot("velqserve import", common, *config))
        return *refused;
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "velqserve import: cannot read " << file << (errno ? ": " + ErrnoText(errno) : "") << "\n";
        return exit_code::kUsage;
    }
    std::error_code ec;
    const bool existed = std::filesystem::exists(config->database, ec);
    PriceStore::Opened opened = PriceStore::OpenFile(config->database, PriceStore::Open::Create, false);
    if (!opened.store) {
        std::cerr << "velqserve import: " << opened.error << "\n";
        return exit_code::kDatabase;
    }
    // A failed import leaves no new database file behind.
    struct Undo {
        const std::filesystem::path *db = nullptr;
        PriceStore::Opened *opened = nullptr;
        ~Undo()
        {
            if (!db)
                return;
            opened->store.reset();
            std::error_code e;
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                std::filesystem::remove(db->string() + suffix, e);
        }
    } undo{existed ? nullptr : &config->database, &opened};
    Progress progress(std::filesystem::file_size(file, ec));
    ImportOptions options;
    options.skipBad = skipBad;
    options.allowEmpty = allowEmpty;
    if (!allowShrink) // then the products held are not even counted
        options.shrink = ShrinkRule{config->maxRemovedShare, false};
    options.source = std::filesystem::absolute(file, ec).string();
    options.progress = [&](std::uint64_t bytes, std::uint64_t rows) { progress.Update(bytes, rows); };
    const auto started = std::chrono::steady_clock::now();
    ImportReport report = ImportCsv(in, *opened.store, options);
    progress.Done();
    constexpr std::size_t kShown = 50;
    for (std::size_t i = 0; i < report.bad.size() && i < kShown; ++i)
        std::cerr << file << ": " << SafeText(report.bad[i]) << "\n"; // the file's bytes, made harmless
    if (report.badCount > kShown)
        std::cerr << file << ": ... and " << report.badCount - kShown << " more bad rows\n";
    if (!report.error.empty()) {
        std::cerr << "velqserve import: " << file << ": " << SafeText(report.error)
                  << "; the price list is unchanged\n";
        return report.error.starts_with("line ") || report.error.starts_with("the file") ? exit_code::kBadRows
                                                                                         : exit_code::kDatabase;
    }
    if (!report.changed) {
        std::cerr << "velqserve import: " << report.badCount << " bad row(s) in " << file
                  << "; the price list is unchanged (--skip-bad imports the good rows)\n";
        return exit_code::kBadRows;
    }
    undo.db = nullptr; // imported: the file stays
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "info: imported %llu products from %s into %s in %.1f s",
                 static_cast<unsigned long long>(report.imported), file.c_str(), config->database.c_str(), seconds);
    if (!report.bad.empty())
        std::fprintf(stderr, " (%llu bad rows skipped)", static_cast<unsigned long long>(report.badCount));
    std::fprintf(stderr, "\n");
    return exit_code::kOk;
}

// Removes the padding of a display line. Only spaces at the end go; leading ones are part of the
// layout and stay. A line of nothing but spaces becomes empty.
std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

int Lookup(const Common &common, const std::string &code, bool json, const std::string &at)
{
    auto config = Configure(common);
    if (!config)
        return exit_code::kUsage;
    std::string moment = LocalMomentNow();
    if (!at.empty()) {
        const auto given = MomentOfText(at);
        if (!given) {
            std::cerr << "velqserve lookup: --at \"" << at << "\" is not a time YYYY-MM-DD HH:MM or a date\n";
            return exit_code::kUsage;
        }
        moment = *given;
    }
    PriceStore::Opened opened = PriceStore::OpenFile(config->database, PriceStore::Open::Existing, false);
    if (!opened.store) {
        std::cerr << "velqserve lookup: " << opened.error << "\n";
        return exit_code::kDatabase;
    }
    ScanAnswerer answerer(std::move(opened.store), {}, config->display, config->weighed, [&] { return moment; });
    ScanAnswerer::Details details;
    const ScanAnswer answer = answerer(ScanRequest{"", 0, code}, &details);
    std::vector<std::pair<std::string, std::string>> screens;
    for (const std::string *text : {&answer.text})
        screens.emplace_back(TrimRight(DisplayToUtf8(text->substr(0, kLineWidth))),
                             TrimRight(DisplayToUtf8(text->substr(kLineWidth))));
    for (const std::string &text : answer.more)
        screens.emplace_back(TrimRight(DisplayToUtf8(text.substr(0, kLineWidth))),
                             TrimRight(DisplayToUtf8(text.substr(kLineWidth))));
    static constexpr const char *kOutcomes[] = {"found", "not-found", "bad-check-digit", "failed"};
    const char *outcome = kOutcomes[static_cast<int>(answer.outcome)];
    if (json) {
        nlohmann::json j{{"code", code},
                         {"outcome", outcome},
                         {"line1", screens.front().first},
                         {"line2", screens.front().second},
                         {"sound", answer.sound},
                         {"at", moment}};
        nlohmann::json all = nlohmann::json::array();
        for (const auto &[line1, line2] : screens)
            all.push_back({{"line1", line1}, {"line2", line2}});
        j["screens"] = all;
        if (answer.outcome == ScanAnswer::Outcome::Found)
            j["product"] = ProductJson(details);
        if (!answer.error.empty())
            j["error"] = answer.error;
        std::cout << j.dump() << "\n";
    } else {
        for (std::size_t i = 0; i < screens.size(); ++i)
            std::cout << (i ? "\n" : "") << screens[i].first << "\n" << screens[i].second << "\n";
    }
    if (answer.outcome == ScanAnswer::Outcome::Failed) {
        std::cerr << "velqserve lookup: " << answer.error << "\n";
        return exit_code::kDatabase;
    }
    return answer.outcome == ScanAnswer::Outcome::Found ? exit_code::kOk : exit_code::kNotFound;
}

int Export(const Common &common, const std::string &output, bool spreadsheet)
{
    auto config = Configure(common);
    if (!config)
        return exit_code::kUsage;
    PriceStore::Opened opened = PriceStore::OpenFile(config->database, PriceStore::Open::Existing, false);
    if (!opened.store) {
        std::cerr << "velqserve export: " << opened.error << "\n";
        return exit_code::kDatabase;
    }
    std::string error;
    bool ok;
    if (output.empty() || output == "-") {
        ok = ExportCsv(*opened.store, std::cout, error, spreadsheet);
    } else {
        errno = 0;
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "velqserve export: cannot write " << output << (errno ? ": " + ErrnoText(errno) : "") << "\n";
            return exit_code::kUsage;
        }
        ok = ExportCsv(*opened.store, out, error, spreadsheet);
    }
    if (!ok) {
        std::cerr << "velqserve export: " << error << "\n";
        return exit_code::kDatabase;
    }
    return exit_code::kOk;
}

int Sync(const Common &common, bool json, bool full, bool allowShrink)
{
    auto config = Configure(common);
    if (!config)
        return exit_code::kUsage;
    if (config->central.url.empty()) {
        std::cerr << "velqserve sync: no central database (--db postgresql://... or [central] url in the "
                     "configuration)\n";
        return exit_code::kUsage;
    }
    if (auto refused = RefusedAsRoot("velqserve sync", common, *config))
        return *refused;
    const auto started = std::chrono::steady_clock::now();
    for (const std::string &warning : CentralUrlWarnings(config->central.url))
        std::cerr << "velqserve sync: warning: " << warning << "\n";
    const SyncResult result =
        SyncCopy(config->central, config->database, full ? SyncMode::Full : SyncMode::Changes, allowShrink);
    for (const std::string &warning : result.warnings)
        std::cerr << "velqserve sync: warning: " << warning << "\n";
    if (result.noChangeLog)
        std::cerr << "velqserve sync: warning: " << NoChangeLogNotice() << "\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const std::string &skipped : result.skipped)
        std::cerr << "velqserve sync: skipped " << skipped << "\n"; // escaped where read
    if (json) {
        nlohmann::json j{{"ok", result.ok},
                         {"rows", result.rows},
                         {"full", result.full},
                         {"read", result.read},
                         {"changed", result.changed},
                         {"seconds", seconds},
                         {"skipped", result.skipped},
                         {"copy", config->database.string()},
                         {"source", RedactUrl(config->central.url)}};
        if (!result.ok)
            j["error"] = result.error;
        if (result.refused)
            j["refused"] = true;
        std::cout << j.dump() << "\n";
    }
    if (!result.ok) {
        std::cerr << "velqserve sync: " << result.error << "; the copy " << config->database.string()
                  << " is unchanged\n";
        if (const std::string hint = MissingPasswordHint(result.error, common.config, common.db); !hint.empty())
            std::cerr << "velqserve sync: " << hint << "\n";
        return result.error.starts_with("the copy") ? exit_code::kDatabase : exit_code::kCentral;
    }
    if (result.full)
        std::fprintf(stderr, "info: copied %lld products from %s into %s in %.1f s%s\n",
                     static_cast<long long>(result.rows), RedactUrl(config->central.url).c_str(),
                     config->database.c_str(), seconds,
                     result.why.empty() ? "" : (" (whole list: " + result.why + ")").c_str());
    else
        std::fprintf(stderr, "info: applied %lld changed products from %s to %s in %.1f s (%lld products)\n",
                     static_cast<long long>(result.changed), RedactUrl(config->central.url).c_str(),
                     config->database.c_str(), seconds, static_cast<long long>(result.rows));
    return exit_code::kOk;
}

// Today's and tomorrow's changes unless told otherwise.
int ReportSchedule(const Common &common, const std::string &sinceText, const std::string &untilText, bool csv)
{
    auto config = Configure(common);
    if (!config)
        return exit_code::kUsage;
    const std::string today = LocalDate() + " 00:00:00";
    const auto since = sinceText.empty() ? std::optional<std::string>(today) : MomentOfText(sinceText);
    const auto until =
        untilText.empty() && since ? std::optional<std::string>(DaysBefore(*since, -2)) : MomentOfText(untilText);
    if (!since || !until || *until <= *since) {
        std::cerr << "velqserve report schedule: --since and --until take \"YYYY-MM-DD HH:MM\" or a date, "
                     "--until after --since\n";
        return exit_code::kUsage;
    }
    PriceStore::Opened opened = PriceStore::OpenFile(config->database, PriceStore::Open::Existing, false);
    if (!opened.store) {
        std::cerr << "velqserve report schedule: " << opened.error << "\n";
        return exit_code::kDatabase;
    }
    ScheduleReport report;
    std::string error;
    if (!BuildScheduleReport(*opened.store, *since, *until, report, error)) {
        std::cerr << "velqserve report schedule: " << error << "\n";
        return exit_code::kDatabase;
    }
    PrintSchedule(report, csv, std::cout);
    std::cout.flush();
    return exit_code::kOk;
}

int Report(const Common &common, bool top, const std::string &sinceText, bool csv, std::size_t limit)
{
    const char *name = top ? "velqserve report top" : "velqserve report not-found";
    const auto since = ParseSince(sinceText);
    if (!since) {
        std::cerr << name << ": --since takes Nd or Nh (such as 7d or 12h)\n";
        return exit_code::kUsage;
    }
    auto config = Configure(common);
    if (!config)
        return exit_code::kUsage;
    std::error_code ec;
    if (!std::filesystem::exists(config->database, ec)) {
        std::cerr << name << ": " << config->database.string() << " does not exist\n";
        return exit_code::kDatabase;
    }
    std::string error;
    std::unique_ptr<ScanReport> report = ScanReport::Open(ReportsFileFor(config->database), false, error);
    if (!report) {
        std::cerr << name << ": " << error << "\n";
        return exit_code::kDatabase;
    }
    const std::int64_t from =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
        *since;
    if (top) {
        auto rows = report->Top(from, limit, error);
        if (rows)
            PrintTop(*rows, csv, std::cout);
    } else {
        // The codes imported since they were scanned are no gaps any more: left out.
        auto rows = report->NotFound(from, ScanReport::kMaxNotFound, error);
        PriceStore::Opened list = PriceStore::OpenFile(config->database, PriceStore::Open::Existing, false);
        if (rows && !(list.store && DropListed(*rows, *list.store, config->weighed, limit, error)))
            error = list.store ? error : list.error;
        if (rows && error.empty())
            PrintNotFound(*rows, csv, std::cout);
    }
    if (!error.empty()) {
        std::cerr << name << ": " << error << "\n";
        return exit_code::kDatabase;
    }
    std::cout.flush();
    return exit_code::kOk;
}

// --test-hold CODE=MS
bool ParseHolds(const std::vector<std::string> &items, std::map<std::string, std::chrono::milliseconds> &holds)
{
    for (const std::string &item : items) {
        // The last equals sign divides the item, so the code itself may contain one: A=B=500 holds
        // the code A=B for 500 ms. An item without a code before the sign is refused.
        const auto eq = item.rfind('=');
        if (eq == std::string::npos || eq == 0)
            return false;
        try {
            // stol throws on text that is no number and on one out of range, and both become
            // false. A code given twice keeps its later value.
            holds[item.substr(0, eq)] = std::chrono::milliseconds(std::stol(item.substr(eq + 1)));
        } catch (...) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"velqserve: the price-lookup server for VELQUARD NET price checkers. Every barcode scanned at a "
                 "terminal is answered with the product's name and price from the price list (an SQLite file).",
                 "velqserve"};
    app.footer(kFooter);
    app.require_subcommand(1);
    app.set_version_flag("--version", "velqserve 2.0.0");
    Common common;
    common.commandLine.assign(argv, argv + argc);
    auto addCommon = [&](CLI::App *sub, bool withConfig) {
        sub->add_option("--db", common.db,
                        "the price list: an SQLite file (default velqserve.db, or the configuration's), or a "
                        "chain's central list postgresql://... read through its local copy");
        if (withConfig)
            sub->add_option("--config", common.config, "the configuration file")->check(CLI::ExistingFile);
    };

    bool verbose = false;
    std::vector<std::string> holdItems;
    CLI::App *run = app.add_subcommand("run", "answer the terminals' scans (until SIGTERM or SIGINT; SIGHUP sends the "
                                              "texts again)");
    addCommon(run, true);
    run->add_flag("--verbose", verbose, "log every scan too");
    run->add_option("--test-hold", holdItems, "for tests: lookups of CODE wait MS milliseconds (CODE=MS)")->group("");

    std::string csv;
    bool skipBad = false;
    CLI::App *import = app.add_subcommand("import", "replace the price list with a CSV file (while the server runs)");
    import
        ->add_option("FILE", csv,
                     "UTF-8 CSV with a header line: barcode,name,price[,unit,promo_price,promo_from,promo_to]")
        ->required();
    addCommon(import, true);
    import->add_flag("--skip-bad", skipBad, "import the good rows even when some are bad (each is still reported)");
    bool allowEmpty = false;
    import->add_flag("--allow-empty", allowEmpty, "replace the list even with no product (refused otherwise)");
    bool allowShrink = false;
    import->add_flag("--allow-shrink", allowShrink,
                     "replace the list even when that removes more than [server] max_removed_share of its "
                     "products (0.5 by default; refused otherwise)");

    std::string code, lookupAt;
    bool json = false;
    CLI::App *lookup = app.add_subcommand("lookup", "print the two display lines a terminal gets for CODE (UTF-8)");
    lookup->add_option("CODE", code, "the barcode")->required();
    addCommon(lookup, true);
    lookup->add_flag("--json", json,
                     "one JSON object: code, outcome, line1, line2, sound, at, screens, and for a found code the "
                     "product's row in force with the 30-day figure and where it came from");
    lookup->add_option("--at", lookupAt, "the moment of the scan, local \"YYYY-MM-DD HH:MM\" (default: now)");

    std::string output;
    CLI::App *exporter = app.add_subcommand("export", "write the price list as CSV (to standard output)");
    addCommon(exporter, true);
    exporter->add_option("-o,--output", output, "write to this file instead");
    bool spreadsheet = false;
    exporter->add_flag("--spreadsheet", spreadsheet,
                       "for a spreadsheet: a text cell beginning with = + - @ TAB or CR gets a leading ' (not a "
                       "formula; such a file no longer imports as it was)");

    CLI::App *push = app.add_subcommand("push", "make the running server send the fixed and advertisement texts to "
                                                "every terminal again (as SIGHUP does)");
    addCommon(push, true);

    bool syncJson = false;
    CLI::App *sync = app.add_subcommand("sync", "refresh the local copy of the central price list now "
                                                "(PostgreSQL; a running server uses it at once)");
    addCommon(sync, true);
    bool syncFull = false;
    sync->add_flag("--full", syncFull, "copy the whole list, not only the changes since the last refresh");
    bool syncAllowShrink = false;
    sync->add_flag("--allow-shrink", syncAllowShrink,
                   "take a refresh that empties the copy or removes more of it than [central] max_removed_share");
    sync->add_flag("--json", syncJson, "one JSON object: ok, rows, seconds, skipped, copy, source, error");

    CLI::App *report = app.add_subcommand(
        "report", "the store manager's reports from the scans: codes the price list lacks, the most scanned products");
    report->require_subcommand(1);
    report->footer("The reports are kept in the database beside the price list by the running server (written "
                   "every few seconds; at most 10000 codes not found, the least recently seen dropped first; scans "
                   "per product for 35 days). Times are local. Codes are printed with \\xNN for bytes that are "
                   "not printable; CSV cells beginning with = + - @ TAB or CR get a leading '.");
    std::string since;
    bool reportCsv = false;
    std::size_t reportLimit = 0;
    CLI::App *notFound = report->add_subcommand(
        "not-found", "every scanned code that the price list does not hold: how many times, first and last seen, "
                     "the latest terminal (the most scanned first); a code the list holds by now (imported since) "
                     "is left out");
    addCommon(notFound, true);
    notFound->add_option("--since", since, "codes last scanned in this period: Nd days or Nh hours (default 7d)");
    notFound->add_flag("--csv", reportCsv, "CSV with a header: code,count,first_seen,last_seen,terminal");
    notFound->add_option("--limit", reportLimit, "at most N codes (default 10000)")->check(CLI::Range(1, 10000));
    CLI::App *top = report->add_subcommand("top", "the most scanned products of the period");
    addCommon(top, true);
    top->add_option("--since", since,
                    "products scanned in this period: 1d the day, 7d the week, or Nd/Nh "
                    "(default 1d; counted by the hour)");
    top->add_flag("--csv", reportCsv, "CSV with a header: rank,barcode,name,count");
    top->add_option("--limit", reportLimit, "at most N products (default 20)")->check(CLI::Range(1, 10000));

    std::string until;
    CLI::App *schedule = report->add_subcommand(
        "schedule", "what switches when (regular prices, promotions beginning and ending, how many products) and "
                    "the promotions shown without the lowest price of 30 days");
    addCommon(schedule, true);
    schedule->add_option("--since", since, "from this local moment, \"YYYY-MM-DD HH:MM\" or a date (default: today)");
    schedule->add_option("--until", until, "up to this moment, not included (default: two days after --since)");
    schedule->add_flag("--csv", reportCsv,
                       "CSV: at,change,products; then barcode,name,promo_from,promo_to,lowest_30d_missing_because");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return exit_code::kUsage;
    }

    try {
        if (run->parsed()) {
            RunOptions options;
            auto config = Configure(common);
            if (!config)
                return exit_code::kUsage;
            if (auto refused = RefusedAsRoot("velqserve run", common, *config))
                return *refused;
            options.config = std::move(*config);
            if (!common.config.empty())
                options.configFile = common.config;
            if (!ParseHolds(holdItems, options.holds)) {
                std::cerr << "velqserve run: --test-hold takes CODE=MS\n";
                return exit_code::kUsage;
            }
            SetLogVerbose(verbose);
            return RunServer(options);
        }
        if (import->parsed())
            return Import(common, csv, skipBad, allowEmpty, allowShrink);
        if (sync->parsed())
            return Sync(common, syncJson, syncFull, syncAllowShrink);
        if (lookup->parsed())
            return Lookup(common, code, json, lookupAt);
        if (exporter->parsed())
            return Export(common, output, spreadsheet);
        if (notFound->parsed())
            return Report(common, false, since.empty() ? "7d" : since, reportCsv, reportLimit ? reportLimit : 10000);
        if (schedule->parsed())
            return ReportSchedule(common, since, until, reportCsv);
        if (top->parsed())
            return Report(common, true, since.empty() ? "1d" : since, reportCsv, reportLimit ? reportLimit : 20);
        if (push->parsed()) {
            auto config = Configure(common);
            if (!config)
                return exit_code::kUsage;
            return PushToServer(config->database);
        }
    } catch (const std::exception &e) {
        std::cerr << "velqserve: " << e.what() << "\n";
        return exit_code::kDatabase;
    }
    return exit_code::kUsage;
}
