// velqserve with a chain's central price list in a real PostgreSQL 15 server (started
// for the run by tests/pg/with_postgres.sh) and velqsim terminals in the test network:
// sync, a central price change reaching the terminal after a refresh, the central
// server stopped while scans go on being answered from the copy, restart and catch-up.
//   velqserve_chain_end_to_end VELQSIM VELQSERVE CENTRAL_SCHEMA_SQL OLDER_CENTRAL_CHANGES_SQL
//                              CENTRAL_CHANGES_BEFORE_SCHEDULES_SQL
//   (through tests/pg/with_postgres.sh tests/siec/siec.sh run ...)
#include "../velqsim/sim_process.h"
#include "http_client.h"
#include "serve_process.h"
#include "sql_script.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <future>
#include <map>

namespace {

using ::testing::HasSubstr;
using velqserve::test::HttpReply;
using velqserve::test::ReadFile;
using velqserve::test::RunProgram;
using velqserve::test::ScriptSql;
using velqserve::test::ServerProcess;
using velqserve::test::TempDir;
using velqsim::test::SimProcess;
using Clock = std::chrono::steady_clock;

std::string gSim, gServe, gSchema, gOldChanges, gChangesBeforeSchedules;
const std::string kTerminal = "198.18.0.10";
const std::string kBread = "5901234100007";
constexpr int kLookupNotFound = 3; // velqserve lookup's exit code

// The samples of a /metrics text by name (with labels).
std::map<std::string, double> Samples(const std::string &text)
{
    std::map<std::string, double> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            out[line.substr(0, line.rfind(' '))] = std::stod(line.substr(line.rfind(' ') + 1));
    return out;
}

class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *url = std::getenv("VELQ_PG_URL");
        const char *ns = std::getenv("VQ_NS_TERM");
        const char *pc = std::getenv("VQ_PC_ADDR");
        if (!url || !ns || !pc)
            GTEST_SKIP() << "needs tests/pg/with_postgres.sh around tests/siec/siec.sh run";
        url_ = url;
        ns_ = ns;
        pc_ = pc;
        Sql(ScriptSql(gSchema)); // the documented schema file, as a chain would run it
        Sql("DELETE FROM scheduled_prices; TRUNCATE products; INSERT INTO products (barcode, name, price, unit, "
            "promo_price, promo_from, promo_to) "
            "VALUES ('5901234100007', 'Chleb żytni razowy 500 g', 649, 'szt', NULL, NULL, NULL), "
            "('5901271102118', 'Bułka kajzerka', 59, 'szt', NULL, NULL, NULL), "
            "('5901308104221', 'Mleko UHT 3,2% 1 l', 399, 'szt', 349, '2000-01-01', '2999-12-31')");
        config_ = dir_.Write("velqserve.conf", "[server]\nidle_seconds = 0\n[central]\nurl = " + url_ +
                                                   "\ncopy = copy.db\ncheck_seconds = 2\nrefresh_seconds = "
                                                   "1\nretry_seconds = 1\nwarn_after_seconds = 3\n")
                      .string();
    }
    void TearDown() override
    {
        if (sim_) {
            EXPECT_EQ(sim_->Quit(), 0);
        }
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Log();
        }
        if (stopped_)
            PgCtl("start");
    }
    void Sql(const std::string &sql)
    {
        PGconn *conn = PQconnectdb(url_.c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        PQsetNoticeProcessor(
            conn, [](void *, const char *) {}, nullptr);
        PGresult *r = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(conn);
        PQclear(r);
        PQfinish(conn);
    }
    // The first value of a query's first row.
    std::string SqlValue(const std::string &sql)
    {
        PGconn *conn = PQconnectdb(url_.c_str());
        PGresult *r = PQexec(conn, sql.c_str());
        std::string value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
        PQclear(r);
        PQfinish(conn);
        return value;
    }
    // `velqserve sync --json` with a configuration; its JSON (exit code in "exit").
    nlohmann::json SyncJson(const std::string &config, std::vector<std::string> more = {})
    {
        std::vector<std::string> args{gServe, "sync", "--config", config, "--json"};
        args.insert(args.end(), more.begin(), more.end());
        std::string err, out;
        const int code = RunProgram(args, &err, &out);
        nlohmann::json j = nlohmann::json::parse(out.empty() ? "{}" : out);
        j["exit"] = code;
        j["stderr"] = err;
        return j;
    }
    // `velqserve lookup CODE --at AT --json` through a configuration's copy.
    nlohmann::json LookupAt(const std::string &config, const std::string &code, const std::string &at)
    {
        std::string err, out;
        RunProgram({gServe, "lookup", code, "--config", config, "--at", at, "--json"}, &err, &out);
        nlohmann::json j = nlohmann::json::parse(out.empty() ? "{}" : out, nullptr, false);
        if (j.is_discarded())
            j = nlohmann::json::object();
        j["stderr"] = err;
        return j;
    }
    std::string Lookup(const std::string &config, const std::string &code)
    {
        std::string err, out;
        const int exit = RunProgram({gServe, "lookup", code, "--config", config}, &err, &out);
        return out + err + (exit == kLookupNotFound ? "(not found)" : "");
    }
    void PgCtl(const std::string &what)
    {
        std::string err;
        ASSERT_EQ(RunProgram({std::getenv("VELQ_PG_CTL"), what}, &err), 0) << err;
        stopped_ = what == "stop";
    }
    void StartSim()
    {
        sim_ = std::make_unique<SimProcess>(gSim, ns_, std::vector<std::string>{"--terminals", kTerminal, "--pc", pc_});
        ASSERT_THAT(sim_->WaitLine("ready ", 5000, nullptr), HasSubstr("ready "));
    }
    void StartServer()
    {
        server_ =
            std::make_unique<ServerProcess>(gServe, std::vector<std::string>{"--config", config_}, dir_ / "server.log");
        ASSERT_TRUE(server_->WaitLog("info: started:")) << server_->Log();
    }
    // Scans the code until the display shows `text` (the copy catches up within a few
    // refreshes); the last display line.
    std::string ScanUntil(const std::string &code, const std::string &text, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        do {
            sim_->Command("scan " + code);
            line = sim_->WaitLine("display " + kTerminal, 2000, nullptr);
            if (line.find(text) != std::string::npos)
                return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } while (Clock::now() < end);
        return line;
    }
    HttpReply Get(const std::string &path) { return velqserve::test::Http("GET", "127.0.0.1", 9101, path); }

    TempDir dir_;
    std::string url_, ns_, pc_, config_;
    bool stopped_ = false;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(Chain, SyncCommand)
{
    std::string err, out;
    ASSERT_EQ(RunProgram({gServe, "sync", "--config", config_, "--json"}, &err, &out), 0) << err;
    const nlohmann::json j = nlohmann::json::parse(out);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["rows"], 3);
    EXPECT_THAT(err, HasSubstr("info: copied 3 products"));
    ASSERT_EQ(RunProgram({gServe, "lookup", kBread, "--config", config_}, &err, &out), 0) << err;
    EXPECT_EQ(out, "Chleb żytni razowy\n         6,49 zł/szt\n");
    // The URL on the command line does the same (the copy then is velqserve-copy.db in
    // the working directory, so the configuration names it here).
    EXPECT_EQ(RunProgram({gServe, "sync", "--config", config_, "--db", url_}, &err), 0) << err;

    // The price list is the central one: a CSV import into the copy is refused.
    const auto csv = dir_.Write("p.csv", "barcode,name,price\n111,X,1\n");
    EXPECT_EQ(RunProgram({gServe, "import", csv.string(), "--config", config_}, &err), 2);
    EXPECT_THAT(err, HasSubstr("change it there"));

    // Bad rows are skipped and named; the rest is copied.
    Sql("INSERT INTO products (barcode, name, price) VALUES ('59 01', 'Blank in the code', 100)");
    EXPECT_EQ(RunProgram({gServe, "sync", "--config", config_}, &err), 0) << err;
    EXPECT_THAT(err, HasSubstr("skipped barcode \"59 01\""));

    // No table: the message points at the schema file; the copy stays.  (A refresh by
    // changes reads only price_changes; a whole copy reads products.)
    Sql("ALTER TABLE products RENAME TO products_away");
    EXPECT_EQ(RunProgram({gServe, "sync", "--full", "--config", config_}, &err), 7);
    EXPECT_THAT(err, HasSubstr("central_schema.sql"));
    Sql("ALTER TABLE products_away RENAME TO products");

    // The central server is down: exit 7, the copy unchanged and still answering.
    PgCtl("stop");
    EXPECT_EQ(RunProgram({gServe, "sync", "--config", config_, "--json"}, &err, &out), 7);
    EXPECT_THAT(err, HasSubstr("cannot connect to the central database"));
    EXPECT_THAT(err, HasSubstr("is unchanged"));
    EXPECT_EQ(nlohmann::json::parse(out)["ok"], false);
    EXPECT_EQ(RunProgram({gServe, "lookup", kBread, "--config", config_}, &err, &out), 0) << err;
    EXPECT_THAT(out, HasSubstr("6,49 zł/szt"));
}

