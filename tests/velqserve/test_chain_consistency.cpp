// A store's copy is the central list as of one commit, never an older one: against a
// real PostgreSQL 15 primary, a pg_basebackup -R hot standby and PgBouncer in
// transaction mode in front of it (tests/pg/with_chain_cluster.sh starts them).
//
// The main case: writers in random transactions (updates, deletes, re-inserts, zone
// prices; READ COMMITTED, REPEATABLE READ, SERIALIZABLE; SET CONSTRAINTS ALL IMMEDIATE)
// beside a transaction that holds an xid and stays idle, while stores refresh
// throughout, one from the primary, one from the standby through the pooler.  Each
// writer records the central list as its commit left it (its commits pass the test's
// own lock one at a time, and the list is read before the next may commit), so every
// refresh's copy must be one of those states, no older than the copy's last one.
// Then each of the faults that such a copy once had, as a case of its own.
//
//   velqserve_chain_consistency CENTRAL_SCHEMA_SQL     (through with_chain_cluster.sh)
//   VELQ_CONSISTENCY_SECONDS: how long the writers write (default 6)
#include "central_copy.h"
#include "copy_changes.h"
#include "price_store.h"
#include "sql_script.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace velqserve {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using test::ReadFile;
using test::ScriptSql;
using test::TempDir;

