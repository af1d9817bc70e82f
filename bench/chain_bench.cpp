// The chain benchmark's stores and writer (scripts/bench-chain starts the PostgreSQL
// server and fills the list): STORES threads, each refreshing its own SQLite copy with
// velqserve's own copy code (SyncCopy, CentralReader) in delta or full-copy mode, while
// a writer commits CHANGES price changes a minute in one transaction a second.  Each
// writer transaction also sets the price of a marker product to its batch number, so a
// store knows, after each refresh, which batches its copy holds.
//   velqserve_bench_chain URL DIR STORES CHANGES_PER_MINUTE SECONDS delta|full INTERVAL_SECONDS [STORE_URL]
// STORE_URL: where the stores read (a standby, a pooler); the writer writes to URL.
// VELQ_BENCH_CPU="name=PID,...": also the CPU of each of these processes and their
// children (a primary's and a standby's postmaster, PgBouncer), per minute and per check.
// VELQ_BENCH_QUIET_SECONDS=N: first N seconds of checks with no change at all, and the
// CPU of each such process per check then (what a check costs when nothing is new).
// Prints one JSON object with the figures.
#include "central_copy.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace {

using Clock = std::chrono::steady_clock;
using velqserve::SyncMode;

// CPU seconds (user + system) of every process named "postgres" but `except`.
double PostgresCpuSeconds(int except)
{
    double ticks = 0;
    DIR *proc = opendir("/proc");
    // If /proc cannot be opened the body does not run and the result is 0.
    while (dirent *e = proc ? readdir(proc) : nullptr) {
        // Names that are not numbers give 0 and are skipped. That is also why passing 0 as
        // `except` leaves no process out.
        const int pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == except)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name stands in parentheses and may itself contain spaces or parentheses,
        // hence the first "(" and the last ")". A process that ended since readdir gives an empty
        // text and is skipped here.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            text.substr(open + 1, close - open - 1) != "postgres")
            continue;
        // Skipping ") " starts the split at the third field of stat, the state, so index 11 is
        // field 14 and index 12 is field 15.
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field)
            fields.push_back(field);
        if (fields.size() > 12)
            ticks += std::stod(fields[11]) + std::stod(fields[12]); // utime, stime
    }
    if (proc)
        closedir(proc);
    // The fields count clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of process `root` and of its children, from the scheduler's own count in
// nanoseconds (/proc/PID/schedstat): a thousand backends that each run a few microseconds
// at a time would round down to nothing in the clock ticks of /proc/PID/stat.
double TreeCpuSeconds(int root)
{
    double nanoseconds = 0;
    DIR *proc = opendir("/proc");
    while (dirent *e = proc ? readdir(proc) : nullptr) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state, parent;
        rest >> state >> parent;
        if (pid != root && std::atoi(parent.c_str()) != root)
            continue;
        std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
        double ran = 0;
        if (schedstat >> ran)
            nanoseconds += ran;
    }
    if (proc)
        closedir(proc);
    return nanoseconds / 1e9;
}

// VELQ_BENCH_CPU's processes: name and PID.
std::vector<std::pair<std::string, int>> NamedProcesses()
{
    std::vector<std::pair<std::string, int>> out;
    const char *text = std::getenv("VELQ_BENCH_CPU");
    std::istringstream in(text ? text : "");
    for (std::string item; std::getline(in, item, ',');)
        if (const auto eq = item.find('='); eq != std::string::npos)
            out.emplace_back(item.substr(0, eq), std::atoi(item.c_str() + eq + 1));
    return out;
}

// write_bytes (reached the block layer) and wchar (written by calls) of this process.
std::pair<double, double> Writes()
{
    std::ifstream io("/proc/self/io");
    double writeBytes = 0, wchar = 0;
    // The file is a run of "key: value" pairs, read in turn; if it cannot be opened both figures
    // stay 0.
    for (std::string key; io >> key;) {
        double v = 0;
        io >> v;
        if (key == "write_bytes:")
            writeBytes = v;
        else if (key == "wchar:")
            wchar = v;
    }
    return {writeBytes, wchar};
}

// The marker's price is the number of the newest batch in the copy; -1 means that the file, the
// table or the row could not be read.
long MarkerIn(const std::string &copy)
{
    sqlite3 *db = nullptr;
    long value = -1;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to two seconds for a lock held by another connection instead of failing at
        // once.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT price FROM products WHERE barcode = 'MARKER'", -1, &s, nullptr);
        if (s && sqlite3_step(s) == SQLITE_ROW)
            value = static_cast<long>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
    }
    // SQLite normally gives a handle even when opening fails, so it is closed on both paths.
    sqlite3_close(db);
    return value;
}