TEST_F(Chain, CentralPriceChangeReachesTheTerminalAfterARefresh)
{
    StartSim();
    StartServer(); // an empty copy: filled before the service starts
    EXPECT_THAT(server_->Log(), HasSubstr("price list copy refreshed from postgresql://velquard@/velquard"));
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
    EXPECT_THAT(ScanUntil("5901308104221", "PROMOCJA 3,49", 0), HasSubstr("PROMOCJA 3,49"));
    Sql("UPDATE products SET price = 699 WHERE barcode = '5901234100007'");
    const auto changed = Clock::now();
    EXPECT_THAT(ScanUntil(kBread, "6,99 z", 5000), HasSubstr("6,99 z"));
    std::printf(
        "[   INFO   ] the new price reached the terminal %lld ms after the central change\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed).count()));
    // A product added centrally appears, one removed goes.
    Sql("INSERT INTO products (barcode, name, price, unit) VALUES ('5900000000008', 'Nowy produkt', 1000, 'szt');"
        "DELETE FROM products WHERE barcode = '5901271102118'");
    EXPECT_THAT(ScanUntil("5900000000008", "10,00 z", 5000), HasSubstr("Nowy produkt"));
    EXPECT_THAT(ScanUntil("5901271102118", "Nie znaleziono", 5000), HasSubstr("Nie znaleziono"));
}

TEST_F(Chain, CentralServerStoppedScansAnsweredFromTheCopyThenCatchUp)
{
    StartSim();
    StartServer();
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));

    PgCtl("stop");
    ASSERT_TRUE(server_->WaitLog("error: price list copy not refreshed, the last good copy stays in use", 5000))
        << server_->Log();
    // Scans go on being answered from the copy, each at once.
    for (int i = 0; i < 5; ++i) {
        const auto asked = Clock::now();
        EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
        EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    }
    // Past the configured age: one warning, the age in the metrics and on the page's data.
    ASSERT_TRUE(server_->WaitLog("warning: the price list copy is", 6000)) << server_->Log();
    const HttpReply metrics = Get("/metrics");
    ASSERT_EQ(metrics.status, 200) << metrics.error;
    auto samples = Samples(metrics.body);
    EXPECT_GE(samples["velqserve_price_list_copy_age_seconds"], 3);
    EXPECT_EQ(samples["velqserve_price_list_last_refresh_ok"], 0);
    EXPECT_GE(samples["velqserve_lookups_total{outcome=\"found\"}"], 6);
    // The first check after the stop fails on the kept connection; its retry cannot connect.
    nlohmann::json summary;
    for (const auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
        summary = nlohmann::json::parse(Get("/api/summary").body);
        if (summary["price_list_copy"]["last_error"].get<std::string>().find("cannot connect") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(summary["price_list_copy"]["stale"], true);
    EXPECT_THAT(summary["price_list_copy"]["last_error"].get<std::string>(), HasSubstr("cannot connect"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(server_->Count("warning: the price list copy is"), 1u) << "logged once, not at every check";

    // Back: the next refresh catches up with what changed meanwhile.
    PgCtl("start");
    Sql("UPDATE products SET price = 749 WHERE barcode = '5901234100007'");
    EXPECT_THAT(ScanUntil(kBread, "7,49 z", 6000), HasSubstr("7,49 z"));
    EXPECT_TRUE(server_->WaitLog("info: the price list copy is up to date again", 5000)) << server_->Log();
    samples = Samples(Get("/metrics").body);
    EXPECT_LT(samples["velqserve_price_list_copy_age_seconds"], 3);
    EXPECT_EQ(samples["velqserve_price_list_last_refresh_ok"], 1);
}

// A new store whose central server is down at its first start has no list to say "not
// found" from: its scans get the ask-staff lines, and the log says there is no copy yet.
TEST_F(Chain, ANewStoreWithoutAFirstCopyAsksForStaff)
{
    PgCtl("stop");
    StartSim();
    StartServer();
    EXPECT_THAT(ScanUntil(kBread, "Zapytaj obs", 3000), HasSubstr("Zapytaj obs"));
    EXPECT_THAT(server_->Log(), HasSubstr("there is no copy yet"));
    EXPECT_EQ(server_->Count("the last good copy stays in use"), 0u) << server_->Log();
    PgCtl("start");
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 8000), HasSubstr("6,49 z"));
    EXPECT_THAT(ScanUntil("5900000000008", "", 0), ::testing::Not(HasSubstr("Zapytaj obs")))
        << "a code not listed is \"not found\" once there is a copy";
}

TEST_F(Chain, ChangesAfterTheFirstCopyAreReadAloneUntilAWholeCopyIsAskedFor)
{
    nlohmann::json j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true) << "a new copy is filled whole";
    EXPECT_EQ(j["rows"], 3);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("whole list: the copy is new"));

    // Nothing changed: nothing read.
    j = SyncJson(config_);
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(j["read"], 0);

    // Two changes and a deletion: three rows read, applied in one go.
    Sql("UPDATE products SET price = 699 WHERE barcode = '5901234100007';"
        "UPDATE products SET promo_price = 299 WHERE barcode = '5901308104221';"
        "DELETE FROM products WHERE barcode = '5901271102118';"
        "UPDATE products SET price = price WHERE barcode = '5901234100007'"); // no change, no number
    j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(j["read"], 3);
    EXPECT_EQ(j["changed"], 3);
    EXPECT_EQ(j["rows"], 2);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("applied 3 changed products"));
    EXPECT_THAT(Lookup(config_, kBread), HasSubstr("6,99 zł"));
    EXPECT_THAT(Lookup(config_, "5901308104221"), HasSubstr("2,99"));
    EXPECT_THAT(Lookup(config_, "5901271102118"), HasSubstr("(not found)"));

    // A barcode renamed centrally: the old one goes, the new one comes.
    Sql("UPDATE products SET barcode = '5900000000008' WHERE barcode = '5901234100007'");
    j = SyncJson(config_);
    EXPECT_EQ(j["read"], 2);
    EXPECT_THAT(Lookup(config_, "5900000000008"), HasSubstr("6,99 zł"));
    EXPECT_THAT(Lookup(config_, kBread), HasSubstr("(not found)"));

    // A row the store cannot take replaces nothing: its old price is removed, named.
    Sql("UPDATE products SET name = 'Mleko', barcode = '59 01' WHERE barcode = '5901308104221'");
    j = SyncJson(config_);
    EXPECT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("skipped barcode \"59 01\""));
    EXPECT_THAT(Lookup(config_, "5901308104221"), HasSubstr("(not found)"));

    // A change made in a transaction that began before the last read and committed after
    // it (its number is below the copy's) is not lost.
    PGconn *slow = PQconnectdb(url_.c_str());
    ASSERT_EQ(PQstatus(slow), CONNECTION_OK);
    PQclear(PQexec(slow, "BEGIN; UPDATE products SET price = 111 WHERE barcode = '5900000000008'"));
    Sql("INSERT INTO products (barcode, name, price) VALUES ('5901111111116', 'Later', 500)");
    j = SyncJson(config_);
    EXPECT_EQ(j["changed"], 1);
    PQclear(PQexec(slow, "COMMIT"));
    PQfinish(slow);
    j = SyncJson(config_);
    EXPECT_EQ(j["full"], false);
    EXPECT_THAT(Lookup(config_, "5900000000008"), HasSubstr("1,11 zł"));

    // Asked for: the whole list.
    j = SyncJson(config_, {"--full"});
    EXPECT_EQ(j["full"], true);
    EXPECT_EQ(j["read"], 3);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("whole list: asked for"));
}