std::string gSchema;

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// One connection; statements with bound parameters.
class Pg {
public:
    explicit Pg(const std::string &url) : conn_(PQconnectdb(url.c_str()))
    {
        PQsetNoticeProcessor(
            conn_, [](void *, const char *) {}, nullptr);
    }
    ~Pg() { PQfinish(conn_); }
    Pg(const Pg &) = delete;
    Pg &operator=(const Pg &) = delete;
    bool Ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    std::string Error() const { return PQerrorMessage(conn_); }
    PGconn *Conn() { return conn_; }
    // Runs `sql`; false with error() when it fails.
    bool Run(const std::string &sql, const std::vector<std::string> &params = {}, std::string *value = nullptr)
    {
        std::vector<const char *> p;
        for (const std::string &s : params)
            p.push_back(s.c_str());
        PGresult *r =
            PQexecParams(conn_, sql.c_str(), static_cast<int>(p.size()), nullptr, p.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (ok && value)
            *value = PQntuples(r) > 0 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
        error_ = ok ? "" : PQresultErrorMessage(r);
        state_ = ok ? "" : (PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : "");
        PQclear(r);
        return ok;
    }
    std::string Value(const std::string &sql, const std::vector<std::string> &params = {})
    {
        std::string v;
        EXPECT_TRUE(Run(sql, params, &v)) << sql << ": " << error_;
        return v;
    }
    void Must(const std::string &sql, const std::vector<std::string> &params = {})
    {
        ASSERT_TRUE(Run(sql, params)) << sql << ": " << error_;
    }
    const std::string &LastError() const { return error_; }
    const std::string &LastState() const { return state_; }

private:
    PGconn *conn_;
    std::string error_, state_;
};

// The central list as a store of `zone` holds it: "barcode:price" and its future rows
// ";valid_from=price" (the zone's own where it has any, none where its zone price
// holds, else the base list's), sorted, one text.  Written here apart from the schema's
// own functions, so that a fault of theirs shows.
constexpr const char *kCentralState =
    "SELECT coalesce(string_agg(p.barcode || ':' || coalesce(z.price, p.price) || coalesce(("
    "  SELECT string_agg(';' || to_char(s.valid_from, 'YYYY-MM-DD HH24:MI') || '=' || s.price, '' "
    "                    ORDER BY s.valid_from) FROM scheduled_prices s "
    "   WHERE s.barcode = p.barcode AND s.zone = CASE "
    "     WHEN $1 = '' THEN '' "
    "     WHEN EXISTS (SELECT 1 FROM scheduled_prices o WHERE o.zone = $1 AND o.barcode = p.barcode) THEN $1 "
    "     WHEN z.barcode IS NOT NULL THEN NULL ELSE '' END), ''), ',' ORDER BY p.barcode), '') "
    "FROM products p LEFT JOIN zone_prices z ON z.zone = $1 AND z.barcode = p.barcode";

std::string CopyState(const std::filesystem::path &copy)
{
    PriceStore::Opened opened = PriceStore::OpenFile(copy, PriceStore::Open::Existing, false);
    if (!opened.store)
        return "(no copy: " + opened.error + ")";
    std::map<std::string, std::string> rows; // by barcode, as the central text is ordered
    std::string error;
    opened.store->ForEach( // in barcode and valid_from order: the product's own row first
        [&](const Product &p) {
            rows[p.barcode] +=
                p.validFrom.empty() ? std::to_string(p.price) : ";" + p.validFrom + "=" + std::to_string(p.price);
        },
        error);
    std::string out;
    for (const auto &[barcode, state] : rows)
        out += (out.empty() ? "" : ",") + barcode + ":" + state;
    return out;
}

class ChainCluster : public ::testing::Test {
protected:
    void SetUp() override
    {
        primary_ = Env("VELQ_PG_URL");
        standby_ = Env("VELQ_STANDBY_URL");
        pooler_ = Env("VELQ_POOLER_URL");
        if (primary_.empty() || pooler_.empty())
            GTEST_SKIP() << "needs tests/pg/with_chain_cluster.sh";
        Pg admin(primary_);
        ASSERT_TRUE(admin.Ok()) << admin.Error();
        admin.Must("DROP SCHEMA IF EXISTS public CASCADE");
        admin.Must("CREATE SCHEMA public");
        PGresult *r = PQexec(admin.Conn(), ScriptSql(gSchema).c_str()); // the documented file
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(admin.Conn());
        PQclear(r);
        admin.Must("CREATE TABLE test_idle (x int)");
    }
    CentralConfig Store(const std::string &url, const std::string &zone = "") const
    {
        CentralConfig c;
        c.url = url;
        c.zone = zone;
        c.statementTimeout = 30s;
        c.connectTimeout = 5s;
        return c;
    }
    // Waits until the standby has replayed everything the primary wrote so far.
    void CatchUp()
    {
        Pg p(primary_), s(standby_);
        const std::string lsn = p.Value("SELECT pg_current_wal_lsn()::text");
        for (int i = 0; i < 400; ++i) {
            if (s.Value("SELECT pg_last_wal_replay_lsn() >= $1::pg_lsn", {lsn}) == "t")
                return;
            std::this_thread::sleep_for(25ms);
        }
        FAIL() << "the standby did not catch up";
    }
    void Seed(int products, const std::vector<int> &zoned = {})
    {
        Pg p(primary_);
        p.Must("INSERT INTO products (barcode, name, price, unit) SELECT 'T' || lpad(i::text, 4, '0'), 'Produkt ' "
               "|| i, 100 + i, 'szt' FROM generate_series(1, $1::int) i",
               {std::to_string(products)});
        for (int i : zoned)
            p.Must("INSERT INTO zone_prices (zone, barcode, price) VALUES ('S', 'T' || lpad($1, 4, '0'), 50)",
                   {std::to_string(i)});
    }
    std::string Central(const std::string &zone = "")
    {
        Pg p(primary_);
        return p.Value(kCentralState, {zone});
    }
    // A refresh that must succeed, and the copy it left.
    SyncResult Refresh(const CentralConfig &store, const std::filesystem::path &copy, CentralReader &reader,
                       SyncMode mode = SyncMode::Changes)
    {
        SyncResult r = SyncCopy(store, copy, mode, reader);
        EXPECT_TRUE(r.ok) << r.error;
        return r;
    }