// Takes the vector by value, so the caller's order is kept. With 60 values, p = 0.5 picks index 30
// and p = 0.99 index 59, the largest; the cap covers p = 1. An empty list gives -1.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s URL DIR STORES CHANGES_PER_MINUTE SECONDS delta|full INTERVAL_SECONDS\n",
                     argv[0]);
        return 2;
    }
    const std::string url = argv[1], dir = argv[2], mode = argv[6];
    const std::string storeUrl = argc > 8 ? argv[8] : url;
    const int stores = std::atoi(argv[3]), perMinute = std::atoi(argv[4]), seconds = std::atoi(argv[5]);
    const int interval = std::atoi(argv[7]);
    const bool delta = mode == "delta";
    velqserve::CentralConfig central;
    central.url = storeUrl;
    central.checkEvery = std::chrono::seconds(delta ? interval : 0);
    central.statementTimeout = std::chrono::seconds(600);

    // Batches count from 1 in every run.
    {
        PGconn *c = PQconnectdb(url.c_str());
        PQclear(PQexec(c, "UPDATE products SET price = 0 WHERE barcode = 'MARKER'"));
        PQfinish(c);
    }
    // The first store's copy, whole; the others start from a copy of that file.
    const std::string first = dir + "/store-0.db";
    const velqserve::SyncResult seed = velqserve::SyncCopy(central, first, SyncMode::Full);
    if (!seed.ok) {
        std::fprintf(stderr, "seed copy: %s\n", seed.error.c_str());
        return 1;
    }
    for (int i = 1; i < stores; ++i)
        std::filesystem::copy_file(first, dir + "/store-" + std::to_string(i) + ".db",
                                   std::filesystem::copy_options::overwrite_existing);

    PGconn *writer = PQconnectdb(url.c_str());
    if (PQstatus(writer) != CONNECTION_OK) {
        std::fprintf(stderr, "writer: %s", PQerrorMessage(writer));
        return 1;
    }
    long products = 0;
    {
        PGresult *r = PQexec(writer, "SELECT count(*) FROM products");
        products = std::atol(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    const int writerPid = PQbackendPID(writer);

    std::mutex mutex;
    std::vector<Clock::time_point> committed;    // by batch (1..)
    std::vector<Clock::time_point> lastStoreHas; // by batch: the latest store to hold it
    std::vector<int> storesHolding;
    std::atomic<long long> refreshes{0}, rowsRead{0}, batchesRead{0}, failures{0};
    std::atomic<bool> stop{false};

    auto store = [&](int i) {
        velqserve::CentralReader reader(central);
        const std::string copy = dir + "/store-" + std::to_string(i) + ".db";
        long seen = MarkerIn(copy);
        std::mt19937 random(static_cast<unsigned>(i));
        // Spread over the interval, as stores started at different times are.
        auto next = Clock::now() + std::chrono::milliseconds(random() % (interval * 1000));
        while (!stop) {
            std::this_thread::sleep_until(std::min(next, Clock::now() + std::chrono::milliseconds(200)));
            if (Clock::now() < next)
                continue;
            next += std::chrono::seconds(interval);
            const velqserve::SyncResult r =
                velqserve::SyncCopy(central, copy, delta ? SyncMode::Changes : SyncMode::Full, reader);
            if (!r.ok) {
                ++failures;
                continue;
            }
            ++refreshes;
            rowsRead += r.read;
            batchesRead += r.batches;
            const long has = MarkerIn(copy);
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            for (long b = std::max(seen + 1, 1L); b <= has && b < static_cast<long>(committed.size()); ++b) {
                lastStoreHas[b] = std::max(lastStoreHas[b], now);
                ++storesHolding[b];
            }
            seen = std::max(seen, has);
        }
    };

    const auto named = NamedProcesses();
    std::string quietFigures;
    std::vector<std::thread> threads;
    if (const char *quiet = std::getenv("VELQ_BENCH_QUIET_SECONDS"); quiet && std::atoi(quiet) > 0) {
        for (int i = 0; i < stores; ++i)
            threads.emplace_back(store, i);
        std::this_thread::sleep_for(std::chrono::seconds(interval + 1)); // every store has checked once
        std::vector<double> before;
        for (const auto &[name, pid] : named)
            before.push_back(TreeCpuSeconds(pid));
        const long long checksBefore = refreshes;
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(quiet)));
        const long long quietChecks = refreshes - checksBefore;
        for (std::size_t i = 0; i < named.size(); ++i) {
            char part[120];
            std::snprintf(part, sizeof part, ", \"%s_cpu_ms_per_quiet_check\": %.3f", named[i].first.c_str(),
                          quietChecks
                              ? (TreeCpuSeconds(named[i].second) - before[i]) * 1000 / static_cast<double>(quietChecks)
                              : 0.0);
            quietFigures += part;
        }
        quietFigures += ", \"quiet_checks\": " + std::to_string(quietChecks);
    }
    std::vector<double> named0;
    for (const auto &[name, pid] : named)
        named0.push_back(TreeCpuSeconds(pid));
    const long long refreshes0 = refreshes;
    const double cpu0 = PostgresCpuSeconds(writerPid), all0 = PostgresCpuSeconds(0);
    const auto writes0 = Writes();
    const auto start = Clock::now();
    for (int i = static_cast<int>(threads.size()); i < stores; ++i)
        threads.emplace_back(store, i);

    // The writer: one transaction a second of perMinute / 60 random price changes.
    std::mt19937 random(42);
    const int perBatch = std::max(1, perMinute / 60);
    long long changes = 0;
    for (int b = 1; b <= seconds; ++b) {
        std::string sql = "BEGIN;";
        for (int k = 0; k < perBatch; ++k)
            sql += "UPDATE products SET price = " + std::to_string(100 + random() % 100000) + " WHERE barcode = 'B" +
                   std::to_string(random() % products) + "';";
        sql += "UPDATE products SET price = " + std::to_string(b) + " WHERE barcode = 'MARKER'; COMMIT";
        {
            std::lock_guard lock(mutex);
            committed.resize(b + 1);
            lastStoreHas.resize(b + 1);
            storesHolding.resize(b + 1);
        }
        PGresult *r = PQexec(writer, sql.c_str());
        const auto at = Clock::now();
        PQclear(r);
        changes += perBatch;
        {
            std::lock_guard lock(mutex);
            committed[b] = at;
        }
        std::this_thread::sleep_until(start + std::chrono::seconds(b));
    }
    const auto writing = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu1 = PostgresCpuSeconds(writerPid), all1 = PostgresCpuSeconds(0);
    const long long checks = refreshes - refreshes0;
    std::string perProcess;
    for (std::size_t i = 0; i < named.size(); ++i) {
        const double used = TreeCpuSeconds(named[i].second) - named0[i];
        char part[160];
        std::snprintf(part, sizeof part, ", \"%s_cpu_seconds_per_minute\": %.2f, \"%s_cpu_ms_per_check\": %.3f",
                      named[i].first.c_str(), used / (writing / 60), named[i].first.c_str(),
                      checks ? used * 1000 / static_cast<double>(checks) : 0.0);
        perProcess += part;
    }
    perProcess += quietFigures;
    const auto writes1 = Writes();
    // The stores catch up with the last batches.
    const auto grace = Clock::now() + std::chrono::seconds(interval + 10);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(mutex);
        if (storesHolding.back() >= stores || Clock::now() > grace)
            break;
    }
    stop = true;
    for (std::thread &t : threads)
        t.join();
    PQfinish(writer);

    std::vector<double> delays;
    int incomplete = 0;
    for (int b = 1; b <= seconds; ++b) {
        if (storesHolding[b] < stores) {
            ++incomplete;
            continue;
        }
        delays.push_back(std::chrono::duration<double>(lastStoreHas[b] - committed[b]).count());
    }
    const double minutes = writing / 60;
    std::printf("{\"mode\": \"%s\", \"stores\": %d, \"products\": %ld, \"changes_per_minute\": %d, "
                "\"seconds\": %d, \"interval_seconds\": %d, \"changes\": %lld, \"refreshes\": %lld, "
                "\"failures\": %lld, \"rows_read_per_store_refresh\": %.2f, \"batches_read_per_store_refresh\": %.2f, "
                "\"central_cpu_seconds_per_minute\": %.2f, \"central_cpu_seconds_per_minute_with_writer\": %.2f, "
                "\"change_to_last_copy_p50_s\": %.2f, "
                "\"change_to_last_copy_p99_s\": %.2f, \"batches_not_in_every_copy\": %d, "
                "\"copy_write_bytes_per_store_minute\": %.0f, \"copy_wchar_per_store_minute\": %.0f%s}\n",
                mode.c_str(), stores, products, perMinute, seconds, interval, changes, refreshes.load(),
                failures.load(), refreshes ? static_cast<double>(rowsRead) / static_cast<double>(refreshes) : 0.0,
                refreshes ? static_cast<double>(batchesRead) / static_cast<double>(refreshes) : 0.0,
                (cpu1 - cpu0) / minutes, (all1 - all0) / minutes, Percentile(delays, 0.5), Percentile(delays, 0.99),
                incomplete, (writes1.first - writes0.first) / stores / minutes,
                (writes1.second - writes0.second) / stores / minutes, perProcess.c_str());
    return 0;
}