TEST_F(Chain, AWholeCopyWhenTheBatchesAreGone)
{
    ASSERT_EQ(SyncJson(config_)["exit"], 0);
    Sql("DELETE FROM products WHERE barcode = '5901271102118'");
    // Kept batches: the change alone.
    Sql("SELECT velq_prune_tombstones()");
    nlohmann::json j = SyncJson(config_);
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(j["read"], 1);

    // Old tombstones go; the batches the store has not read are kept.
    Sql("DELETE FROM products WHERE barcode = '5901308104221'");
    Sql("UPDATE price_changes SET at = now() - interval '8 days' WHERE deleted");
    EXPECT_EQ(SqlValue("SELECT velq_prune_tombstones('7 days')"), "2");
    EXPECT_EQ(SqlValue("SELECT count(*) FROM price_changes WHERE deleted"), "0");
    EXPECT_EQ(SyncJson(config_)["full"], false);
    EXPECT_THAT(Lookup(config_, "5901308104221"), HasSubstr("(not found)"));

    // A batch the store has not read removed: the whole list.
    Sql("UPDATE products SET price = 1 WHERE barcode = '5901234100007'");
    Sql("UPDATE price_batches SET at = now() - interval '3 days'");
    Sql("SELECT velq_prune_tombstones('7 days', '2 days')");
    EXPECT_EQ(SqlValue("SELECT count(*) FROM price_batches"), "1") << "the newest batch is kept";
    j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true) << "the copy's number is older than the oldest kept batch";
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("older than the oldest change"));
    EXPECT_EQ(j["rows"], 1);
    EXPECT_THAT(Lookup(config_, kBread), HasSubstr("0,01 zł"));
    // Caught up: changes again.
    EXPECT_EQ(SyncJson(config_)["full"], false);

    // TRUNCATE names no rows: every store copies the whole list.
    Sql("BEGIN; TRUNCATE products; INSERT INTO products (barcode, name, price) VALUES ('111', 'Jedyny', 100); COMMIT");
    j = SyncJson(config_);
    EXPECT_EQ(j["full"], true);
    EXPECT_EQ(j["rows"], 1);
    EXPECT_EQ(SyncJson(config_)["full"], false);
}