    std::string primary_, standby_, pooler_;
    TempDir dir_;
};

// The central states by commit, in commit order, with the index of each text.
class History {
public:
    void Add(const std::string &base, const std::string &zoned)
    {
        std::lock_guard lock(mutex_);
        const std::size_t at = states_.size();
        states_.push_back({base, zoned});
        index_[0][base].push_back(at);
        index_[1][zoned].push_back(at);
    }
    // The first recorded state at or after `from` that is `text` (zone 0 base, 1 zone);
    // the copy's state may be a commit whose writer has not recorded it yet: waited for.
    std::optional<std::size_t> Find(int zone, const std::string &text, std::size_t from)
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            {
                std::lock_guard lock(mutex_);
                auto it = index_[zone].find(text);
                if (it != index_[zone].end()) {
                    auto at = std::lower_bound(it->second.begin(), it->second.end(), from);
                    if (at != it->second.end())
                        return *at;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    std::size_t Size()
    {
        std::lock_guard lock(mutex_);
        return states_.size();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> states_;
    std::map<std::string, std::vector<std::size_t>> index_[2];
};

// One writer's random transactions until `stop`; each commit's central state recorded.
void Write(const std::string &url, unsigned seed, int products, History &history, std::atomic<bool> &stop,
           std::atomic<int> &commits, std::atomic<int> &failures)
{
    Pg pg(url);
    if (!pg.Ok()) {
        ADD_FAILURE() << pg.Error();
        return;
    }
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto code = [&] {
        char c[16];
        std::snprintf(c, sizeof c, "T%04d", 1 + pick(products));
        return std::string(c);
    };
    const char *levels[] = {"READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE"};
    while (!stop) {
        bool ok = pg.Run(std::string("BEGIN ISOLATION LEVEL ") + levels[pick(3)]);
        if (ok && pick(5) == 0)
            ok = pg.Run("SET CONSTRAINTS ALL IMMEDIATE");
        for (int n = 1 + pick(3); ok && n > 0; --n) {
            const std::string price = std::to_string(1 + pick(100000));
            // A future row on one of three mornings, of the base list or of zone S.
            const std::string morning = "2030-01-0" + std::to_string(1 + pick(3)) + " 06:00";
            const std::string zone = pick(2) ? "" : "S";
            switch (pick(11)) {
            case 0:
            case 1:
            case 2:
            case 3:
                ok = pg.Run("UPDATE products SET price = $2 WHERE barcode = $1", {code(), price});
                break;
            case 4:
                ok = pg.Run("DELETE FROM products WHERE barcode = $1", {code()});
                break;
            case 5:
                ok = pg.Run("INSERT INTO products (barcode, name, price, unit) VALUES ($1, 'Znowu', $2, 'szt') "
                            "ON CONFLICT (barcode) DO UPDATE SET price = EXCLUDED.price",
                            {code(), price});
                break;
            case 6:
                ok = pg.Run("INSERT INTO zone_prices (zone, barcode, price) VALUES ('S', $1, $2) "
                            "ON CONFLICT (zone, barcode) DO UPDATE SET price = EXCLUDED.price",
                            {code(), price});
                break;
            case 8:
                ok = pg.Run("INSERT INTO scheduled_prices (zone, barcode, valid_from, price) VALUES ($1, $2, $3, $4) "
                            "ON CONFLICT (zone, barcode, valid_from) DO UPDATE SET price = EXCLUDED.price",
                            {zone, code(), morning, price});
                break;
            case 9:
                ok = pg.Run("DELETE FROM scheduled_prices WHERE zone = $1 AND barcode = $2", {zone, code()});
                break;
            case 10: // the chain folds a future row into its product, as at its minute
                ok = pg.Run("WITH due AS (DELETE FROM scheduled_prices WHERE zone = '' AND barcode = $1 "
                            "AND valid_from = $2 RETURNING barcode, price) "
                            "UPDATE products p SET price = due.price FROM due WHERE p.barcode = due.barcode",
                            {code(), morning});
                break;
            default:
                ok = pg.Run("DELETE FROM zone_prices WHERE zone = 'S' AND barcode = $1", {code()});
                break;
            }
            if (ok && pick(4) == 0)
                ok = pg.Run("SELECT pg_sleep(0.005)");
        }
        // The test's own commit order: one commit at a time, its state read before the next.
        if (ok)
            ok = pg.Run("SELECT pg_advisory_lock(7, 7)");
        const bool locked = ok;
        if (ok)
            ok = pg.Run("COMMIT");
        if (ok) {
            std::string base, zoned;
            if (pg.Run(kCentralState, {""}, &base) && pg.Run(kCentralState, {"S"}, &zoned)) {
                history.Add(base, zoned);
                ++commits;
            } else {
                ADD_FAILURE() << "the central state after a commit: " << pg.LastError();
            }
        } else {
            ++failures; // serialization failures and deadlocks are the writers' lot
            pg.Run("ROLLBACK");
        }
        if (locked || !ok)
            pg.Run("SELECT pg_advisory_unlock_all()");
    }
}

TEST_F(ChainCluster, EveryRefreshIsOneCommittedCentralStateNeverAnOlderOne)
{
    const int products = 40;
    Seed(products, {1, 2, 3, 4, 5});
    History history;
    history.Add(Central(""), Central("S"));
    CatchUp();
    struct StoreRun {
        const char *name;
        CentralConfig central;
        int zone; // 0 base, 1 zone S
        std::filesystem::path copy;
        std::size_t at = 0;
        int refreshes = 0, wholeCopies = 0, failed = 0;
        std::vector<std::string> problems;
    };
    std::vector<StoreRun> stores = {
        {"base, primary", Store(primary_), 0, dir_ / "a.db", 0, 0, 0, 0, {}},
        {"zone S, standby through PgBouncer", Store(pooler_, "S"), 1, dir_ / "b.db", 0, 0, 0, 0, {}},
        {"zone S, primary", Store(primary_, "S"), 1, dir_ / "c.db", 0, 0, 0, 0, {}},
    };
    for (StoreRun &s : stores) {
        const SyncResult first = SyncCopy(s.central, s.copy, SyncMode::Changes);
        ASSERT_TRUE(first.ok) << s.name << ": " << first.error;
        ASSERT_TRUE(first.full);
    }
    // An idle transaction that holds an xid for the whole run.
    Pg idle(primary_);
    idle.Must("BEGIN");
    idle.Must("INSERT INTO test_idle VALUES (1)");

    const long seconds = Env("VELQ_CONSISTENCY_SECONDS").empty() ? 6 : std::stol(Env("VELQ_CONSISTENCY_SECONDS"));
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0}, failures{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < 4; ++w)
        threads.emplace_back(Write, primary_, 1000 + w, products, std::ref(history), std::ref(stop), std::ref(commits),
                             std::ref(failures));
    std::atomic<bool> storesStop{false};
    auto check = [&](StoreRun &s, CentralReader &reader) {
        const SyncResult r = SyncCopy(s.central, s.copy, SyncMode::Changes, reader);
        if (!r.ok) {
            ++s.failed;
            if (s.problems.size() < 5)
                s.problems.push_back("a refresh failed: " + r.error);
            return;
        }
        ++s.refreshes;
        s.wholeCopies += r.full ? 1 : 0;
        const std::string state = CopyState(s.copy);
        const auto found = history.Find(s.zone, state, s.at);
        if (!found) {
            if (s.problems.size() < 5)
                s.problems.push_back("a copy that is no committed central state at or after state " +
                                     std::to_string(s.at) + ": " + state);
        } else {
            s.at = *found;
        }
    };
    std::vector<std::thread> readers;
    for (StoreRun &s : stores)
        readers.emplace_back([&, store = &s] {
            CentralReader reader(store->central);
            while (!storesStop) {
                check(*store, reader);
                std::this_thread::sleep_for(20ms);
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    storesStop = true;
    for (std::thread &t : readers)
        t.join();
    CatchUp();
    for (StoreRun &s : stores) {
        CentralReader reader(s.central);
        check(s, reader);
        EXPECT_EQ(CopyState(s.copy), Central(s.zone ? "S" : "")) << s.name << ": at the end";
        EXPECT_THAT(s.problems, ::testing::IsEmpty()) << s.name;
        EXPECT_EQ(s.failed, 0) << s.name;
        EXPECT_EQ(s.wholeCopies, 0) << s.name << ": a refresh by changes suffices throughout";
        EXPECT_GT(s.refreshes, 10) << s.name;
        std::printf("%s: %d refreshes, %d whole copies, reached state %zu of %zu\n", s.name, s.refreshes, s.wholeCopies,
                    s.at, history.Size());
    }
    std::printf("writers: %d commits, %d transactions failed (serialization, deadlock)\n", commits.load(),
                failures.load());
    EXPECT_GT(commits.load(), 50);
    idle.Run("ROLLBACK");
}

// A mass deletion at the centre is refused by both ways of refreshing, the copy kept;
// --allow-shrink takes it.
TEST_F(ChainCluster, AMassDeletionIsRefusedAndTheCopyKept)
{
    Seed(10);
    const CentralConfig store = Store(primary_);
    const auto copy = dir_ / "copy.db";
    CentralReader reader(store);
    Refresh(store, copy, reader);
    const std::string before = CopyState(copy);
    Pg p(primary_);
    struct Case {
        const char *what, *sql, *error;
    } cases[] = {
        {"every product", "DELETE FROM products", "remove all 10 products and leave none"},
        {"six of ten", "DELETE FROM products WHERE barcode <= 'T0006'", "remove 6 of 10 products, more than the 50%"},
    };
    for (const Case &c : cases) {
        p.Must("BEGIN");
        p.Must(c.sql);
        p.Must("COMMIT");
        for (SyncMode mode : {SyncMode::Changes, SyncMode::Full}) {
            const SyncResult r = SyncCopy(store, copy, mode, reader);
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_TRUE(r.refused) << c.what;
            EXPECT_THAT(r.error, HasSubstr(c.error)) << c.what << " " << (mode == SyncMode::Full ? "whole" : "changes");
            EXPECT_EQ(CopyState(copy), before) << c.what;
        }
        p.Must("TRUNCATE products");
        Seed(10);
        Refresh(store, copy, reader); // a TRUNCATE: a whole copy again
    }
    p.Must("DELETE FROM products");
    const SyncResult taken = SyncCopy(store, copy, SyncMode::Changes, reader, true);
    EXPECT_TRUE(taken.ok) << taken.error;
    EXPECT_EQ(CopyState(copy), "");
}

// 'P1 ' is not P1: skipped and named by the whole copy and the changes, P1 untouched.
TEST_F(ChainCluster, ACodeWithABlankNeverOverwritesTheRealProduct)
{
    Pg p(primary_);
    p.Must("INSERT INTO products (barcode, name, price) VALUES ('P1 ', 'Blank', 999), ('P1', 'Real', 100)");
    const CentralConfig store = Store(primary_);
    const auto copy = dir_ / "copy.db";
    CentralReader reader(store);
    const SyncResult whole = Refresh(store, copy, reader);
    EXPECT_TRUE(whole.full);
    EXPECT_EQ(CopyState(copy), "P1:100");
    ASSERT_EQ(whole.skipped.size(), 1u);
    p.Must("UPDATE products SET price = 555 WHERE barcode = 'P1 '");
    const SyncResult changed = Refresh(store, copy, reader);
    EXPECT_FALSE(changed.full);
    EXPECT_EQ(CopyState(copy), "P1:100");
    EXPECT_EQ(changed.skipped, whole.skipped);
    p.Must("DELETE FROM products WHERE barcode = 'P1 '");
    Refresh(store, copy, reader);
    EXPECT_EQ(CopyState(copy), "P1:100");
}

// A central database restored from pg_dump (and new changes after it, numbered as the
// lost ones were): the copy notices, copies the list whole and says why.
TEST_F(ChainCluster, ARestoreFromADumpIsNoticedAndCopiedWhole)
{
    Pg admin(Env("VELQ_PG_ADMIN_URL"));
    ASSERT_TRUE(admin.Ok()) << admin.Error();
    admin.Must("DROP DATABASE IF EXISTS restored");
    admin.Must("CREATE DATABASE restored OWNER velquard");
    std::string url = primary_;
    url.replace(url.find("/velquard?"), 10, "/restored?");
    {
        Pg p(url);
        PGresult *r = PQexec(p.Conn(), ScriptSql(gSchema).c_str());
        ASSERT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(p.Conn());
        PQclear(r);
        p.Must("INSERT INTO products (barcode, name, price) SELECT 'T' || i, 'Produkt', 100 FROM "
               "generate_series(1, 10) i");
    }
    const auto dump = dir_ / "prices.dump";
    ASSERT_EQ(std::system(("pg_dump -Fc -f " + dump.string() + " '" + url + "'").c_str()), 0);
    const CentralConfig store = Store(url);
    const auto copy = dir_ / "copy.db";
    {
        CentralReader reader(store);
        Refresh(store, copy, reader);
        Pg p(url);
        for (int i = 1; i <= 3; ++i)
            p.Must("UPDATE products SET price = 200 + $1::int WHERE barcode = 'T' || $1", {std::to_string(i)});
        Refresh(store, copy, reader);
    }
    auto restore = [&] {
        admin.Must("DROP DATABASE restored WITH (FORCE)");
        admin.Must("CREATE DATABASE restored OWNER velquard");
        ASSERT_EQ(std::system(("pg_restore -d '" + url + "' " + dump.string()).c_str()), 0);
    };
    struct Case {
        const char *what;
        int changesAfter; // the lost ones were 3
        const char *why;
    } cases[] = {
        {"new changes past the copy's batch", 5, "is not the one this copy applied"},
        {"no change after it", 0, "below this copy's"},
    };
    for (const Case &c : cases) {
        restore();
        Pg p(url);
        for (int i = 1; i <= c.changesAfter; ++i)
            p.Must("UPDATE products SET price = 300 + $1::int WHERE barcode = 'T' || $1", {std::to_string(i + 3)});
        CentralReader reader(store);
        const SyncResult r = Refresh(store, copy, reader);
        EXPECT_TRUE(r.full) << c.what;
        EXPECT_THAT(r.why, HasSubstr(c.why)) << c.what;
        EXPECT_THAT(r.warnings, ::testing::Contains(HasSubstr("restored from a backup or failed over"))) << c.what;
        EXPECT_EQ(CopyState(copy), p.Value(kCentralState, {""})) << c.what;
        const SyncResult next = Refresh(store, copy, reader);
        EXPECT_FALSE(next.full) << c.what;
        EXPECT_THAT(next.warnings, ::testing::IsEmpty()) << c.what;
        // Lost after the dump, new ones take their numbers: 5 changes overtake the copy's batch.
        if (c.changesAfter) {
            p.Must("UPDATE products SET price = 1 WHERE barcode = 'T10'");
            Refresh(store, copy, reader);
            EXPECT_EQ(CopyState(copy), p.Value(kCentralState, {""})) << c.what;
        }
    }
}

// Orders of commits and refreshes that once left a copy wrong: after each refresh the
// copy must equal the centre.
TEST_F(ChainCluster, CommitsAroundARefreshNeverLoseOrUndoAChange)
{
    Seed(5, {1});
    const CentralConfig base = Store(primary_), zoned = Store(primary_, "S");
    const auto baseCopy = dir_ / "base.db", zonedCopy = dir_ / "zoned.db";
    CentralReader baseReader(base), zonedReader(zoned);
    Refresh(base, baseCopy, baseReader);
    Refresh(zoned, zonedCopy, zonedReader);
    auto refreshed = [&](const char *what) {
        Refresh(base, baseCopy, baseReader);
        Refresh(zoned, zonedCopy, zonedReader);
        EXPECT_EQ(CopyState(baseCopy), Central("")) << what;
        EXPECT_EQ(CopyState(zonedCopy), Central("S")) << what;
    };
    Pg idle(primary_), t1(primary_), t2(primary_), t3(primary_);
    idle.Must("BEGIN");
    idle.Must("INSERT INTO test_idle VALUES (1)");

    // Three transactions: one idle, two writers of one product; the older batch must
    // not come back after the newer one.
    t1.Must("BEGIN");
    t1.Must("UPDATE products SET price = 201 WHERE barcode = 'T0002'");
    refreshed("a writer open");
    t1.Must("COMMIT");
    t2.Must("UPDATE products SET price = 202 WHERE barcode = 'T0002'");
    refreshed("two writers of one product committed");

    // An early-numbered batch (constraints checked at once) that commits after a read
    // that saw a later writer's commit: today the later commit waits for it.
    t2.Must("BEGIN");
    t2.Must("UPDATE products SET price = 301 WHERE barcode = 'T0003'"); // xid first, packs at its commit
    t1.Must("BEGIN");
    t1.Must("SET CONSTRAINTS ALL IMMEDIATE");
    t1.Must("UPDATE products SET price = 302 WHERE barcode = 'T0004'"); // a later xid, packed (numbered) now
    ASSERT_EQ(PQsendQuery(t2.Conn(), "COMMIT"), 1);
    refreshed("an early-numbered batch not committed yet");
    t1.Must("COMMIT");
    while (PGresult *r = PQgetResult(t2.Conn())) {
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
    }
    refreshed("the early-numbered batch committed after the read");

    // A zone price committed after a REPEATABLE READ writer's snapshot: the writer's
    // change of the product must not hide it (it fails, or holds it).
    t3.Must("BEGIN ISOLATION LEVEL REPEATABLE READ");
    t3.Must("SELECT count(*) FROM products");
    t2.Must("INSERT INTO zone_prices (zone, barcode, price) VALUES ('S', 'T0005', 55)");
    if (t3.Run("UPDATE products SET name = 'Nowa nazwa' WHERE barcode = 'T0005'"))
        t3.Run("COMMIT");
    else
        EXPECT_EQ(t3.LastState(), "40001") << t3.LastError();
    t3.Run("ROLLBACK");
    refreshed("a zone price beside a REPEATABLE READ writer");

    // A long idle transaction: a refresh with nothing new reads nothing.
    for (int i = 0; i < 30; ++i)
        t1.Must("UPDATE products SET price = price + 1 WHERE barcode = 'T0001'");
    refreshed("30 commits beside the idle transaction");
    const SyncResult quiet = Refresh(base, baseCopy, baseReader);
    EXPECT_EQ(quiet.batches, 0);
    EXPECT_EQ(quiet.read, 0);
    EXPECT_FALSE(quiet.full);
    idle.Run("ROLLBACK");
}

// Through PgBouncer in transaction mode: refreshes by changes work, leave no session
// setting to other clients of the pool, and survive a restart of the pooler.
TEST_F(ChainCluster, ThroughPgBouncerInTransactionMode)
{
    Seed(5);
    CatchUp();
    const CentralConfig store = Store(pooler_);
    const auto copy = dir_ / "copy.db";
    CentralReader reader(store);
    Refresh(store, copy, reader);
    Pg writer(primary_);
    for (int i = 0; i < 5; ++i) {
        writer.Must("UPDATE products SET price = price + 1 WHERE barcode = 'T0001'");
        CatchUp();
        const SyncResult r = Refresh(store, copy, reader);
        EXPECT_FALSE(r.full) << r.error;
    }
    EXPECT_EQ(CopyState(copy), Central(""));
    Pg other(pooler_);
    EXPECT_EQ(other.Value("SHOW statement_timeout"), "0");
    EXPECT_EQ(other.Value("SHOW plan_cache_mode"), "auto");
    ASSERT_EQ(std::system((Env("VELQ_CLUSTER_CTL") + " pooler-restart").c_str()), 0);
    writer.Must("UPDATE products SET price = price + 1 WHERE barcode = 'T0002'");
    CatchUp();
    const SyncResult after = Refresh(store, copy, reader); // the kept connection is gone: once more at once
    EXPECT_FALSE(after.full);
    EXPECT_EQ(CopyState(copy), Central(""));
}

// A store moved to a standby that is behind its copy waits for it, never going back.
TEST_F(ChainCluster, AStoreMovedToALaggingStandbyWaitsForIt)
{
    Seed(5);
    CatchUp();
    std::string standbyAdmin = standby_;
    standbyAdmin.replace(standbyAdmin.find("velquard@"), 9, "postgres@");
    Pg standby(standbyAdmin);
    ASSERT_TRUE(standby.Ok()) << standby.Error();
    standby.Must("SELECT pg_wal_replay_pause()");
    Pg writer(primary_);
    writer.Must("UPDATE products SET price = 999 WHERE barcode = 'T0001'");
    const auto copy = dir_ / "copy.db";
    {
        CentralReader reader(Store(primary_));
        Refresh(Store(primary_), copy, reader);
    }
    const std::string ahead = CopyState(copy);
    CentralReader moved(Store(pooler_));
    for (SyncMode mode : {SyncMode::Changes, SyncMode::Full}) {
        const SyncResult r = SyncCopy(Store(pooler_), copy, mode, moved);
        EXPECT_FALSE(r.ok);
        EXPECT_THAT(r.error, HasSubstr("a standby behind this copy"));
        EXPECT_EQ(CopyState(copy), ahead);
    }
    standby.Must("SELECT pg_wal_replay_resume()");
    CatchUp();
    const SyncResult caughtUp = Refresh(Store(pooler_), copy, moved);
    EXPECT_FALSE(caughtUp.full);
    EXPECT_EQ(CopyState(copy), Central(""));
}

} // namespace
} // namespace velqserve

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velqserve_chain_consistency CENTRAL_SCHEMA_SQL\n");
        return 2;
    }
    velqserve::gSchema = argv[1];
    return RUN_ALL_TESTS();
}
