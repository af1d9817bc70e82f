// velqserve with a chain's central price list in a real PostgreSQL 15 server (started
// for the run by tests/pg/with_postgres.sh) and velqsim terminals in the test network:
// sync, a central price change reaching the terminal after a refresh, the central
// server stopped while scans go on being answered from the copy, restart and catch-up.
//   velqserve_chain_end_to_end VELQSIM VELQSERVE CENTRAL_SCHEMA_SQL
//   (through tests/pg/with_postgres.sh tests/siec/siec.sh run ...)
#include "../velqsim/sim_process.h"
#include "http_client.h"
#include "serve_process.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using ::testing::HasSubstr;
using velqserve::test::HttpReply;
using velqserve::test::RunProgram;
using velqserve::test::ServerProcess;
using velqserve::test::TempDir;
using velqsim::test::SimProcess;
using Clock = std::chrono::steady_clock;

std::string gSim, gServe, gSchema;
const std::string kTerminal = "198.18.0.10";
const std::string kBread = "5901234100007";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A psql script as one text: its \ir lines (files beside it) read in.
std::string ScriptSql(const std::string &path)
{
    std::istringstream lines(ReadFile(path));
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string out;
    for (std::string line; std::getline(lines, line);)
        out += line.starts_with("\\ir ") ? ScriptSql(folder + line.substr(4)) : line + "\n";
    return out;
}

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
        Sql("TRUNCATE products; INSERT INTO products (barcode, name, price, unit, promo_price, promo_from, promo_to) "
            "VALUES ('5901234100007', 'Chleb żytni razowy 500 g', 649, 'szt', NULL, NULL, NULL), "
            "('5901271102118', 'Bułka kajzerka', 59, 'szt', NULL, NULL, NULL), "
            "('5901308104221', 'Mleko UHT 3,2% 1 l', 399, 'szt', 349, '2000-01-01', '2999-12-31')");
        config_ = dir_.Write("velqserve.conf",
                             "[server]\nidle_seconds = 0\n[central]\nurl = " + url_ +
                                 "\ncopy = copy.db\nrefresh_seconds = 1\nretry_seconds = 1\nwarn_after_seconds = 3\n")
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

    // No table: the message points at the schema file; the copy stays.
    Sql("ALTER TABLE products RENAME TO products_away");
    EXPECT_EQ(RunProgram({gServe, "sync", "--config", config_}, &err), 7);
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
    const nlohmann::json summary = nlohmann::json::parse(Get("/api/summary").body);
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

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s VELQSIM VELQSERVE CENTRAL_SCHEMA_SQL\n", argv[0]);
        return 2;
    }
    gSim = argv[1];
    gServe = argv[2];
    gSchema = argv[3];
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