TEST_F(Chain, ZonePricesReachOnlyTheZonesStores)
{
    const std::string north =
        dir_.Write("north.conf", "[central]\nurl = " + url_ + "\ncopy = north.db\nzone = north\n").string();
    const std::string base = dir_.Write("base.conf", "[central]\nurl = " + url_ + "\ncopy = base.db\n").string();
    Sql("DELETE FROM zone_prices; INSERT INTO zone_prices (zone, barcode, price) VALUES ('north', '5901234100007', "
        "599),"
        "('south', '5901271102118', 79), ('north', '5909999999999', 1)");
    ASSERT_EQ(SyncJson(north)["exit"], 0);
    ASSERT_EQ(SyncJson(base)["exit"], 0);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("5,99 zł"));
    EXPECT_THAT(Lookup(base, kBread), HasSubstr("6,49 zł"));
    EXPECT_THAT(Lookup(north, "5901271102118"), HasSubstr("0,59 zł")) << "another zone's price";
    EXPECT_THAT(Lookup(north, "5909999999999"), HasSubstr("(not found)")) << "a zone row without a product";

    // A zone's change: read by the zone's stores only.
    Sql("UPDATE zone_prices SET price = 579, promo_price = 499, promo_from = '2000-01-01', promo_to = '2999-12-31' "
        "WHERE zone = 'north' AND barcode = '5901234100007'");
    nlohmann::json n = SyncJson(north), b = SyncJson(base);
    EXPECT_EQ(n["full"], false);
    EXPECT_EQ(n["read"], 1);
    EXPECT_EQ(b["read"], 0);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("4,99"));
    EXPECT_THAT(Lookup(base, kBread), HasSubstr("6,49 zł"));

    // A base change of a product with a zone price: the zone keeps its price, takes the name.
    Sql("UPDATE products SET price = 669, name = 'Chleb żytni' WHERE barcode = '5901234100007'");
    EXPECT_EQ(SyncJson(north)["read"], 1);
    EXPECT_EQ(SyncJson(base)["read"], 1);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("Chleb żytni\n"));
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("4,99"));
    EXPECT_THAT(Lookup(base, kBread), HasSubstr("6,69 zł"));

    // A product with a zone price deleted and inserted again: the zone's price with it.
    Sql("DELETE FROM products WHERE barcode = '5901234100007'");
    EXPECT_EQ(SyncJson(north)["read"], 1);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("(not found)"));
    Sql("INSERT INTO products (barcode, name, price, unit) VALUES ('5901234100007', 'Chleb żytni', 669, 'szt')");
    EXPECT_EQ(SyncJson(north)["read"], 1);
    EXPECT_EQ(SyncJson(base)["read"], 1);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("4,99"));
    EXPECT_THAT(Lookup(base, kBread), HasSubstr("6,69 zł"));

    // The zone's price removed: the base price again.
    Sql("DELETE FROM zone_prices WHERE zone = 'north' AND barcode = '5901234100007'");
    EXPECT_EQ(SyncJson(base)["read"], 0);
    EXPECT_EQ(SyncJson(north)["read"], 1);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("6,69 zł"));

    // A store moved to another zone copies its prices whole.
    const std::string moved =
        dir_.Write("moved.conf", "[central]\nurl = " + url_ + "\ncopy = north.db\nzone = south\n").string();
    const nlohmann::json m = SyncJson(moved);
    EXPECT_EQ(m["full"], true);
    EXPECT_THAT(m["stderr"].get<std::string>(), HasSubstr("another zone"));
    EXPECT_THAT(Lookup(moved, "5901271102118"), HasSubstr("0,79 zł"));
}

TEST_F(Chain, ATransactionsChangesTravelInBatchesAndAZonePriceWaitsForItsProduct)
{
    const std::string north =
        dir_.Write("north.conf", "[central]\nurl = " + url_ + "\ncopy = north.db\nzone = north\n").string();
    Sql("INSERT INTO zone_prices (zone, barcode, price) VALUES ('north', '5901234100007', 499)");
    ASSERT_EQ(SyncJson(config_)["exit"], 0);
    ASSERT_EQ(SyncJson(north)["exit"], 0);

    // 2,500 products in one transaction: three batches of the base list, read together,
    // and a zone's stores read them too.
    Sql("INSERT INTO products (barcode, name, price) SELECT 'X' || i, 'Towar ' || i, i FROM generate_series(1, 2500) "
        "i");
    EXPECT_EQ(
        SqlValue("SELECT count(*) || ' ' || sum(json_array_length(rows::json)) FROM price_batches WHERE zone = '' "
                 "AND xid = (SELECT max(xid) FROM price_batches)"),
        "3 2500");
    nlohmann::json j = SyncJson(config_);
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(j["read"], 2500);
    EXPECT_EQ(j["rows"], 2503);
    EXPECT_EQ(SyncJson(north)["read"], 2500);

    // More products changed than a refresh reads by changes: the whole list instead.
    Sql("UPDATE products SET price = price + 1 WHERE barcode LIKE 'X%';"
        "INSERT INTO products (barcode, name, price) SELECT 'Y' || i, 'Towar ' || i, i FROM generate_series(1, 197501) "
        "i");
    j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("more than 200000 products changed"));
    EXPECT_EQ(j["rows"], 200004);
    Sql("DELETE FROM products WHERE barcode LIKE 'Y%'");
    j = SyncJson(config_);
    EXPECT_EQ(j["exit"], 7) << "most of the copy removed at once: refused";
    EXPECT_EQ(j["refused"], true);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("remove 197501 of 200004 products"));
    EXPECT_EQ(SyncJson(config_, {"--allow-shrink"})["full"], false) << "197,501 changes are read as changes";
    SyncJson(north, {"--allow-shrink"});

    // Constraints checked halfway: the changes before and after are both packed.
    Sql("BEGIN; UPDATE products SET price = 11 WHERE barcode = 'X1'; SET CONSTRAINTS ALL IMMEDIATE;"
        "UPDATE products SET price = 12 WHERE barcode = 'X2'; UPDATE products SET price = 13 WHERE barcode = 'X1';"
        "COMMIT");
    j = SyncJson(config_);
    EXPECT_EQ(j["read"], 2);
    EXPECT_THAT(Lookup(config_, "X1"), HasSubstr("0,13 zł"));
    EXPECT_THAT(Lookup(config_, "X2"), HasSubstr("0,12 zł"));
    EXPECT_EQ(SyncJson(north)["read"], 2);

    // A product renamed in a transaction that has not committed, its zone price changed
    // meanwhile by another: the zone's row waits for the product and holds both.
    PGconn *product = PQconnectdb(url_.c_str());
    ASSERT_EQ(PQstatus(product), CONNECTION_OK);
    PQclear(PQexec(product, "BEGIN; UPDATE products SET name = 'Chleb wiejski' WHERE barcode = '5901234100007'"));
    auto zone = std::async(std::launch::async, [this] {
        Sql("UPDATE zone_prices SET price = 479 WHERE zone = 'north' AND barcode = '5901234100007'");
    });
    EXPECT_EQ(zone.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the zone's change did not wait for its product's";
    PQclear(PQexec(product, "COMMIT"));
    PQfinish(product);
    zone.get();
    j = SyncJson(north);
    EXPECT_EQ(j["read"], 1) << j.dump();
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("Chleb wiejski"));
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("4,79 zł"));
    SyncJson(config_);
    EXPECT_THAT(Lookup(config_, kBread), HasSubstr("Chleb wiejski"));
    EXPECT_THAT(Lookup(config_, kBread), HasSubstr("6,49 zł"));
}

TEST_F(Chain, TheOldSchemaIsServedByWholeCopiesWithOneLineNamingTheMigration)
{
    // A central list made before the change sequence: the products table alone.
    const std::string schema = ReadFile(gSchema);
    Sql("DROP TABLE products, zone_prices, price_changes, price_batches, price_change_horizon CASCADE;"
        "DROP SEQUENCE price_change_seq, price_batch_seq;" +
        schema.substr(0, schema.find("\\ir")) +
        "INSERT INTO products (barcode, name, price, unit) VALUES ('5901234100007', 'Chleb', 649, 'szt')");
    nlohmann::json j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("run central_changes.sql"));
    EXPECT_EQ(SyncJson(config_)["full"], true);

    StartSim();
    StartServer();
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
    Sql("UPDATE products SET price = 659");
    EXPECT_THAT(ScanUntil(kBread, "6,59 z", 5000), HasSubstr("6,59 z"));
    ASSERT_TRUE(server_->WaitLog("products in", 5000, 4)) << server_->Log();
    EXPECT_EQ(server_->Count("central_changes.sql"), 1u) << server_->Log();

    // Migrated while the stores run: they go over to changes at the next whole copy.
    Sql(ScriptSql(gSchema.substr(0, gSchema.rfind('/') + 1) + "central_changes.sql"));
    Sql(ScriptSql(gSchema.substr(0, gSchema.rfind('/') + 1) + "central_changes.sql")); // idempotent
    const std::size_t copies = server_->Count("products in");
    Sql("UPDATE products SET price = 669");
    EXPECT_THAT(ScanUntil(kBread, "6,69 z", 6000), HasSubstr("6,69 z"));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LE(server_->Count("products in"), copies + 2) << server_->Log();
    EXPECT_EQ(SyncJson(config_)["full"], false);
}

TEST_F(Chain, AChangeLogOfTheOlderFileIsMigratedAndAnOlderCopyIsCopiedWholeOnce)
{
    // A list whose change log was made by the older file (rows numbered one by one, no
    // batches), with a zone price.
    const std::string schema = ReadFile(gSchema);
    Sql("DROP TABLE products, zone_prices, price_changes, price_batches, price_change_horizon CASCADE;"
        "DROP SEQUENCE price_change_seq, price_batch_seq;" +
        schema.substr(0, schema.find("\\ir")) + ScriptSql(gOldChanges) +
        "INSERT INTO products (barcode, name, price, unit) VALUES ('5901234100007', 'Chleb', 649, 'szt');"
        "INSERT INTO zone_prices (zone, barcode, price) VALUES ('north', '5901234100007', 499)");
    const std::string north =
        dir_.Write("north.conf", "[central]\nurl = " + url_ + "\ncopy = north.db\nzone = north\n").string();
    nlohmann::json j = SyncJson(north);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("run central_changes.sql"));
    EXPECT_EQ(SyncJson(north)["full"], true) << "no change read from a log without batches";
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("4,99 zł"));

    // The copy's mark as an earlier velqserve kept it (change numbers), and a change
    // under the older triggers.
    {
        const std::string top = SqlValue("SELECT max(change) FROM price_changes");
        const std::string xmin = SqlValue("SELECT pg_snapshot_xmin(pg_current_snapshot())");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "north.db").c_str(), &db), SQLITE_OK);
        const std::string mark = "INSERT OR REPLACE INTO list_info (key, value) VALUES ('change', '" + top +
                                 "'), ('change_xmin', '" + xmin + "')";
        EXPECT_EQ(sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    Sql("UPDATE products SET name = 'Chleb wiejski' WHERE barcode = '5901234100007'");

    // Migrated (twice: idempotent): the older copy is copied whole once, then the
    // store reads batches; a base change keeps the zone's price.
    const std::string changes = gSchema.substr(0, gSchema.rfind('/') + 1) + "central_changes.sql";
    Sql(ScriptSql(changes));
    Sql(ScriptSql(changes));
    EXPECT_EQ(SqlValue("SELECT count(*) FROM price_batches"), "0") << "the migration numbers nothing";
    j = SyncJson(north);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("made by an earlier version"));
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("Chleb wiejski"));
    Sql("UPDATE products SET name = 'Chleb wiejski 500 g', price = 659 WHERE barcode = '5901234100007'");
    j = SyncJson(north);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(j["read"], 1);
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("Chleb wiejski 500 g"));
    EXPECT_THAT(Lookup(north, kBread), HasSubstr("4,99 zł"));
    EXPECT_EQ(SyncJson(north)["read"], 0);
}

TEST_F(Chain, ACentralChangeOnTheTerminalWithin10SecondsByDefault)
{
    // Password-like parameters (the socket's trust ignores them) are hidden everywhere.
    config_ = dir_.Write("default.conf", "[server]\nidle_seconds = 0\n[central]\nurl = " + url_ +
                                             "&password=hunter2&sslpassword=hunter3\ncopy = copy.db\n")
                  .string();
    StartSim();
    StartServer();
    const nlohmann::json summary = nlohmann::json::parse(Get("/api/summary").body);
    const std::string source = summary["price_list_copy"]["source"];
    EXPECT_THAT(source, HasSubstr("&password=***&sslpassword=***"));
    EXPECT_THAT(source + server_->Log(), ::testing::Not(HasSubstr("hunter")));
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Sql("UPDATE products SET price = 689 WHERE barcode = '5901234100007'");
    const auto changed = Clock::now();
    EXPECT_THAT(ScanUntil(kBread, "6,89 z", 10000), HasSubstr("6,89 z"));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed);
    EXPECT_LT(took, std::chrono::seconds(10));
    std::printf("[   INFO   ] with the default settings the change reached the terminal after %lld ms\n",
                static_cast<long long>(took.count()));
    // The checks of the changes log nothing while nothing changes.
    const std::size_t lines = server_->Count("\n");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(server_->Count("\n"), lines) << server_->Log();
}

TEST_F(Chain, AStalledCentralQueryHoldsNoLockOfTheCopyAndDoesNotHangAStop)
{
    config_ = dir_.Write("default.conf", "[server]\nidle_seconds = 0\n[central]\nurl = " + url_ + "\ncopy = copy.db\n")
                  .string();
    StartSim();
    StartServer();
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
    // Another client holds the tables: the server's next check waits for them.
    PGconn *holder = PQconnectdb(url_.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE products, price_batches IN ACCESS EXCLUSIVE MODE"));
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (SqlValue("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'velqserve' AND "
                    "wait_event_type = 'Lock'") != "1" &&
           Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_LT(Clock::now(), end) << "the server's check never waited for the lock";

    // Scans are answered meanwhile, and the copy is free for a writer.
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "copy.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000); // a write of the reports may be under way; the stall lasts longer
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK)
        << "the copy's write lock is not held while the central server is read";
    sqlite3_close(db);
    // velqserve sync is not blocked by the server; its own read is bounded by its timeout.
    const std::string quick =
        dir_.Write("quick.conf", "[central]\nurl = " + url_ + "\ncopy = copy.db\nstatement_timeout_seconds = 1\n")
            .string();
    const auto asked = Clock::now();
    const nlohmann::json j = SyncJson(quick, {"--full"});
    EXPECT_EQ(j["exit"], 7);
    EXPECT_THAT(j["stderr"].get<std::string>(), HasSubstr("statement timeout"));
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));

    // Stopping: the stalled query is cancelled, the server ends at once.
    const auto stopping = Clock::now();
    EXPECT_EQ(server_->Stop(), 0) << server_->Log();
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(3));
    server_.reset();
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    // Free again: sync works.
    EXPECT_EQ(SyncJson(config_)["exit"], 0);
}

} // namespace

// The price in force in a lookup's JSON (the promotional one when it runs); -1 when none.
std::int64_t PriceShown(const nlohmann::json &j)
{
    if (!j.contains("product"))
        return -1;
    const nlohmann::json &p = j["product"];
    return p.value("promotion_in_force", false) ? p["promo_price"].get<std::int64_t>() : p["price"].get<std::int64_t>();
}

// Future rows and the fields of the 30-day rule, in the central list, reach every
// zone's stores as the schema says: a zone's own future rows, none where its zone price
// holds, else the base list's; by a whole copy and by the changes alike.
TEST_F(Chain, FutureRowsAndTheNewFieldsReachEachZonesStores)
{
    Sql("UPDATE products SET content = 0.5, content_unit = 'kg' WHERE barcode = '5901234100007';"
        "UPDATE products SET promo_price = 349, promo_from = '2030-03-01', promo_from_time = '18:00', "
        "promo_to = '2030-03-01', promo_to_time = '20:00', lowest_30d = 379, promo_text = '2 szt. za 6,50 zł' "
        "WHERE barcode = '5901308104221';"
        "INSERT INTO scheduled_prices (zone, barcode, valid_from, price) VALUES "
        "('', '5901234100007', '2030-03-01 06:00', 699), ('south', '5901234100007', '2030-03-01 07:00', 710);"
        "DELETE FROM zone_prices; INSERT INTO zone_prices (zone, barcode, price) VALUES ('north', '5901234100007', "
        "600)");
    struct Store {
        const char *zone;
        // The bread's price at 05:59, 06:30 and 07:30, and at 06:30 on the next day.
        std::int64_t at0559, at0630, at0730, next0630;
    } stores[] = {
        {"", 649, 699, 699, 720},      // the base list
        {"north", 600, 600, 600, 600}, // its zone price holds
        {"south", 649, 649, 710, 710}, // its own future row
        {"east", 649, 699, 699, 720},  // no row of its own: the base list's
    };
    std::map<std::string, std::string> configs;
    for (const Store &store : stores) {
        const std::string name = *store.zone ? store.zone : "base";
        configs[name] = dir_.Write(name + ".conf", "[central]\nurl = " + url_ + "\ncopy = " + name + ".db\n" +
                                                       (*store.zone ? std::string("zone = ") + store.zone + "\n" : ""))
                            .string();
        const nlohmann::json j = SyncJson(configs[name]);
        ASSERT_EQ(j["exit"], 0) << j["stderr"];
        EXPECT_EQ(j["full"], true);
        EXPECT_EQ(j["rows"], 3) << "products, not rows";
        EXPECT_EQ(PriceShown(LookupAt(configs[name], kBread, "2030-03-01 05:59")), store.at0559) << name;
        EXPECT_EQ(PriceShown(LookupAt(configs[name], kBread, "2030-03-01 06:30")), store.at0630) << name;
        EXPECT_EQ(PriceShown(LookupAt(configs[name], kBread, "2030-03-01 07:30")), store.at0730) << name;
    }
    // The promotion to the minute with the list's 30-day figure and its condition, and
    // the content's unit price.
    const nlohmann::json milk = LookupAt(configs["base"], "5901308104221", "2030-03-01 19:59");
    EXPECT_EQ(PriceShown(milk), 349) << milk.dump();
    EXPECT_EQ(milk["product"]["lowest_30d_shown"]["source"], "list");
    EXPECT_EQ(milk["product"]["lowest_30d_shown"]["price"], 379);
    EXPECT_EQ(milk["product"]["promo_text"], "2 szt. za 6,50 zł");
    EXPECT_EQ(PriceShown(LookupAt(configs["base"], "5901308104221", "2030-03-01 20:00")), 399);
    EXPECT_EQ(PriceShown(LookupAt(configs["base"], "5901308104221", "2030-03-01 17:59")), 399);
    EXPECT_EQ(LookupAt(configs["base"], kBread, "2030-03-01 05:00")["product"]["unit_price"], 1298);

    // What a store of an earlier version reads is as it was: rows of nine fields.
    EXPECT_EQ(
        SqlValue("SELECT count(*) FROM (SELECT kind, batch, xid, rows FROM velq_changes_after('', 0, 100, 1000)) c "
                 "WHERE kind = 1 AND json_array_length(rows::json -> 0) <> 9"),
        "0");
    // A change of the base list's schedule, read as a change by every store.
    Sql("INSERT INTO scheduled_prices (barcode, valid_from, price) VALUES ('5901234100007', '2030-03-02 06:00', 720)");
    for (const Store &store : stores) {
        const std::string name = *store.zone ? store.zone : "base";
        const nlohmann::json j = SyncJson(configs[name]);
        ASSERT_EQ(j["exit"], 0) << j["stderr"];
        EXPECT_EQ(j["full"], false) << name;
        EXPECT_EQ(PriceShown(LookupAt(configs[name], kBread, "2030-03-02 06:30")), store.next0630) << name;
        EXPECT_EQ(PriceShown(LookupAt(configs[name], kBread, "2030-03-01 06:30")), store.at0630) << name;
    }
    // The chain folds the first future row into the product (one transaction): nothing
    // a store shows changes.
    Sql("BEGIN; UPDATE products SET price = 699 WHERE barcode = '5901234100007';"
        "DELETE FROM scheduled_prices WHERE zone = '' AND valid_from = '2030-03-01 06:00'; COMMIT");
    const nlohmann::json j = SyncJson(configs["east"]);
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(PriceShown(LookupAt(configs["east"], kBread, "2030-03-01 06:30")), 699);
    EXPECT_EQ(PriceShown(LookupAt(configs["east"], kBread, "2030-03-02 06:30")), 720);
    // The zone's own rows removed: the base list's again.
    Sql("DELETE FROM scheduled_prices WHERE zone = 'south'");
    EXPECT_EQ(SyncJson(configs["south"])["read"], 1);
    EXPECT_EQ(PriceShown(LookupAt(configs["south"], kBread, "2030-03-02 06:30")), 720);
}

// A central list of the change log before the schedule is served as it was (its
// function returns four columns), and the migration brings the schedule while the
// copies go on by changes.
TEST_F(Chain, AListOfTheChangeLogBeforeTheScheduleIsServedThenMigrated)
{
    const std::string schema = ReadFile(gSchema);
    Sql("DROP TABLE products, zone_prices, price_changes, price_batches, price_change_horizon, scheduled_prices "
        "CASCADE; DROP SEQUENCE price_change_seq, price_batch_seq;"
        "DROP FUNCTION velq_changes_after(text, bigint, integer, integer);" +
        schema.substr(0, schema.find("\\ir")) + ScriptSql(gChangesBeforeSchedules) +
        "INSERT INTO products (barcode, name, price, unit) VALUES ('5901234100007', 'Chleb', 649, 'szt')");
    nlohmann::json j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], true);
    Sql("UPDATE products SET price = 659");
    j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], false);
    EXPECT_EQ(j["read"], 1);
    EXPECT_THAT(Lookup(config_, kBread), HasSubstr("6,59 zł"));

    Sql(ScriptSql(gSchema.substr(0, gSchema.rfind('/') + 1) + "central_changes.sql"));
    Sql(ScriptSql(gSchema.substr(0, gSchema.rfind('/') + 1) + "central_changes.sql")); // idempotent
    Sql("INSERT INTO scheduled_prices (barcode, valid_from, price) VALUES ('5901234100007', '2030-03-01 06:00', 699)");
    j = SyncJson(config_);
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(j["full"], false) << "the copy's place in the change sequence holds across the migration";
    EXPECT_EQ(PriceShown(LookupAt(config_, kBread, "2030-03-01 05:59")), 659);
    EXPECT_EQ(PriceShown(LookupAt(config_, kBread, "2030-03-01 06:00")), 699);
    j = SyncJson(config_, {"--full"});
    ASSERT_EQ(j["exit"], 0) << j["stderr"];
    EXPECT_EQ(PriceShown(LookupAt(config_, kBread, "2030-03-01 06:00")), 699) << "a whole copy holds it too";
}

// The real store at a chosen time: tomorrow's price, copied ahead, comes into force at
// 06:00:00 with the central server stopped (nothing to read at that minute).
TEST_F(Chain, AStoreHoldingTomorrowsChangeSwitchesAtItsMinuteWithTheCentralServerStopped)
{
    if (!std::filesystem::exists(velqserve::test::kFakeTimeLibrary))
        GTEST_SKIP() << "faketime is not installed (scripts/deps.sh)";
    Sql("INSERT INTO scheduled_prices (barcode, valid_from, price) VALUES ('5901234100007', '2027-03-01 06:00', 699)");
    config_ =
        dir_.Write("velqserve.conf", "[server]\nidle_seconds = 0\ntime_zone = Europe/Warsaw\n[central]\nurl = " + url_ +
                                         "\ncopy = copy.db\ncheck_seconds = 1\nretry_seconds = 1\n")
            .string();
    StartSim();
    // 05:59:40 in Warsaw (UTC+1), the clock running on: time to start, copy and stop
    // the central server before 06:00 also on a slow machine under the sanitizers.
    server_ =
        std::make_unique<ServerProcess>(gServe, std::vector<std::string>{"--config", config_}, dir_ / "server.log",
                                        velqserve::test::FakeTimeLauncher("2027-03-01 04:59:40"));
    const auto started = Clock::now();
    ASSERT_TRUE(server_->WaitLog("info: started:")) << server_->Log();
    ASSERT_TRUE(server_->WaitLog("products in", 5000)) << server_->Log();
    PgCtl("stop");
    ASSERT_TRUE(server_->WaitLog("price list copy not refreshed", 5000)) << server_->Log();
    ASSERT_LT(Clock::now() - started, std::chrono::milliseconds(17000)) << "too slow to scan before 06:00";
    EXPECT_THAT(ScanUntil(kBread, "6,49 z", 0), HasSubstr("6,49 z"));
    std::this_thread::sleep_until(started + std::chrono::milliseconds(20500)); // 06:00:00.5
    EXPECT_THAT(ScanUntil(kBread, "6,99 z", 0), HasSubstr("6,99 z"));
    EXPECT_THAT(server_->Log(), HasSubstr("cannot connect")) << "the central server was down at the minute";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s VELQSIM VELQSERVE CENTRAL_SCHEMA_SQL OLDER_CENTRAL_CHANGES_SQL "
                     "CENTRAL_CHANGES_BEFORE_SCHEDULES_SQL\n",
                     argv[0]);
        return 2;
    }
    gSim = argv[1];
    gServe = argv[2];
    gSchema = argv[3];
    gOldChanges = argv[4];
    gChangesBeforeSchedules = argv[5];
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
