// The HTTP endpoint of a running velqserve with velqsim terminals in the test network:
// /metrics, /api/terminals (firmware and flags from the status requests), 404 and 403,
// the test text reaching a terminal, loopback only; and the web page in a real browser
// (headless Chromium): its rows and chart in the DOM after its script ran, a screenshot;
// the codes that the price list lacks on the page in English and Polish and in
// `velqserve report not-found --csv`.
//   velqserve_web_end_to_end VELQSIM VELQSERVE DEMO_CSV SCREENSHOT.png ALERT_RULES.yml
//   (through tests/siec/siec.sh run)
#include "../velqsim/sim_process.h"
#include "http_client.h"
#include "serve_process.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <regex>

namespace {

using ::testing::HasSubstr;
using velqserve::test::Http;
using velqserve::test::HttpReply;
using velqserve::test::RunProgram;
using velqserve::test::ServerProcess;
using velqserve::test::TempDir;
using velqsim::test::SimProcess;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string gSim, gServe, gDemo, gScreenshot, gRules;
const std::string kToken = "test-token-4f9c2a7b1e";
const std::string kPlain = "198.18.0.10", kWorn = "198.18.0.11", kSilent = "198.18.0.12";

std::map<std::string, double> Samples(const std::string &text)
{
    std::map<std::string, double> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            out[line.substr(0, line.rfind(' '))] = std::stod(line.substr(line.rfind(' ') + 1));
    return out;
}

std::size_t CountOf(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// The page in headless Chromium at `width` px wide, driven over the DevTools protocol on
// a pipe (JSON messages ended by NUL on descriptors 3 and 4): the browser's window cannot
// be made narrower than 500 px, and the page refuses to be framed.  `script` gets a way
// to evaluate JavaScript in the page and returns the result; a text says what failed.
using Evaluate = std::function<Json(const std::string &expression)>;
Json DrivePage(const std::filesystem::path &profile, int width, const std::function<Json(const Evaluate &)> &script)
{
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Out of the way of 3 and 4 first, so that one dup2 cannot overwrite the other's source.
        const int in = ::fcntl(toBrowser[0], F_DUPFD, 10), out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
        ::dup2(in, 3);
        ::dup2(out, 4);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // en_US writes 12 hours: the page must not.
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::setenv("LANGUAGE", "en_US", 1);
        const std::string dataDir = "--user-data-dir=" + profile.string();
        ::execlp("chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--hide-scrollbars", "--remote-debugging-pipe", dataDir.c_str(), "about:blank", nullptr);
        ::_exit(127);
    }
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    std::string buffer, failure = "no answer from chromium";
    int nextId = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Sends a command and waits for its answer (events in between are skipped).
    auto call = [&](const std::string &method, const Json &params, const std::string &session = {}) -> Json {
        Json message{{"id", ++nextId}, {"method", method}, {"params", params}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string text = message.dump() + '\0';
        if (::write(toBrowser[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            failure = std::string("cannot write to chromium: ") + std::strerror(errno);
            return nullptr;
        }
        while (Clock::now() < deadline) {
            for (std::size_t end; (end = buffer.find('\0')) != std::string::npos;) {
                Json answer = Json::parse(buffer.substr(0, end), nullptr, false);
                buffer.erase(0, end + 1);
                if (answer.is_object() && answer.value("id", -1) == nextId) {
                    if (!answer.contains("result"))
                        failure = method + ": " + answer.dump();
                    return answer.contains("result") ? answer["result"] : Json(nullptr);
                }
            }
            pollfd p{fromBrowser[0], POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(fromBrowser[0], chunk, sizeof chunk);
            if (n <= 0) {
                failure = "chromium closed its pipe";
                return nullptr;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return nullptr;
    };
    Json result;
    const Json target = call("Target.createTarget", {{"url", "about:blank"}});
    const Json attached = target.is_object()
                              ? call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})
                              : Json(nullptr);
    if (attached.is_object()) {
        const std::string session = attached["sessionId"];
        call("Emulation.setDeviceMetricsOverride",
             {{"width", width}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
        call("Page.navigate", {{"url", "http://127.0.0.1:9101/"}}, session);
        result = script([&](const std::string &expression) -> Json {
            if (Clock::now() >= deadline)
                return nullptr;
            const Json r = call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
            return r.is_object() && r["result"].contains("value") ? r["result"]["value"] : Json(nullptr);
        });
    }
    if (result.is_null())
        result = failure;
    call("Browser.close", Json::object());
    ::close(toBrowser[1]);
    ::close(fromBrowser[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

// Evaluates `look` every 200 ms until it gives a non-empty text: that text as JSON.
Json WaitFor(const Evaluate &evaluate, const std::string &look)
{
    for (int i = 0; i < 150; ++i) {
        const Json value = evaluate(look);
        if (value.is_string() && !value.get<std::string>().empty())
            return Json::parse(value.get<std::string>(), nullptr, false);
        if (value.is_null() && i > 0)
            break; // past the deadline or the browser is gone
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return nullptr;
}

// The page at 360 px wide: [scrollWidth, clientWidth, the "updated" line] once the
// page's script has drawn.
Json NarrowPage(const std::filesystem::path &profile)
{
    return DrivePage(profile, 360, [](const Evaluate &evaluate) {
        return WaitFor(evaluate, "document.body && document.body.dataset.loaded === 'yes' ? JSON.stringify(["
                                 "document.documentElement.scrollWidth, document.documentElement.clientWidth, "
                                 "document.getElementById('updated').textContent]) : ''");
    });
}

// Three terminals, each a velqsim of its own bound to its address: one as new, one with
// a damaged display and a low battery, one that takes no request at all.
class Web : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *ns = std::getenv("VQ_NS_TERM");
        const char *pc = std::getenv("VQ_PC_ADDR");
        if (!ns || !pc)
            GTEST_SKIP() << "not inside the test network (run through tests/siec/siec.sh)";
        ns_ = ns;
        pc_ = pc;
        db_ = (dir_ / "prices.db").string();
        std::string err;
        ASSERT_EQ(RunProgram({gServe, "import", gDemo, "--db", db_}, &err), 0) << err;
        dir_.Write("token", kToken + "\n");
        std::filesystem::permissions(dir_ / "token", std::filesystem::perms::owner_read);
        const auto config =
            dir_.Write("velqserve.conf", "[server]\nidle_seconds = 0\nstatus_seconds = 2\n[http]\ntoken_file = token\n"
                                         "test_line1 = Test ekranu\ntest_line2 = kasa 3\n");
        for (const auto &[address, more] : Terminals())
            sims_.push_back(Sim(address, more));
        server_ = std::make_unique<ServerProcess>(
            gServe, std::vector<std::string>{"--db", db_, "--config", config.string()}, dir_ / "server.log");
        ASSERT_TRUE(server_->WaitLog("info: started:")) << server_->Log();
        ASSERT_TRUE(server_->WaitLog("info: HTTP endpoint on http://127.0.0.1:9101/")) << server_->Log();
    }
    void TearDown() override
    {
        for (auto &sim : sims_)
            EXPECT_EQ(sim->Quit(), 0);
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Log();
        }
    }
    virtual std::vector<std::pair<std::string, std::vector<std::string>>> Terminals() const
    {
        return {{kPlain, {}},
                {kWorn, {"--display-damaged", "--low-battery", "--firmware", "VQ 3.10"}},
                {kSilent, {"--silent"}}};
    }
    std::unique_ptr<SimProcess> Sim(const std::string &address, std::vector<std::string> more)
    {
        std::vector<std::string> args{"--terminals", address, "--bind", address, "--pc", pc_};
        args.insert(args.end(), more.begin(), more.end());
        auto sim = std::make_unique<SimProcess>(gSim, ns_, args);
        EXPECT_THAT(sim->WaitLine("ready ", 5000, nullptr), HasSubstr("ready "));
        return sim;
    }
    void Scan(SimProcess &sim, const std::string &code) { sim.Command("scan " + code); }
    HttpReply Get(const std::string &path) { return Http("GET", "127.0.0.1", 9101, path); }
    // Scans at every terminal, then waits until the board shows both status replies
    // and the silent terminal's timeout.
    void Traffic()
    {
        for (const char *code : {"5901234100007", "5901308104221", "4006381333931"}) {
            Scan(*sims_[0], code);
            EXPECT_THAT(sims_[0]->WaitLine("display " + kPlain, 3000, nullptr), HasSubstr(kPlain));
        }
        for (const char *code : {"5901271102118", "5901234100008"}) {
            Scan(*sims_[1], code);
            EXPECT_THAT(sims_[1]->WaitLine("display " + kWorn, 3000, nullptr), HasSubstr(kWorn));
        }
        Scan(*sims_[2], "5901345106332");
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            const Json list = Json::parse(Get("/api/terminals").body);
            if (list.size() == 3 && !list[0]["status"].is_null() && !list[1]["status"].is_null() &&
                !list[2]["last_error"].is_null())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ADD_FAILURE() << "the board did not fill: " << Get("/api/terminals").body;
    }

    TempDir dir_;
    std::string ns_, pc_, db_;
    std::vector<std::unique_ptr<SimProcess>> sims_;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(Web, MetricsTerminalsAndRequestsRefused)
{
    Traffic();
    const Json list = Json::parse(Get("/api/terminals").body);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["address"], kPlain);
    EXPECT_EQ(list[0]["answering"], true);
    EXPECT_EQ(list[0]["last_code"], "4006381333931");
    EXPECT_EQ(list[0]["last_outcome"], "not_found");
    EXPECT_EQ(list[0]["scans"], 3);
    EXPECT_EQ(list[0]["status"]["firmware"], "VELQSIM 2.00");
    EXPECT_EQ(list[0]["status"]["display_damaged"], false);
    EXPECT_EQ(list[1]["status"]["firmware"], "VQ 3.10");
    EXPECT_EQ(list[1]["status"]["display_damaged"], true);
    EXPECT_EQ(list[1]["status"]["low_battery"], true);
    EXPECT_EQ(list[1]["last_outcome"], "invalid_code");
    EXPECT_EQ(list[2]["answering"], false) << "its answer timed out";
    EXPECT_EQ(list[2]["last_error"]["code"], 8);
    EXPECT_TRUE(list[2]["status"].is_null());

    const HttpReply metrics = Get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_THAT(metrics.contentType, HasSubstr("text/plain; version=0.0.4"));
    auto s = Samples(metrics.body);
    EXPECT_EQ(s["velqserve_scans_total"], 6);
    EXPECT_EQ(s["velqserve_lookups_total{outcome=\"found\"}"], 4);
    EXPECT_EQ(s["velqserve_lookups_total{outcome=\"not_found\"}"], 1);
    EXPECT_EQ(s["velqserve_lookups_total{outcome=\"invalid_code\"}"], 1);
    EXPECT_EQ(s["velqserve_lookup_duration_seconds_count"], 6);
    EXPECT_GE(s["velqserve_requests_acknowledged_total"], 5);
    EXPECT_GE(s["velqserve_request_timeouts_total"], 1);
    EXPECT_EQ(s["velqserve_terminals_seen"], 3);
    EXPECT_EQ(s["velqserve_terminals_answering"], 2);

    EXPECT_EQ(Get("/nope").status, 404);
    EXPECT_EQ(Get("/api/terminals/" + kPlain).status, 404);
    const std::string test = "/api/terminals/" + kPlain + "/test";
    EXPECT_EQ(Http("POST", "127.0.0.1", 9101, test).status, 403);
    EXPECT_EQ(Http("POST", "127.0.0.1", 9101, test, {"Authorization: Bearer wrong-token-4f9c2a7b1e"}).status, 403);
    EXPECT_EQ(
        Http("POST", "127.0.0.1", 9101, "/api/terminals/198.18.0.99/test", {"Authorization: Bearer " + kToken}).status,
        404);
    sims_[0]->Command("mark before");
    sims_[0]->WaitLine("mark before", 2000, nullptr);
    EXPECT_EQ(Http("GET", "127.0.0.1", 9101, test, {"Authorization: Bearer " + kToken}).status, 405);
    EXPECT_EQ(sims_[0]->WaitLine("display " + kPlain, 1500, nullptr), "") << "refused requests reached the terminal";
    // With the token: the configured text, nothing of the request.
    EXPECT_EQ(Http("POST", "127.0.0.1", 9101, test, {"Authorization: Bearer " + kToken}).status, 202);
    EXPECT_EQ(sims_[0]->WaitLine("display " + kPlain, 3000, nullptr),
              "display " + kPlain + " line1=\"    Test ekranu     \" line2=\"       kasa 3       \" cursor=0");
    EXPECT_TRUE(server_->WaitLog("info: test text to terminal " + kPlain));

    // Loopback only: the PC's network address does not answer.
    const HttpReply outside = Http("GET", pc_, 9101, "/metrics");
    EXPECT_EQ(outside.status, 0) << outside.body;
}

// The proven terminals are remembered in the database: after a restart they are on the
// board and asked for their status at once (answering again with no scan); the listed
// addresses never heard show as such, and so does one that never proved itself.
TEST_F(Web, ProvenTerminalsOutliveARestart)
{
    Traffic();
    const Json before = Json::parse(Get("/api/summary").body);
    ASSERT_EQ(server_->Stop(), 0) << server_->Log();
    const auto config = dir_.Write("velqserve-listed.conf", "[server]\nidle_seconds = 0\nstatus_seconds = 2\n"
                                                            "terminals = 198.18.0.10-13\n");
    server_ = std::make_unique<ServerProcess>(
        gServe, std::vector<std::string>{"--db", db_, "--config", config.string()}, dir_ / "server-again.log");
    ASSERT_TRUE(server_->WaitLog("info: HTTP endpoint on http://127.0.0.1:9101/")) << server_->Log();
    const std::map<std::string, std::string> expected{{kPlain, "answering"},
                                                      {kWorn, "answering"},
                                                      {kSilent, "never heard"}, // it never proved itself
                                                      {"198.18.0.13", "never heard"}};
    std::map<std::string, std::string> rows;
    Json list;
    for (const auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end && rows != expected;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        list = Json::parse(Get("/api/terminals").body);
        rows.clear();
        for (const Json &t : list)
            rows[t["address"]] = t["never_heard"]         ? "never heard"
                                 : t["answering"]         ? "answering"
                                 : t["heard_since_start"] ? "silent"
                                                          : "silent since the restart";
    }
    EXPECT_EQ(rows, expected) << list.dump();
    const Json summary = Json::parse(Get("/api/summary").body);
    EXPECT_EQ(summary["terminals_seen"], 2);
    EXPECT_EQ(summary["terminals_never_heard"], 2);
    EXPECT_EQ(summary["terminals_answering"], 2);
    EXPECT_EQ(Samples(Get("/metrics").body)["velqserve_scans_total"], 0) << "no scan since the restart";
    // Today's scans stay on the chart, from the reports: the five looked up (found or not);
    // the misread code (a wrong check digit) is not in the reports.
    const auto sum = [](const Json &hours) {
        int n = 0;
        for (const Json &h : hours)
            n += h.get<int>();
        return n;
    };
    EXPECT_EQ(sum(before["scans_by_hour"]), 6);
    if (summary["day"] == before["day"]) { // not across midnight
        EXPECT_EQ(sum(summary["scans_by_hour"]), 5) << summary.dump();
        for (std::size_t h = 0; h < 24; ++h)
            EXPECT_LE(summary["scans_by_hour"][h].get<int>(), before["scans_by_hour"][h].get<int>()) << "hour " << h;
    }

    // The page offers the test button only where it can work: with a token, and for a
    // terminal heard since the start.
    if (RunProgram({"chromium", "--version"}) != 0)
        GTEST_SKIP() << "no chromium (Debian package chromium): the page's buttons not checked";
    const auto buttons = [&](const std::string &profile) {
        std::string err, dom;
        EXPECT_EQ(RunProgram({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                              "--user-data-dir=" + (dir_ / profile).string(), "--virtual-time-budget=4000",
                              "--dump-dom", "http://127.0.0.1:9101/"},
                             &err, &dom),
                  0)
            << err;
        EXPECT_THAT(dom, HasSubstr("data-loaded=\"yes\"")) << dom;
        std::map<std::string, bool> offered;
        const std::regex row("<tr data-address=\"([0-9.]+)\"[^>]*>(.*?)</tr>");
        for (std::sregex_iterator it(dom.begin(), dom.end(), row), end; it != end; ++it)
            offered[(*it)[1]] = (*it)[2].str().find("<button") != std::string::npos;
        return std::pair{offered, dom};
    };
    const auto [withoutToken, page] = buttons("chromium-no-token");
    EXPECT_EQ(withoutToken,
              (std::map<std::string, bool>{{kPlain, false}, {kWorn, false}, {kSilent, false}, {"198.18.0.13", false}}))
        << "no token_file: no button";
    EXPECT_TRUE(std::regex_search(page, std::regex("<label hidden=\"\"[^>]*>Token for test texts"))) << page;
    ASSERT_EQ(server_->Stop(), 0) << server_->Log();
    const auto tokenConfig =
        dir_.Write("velqserve-token.conf", "[server]\nidle_seconds = 0\nstatus_seconds = 2\n"
                                           "terminals = 198.18.0.10-13\n[http]\ntoken_file = token\n");
    server_ = std::make_unique<ServerProcess>(
        gServe, std::vector<std::string>{"--db", db_, "--config", tokenConfig.string()}, dir_ / "server-token.log");
    ASSERT_TRUE(server_->WaitLog("info: HTTP endpoint on http://127.0.0.1:9101/")) << server_->Log();
    for (const auto end = Clock::now() + std::chrono::seconds(5);
         Clock::now() < end && Json::parse(Get("/api/summary").body)["terminals_answering"] != 2;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(buttons("chromium-token").first, (std::map<std::string, bool>{{kPlain, true},
                                                                            {kWorn, true},
                                                                            {kSilent, false}, // not heard since
                                                                            {"198.18.0.13", false}}));
}

TEST_F(Web, PageInARealBrowser)
{
    if (RunProgram({"chromium", "--version"}) != 0)
        GTEST_SKIP() << "no chromium (Debian package chromium)";
    Traffic();
    const std::string profile = (dir_ / "chromium").string();
    const std::vector<std::string> browser{"chromium",
                                           "--headless",
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--no-first-run",
                                           "--user-data-dir=" + profile,
                                           "--virtual-time-budget=4000"};
    std::vector<std::string> dump = browser;
    dump.insert(dump.end(), {"--dump-dom", "http://127.0.0.1:9101/"});
    std::string err, dom;
    ASSERT_EQ(RunProgram(dump, &err, &dom), 0) << err;
    ASSERT_THAT(dom, HasSubstr("data-loaded=\"yes\"")) << "the page's script did not finish:\n" << dom;

    // A row per terminal, each with its state.
    const std::regex row("<tr data-address=\"([0-9.]+)\" data-state=\"(answering|silent)\">");
    std::map<std::string, std::string> rows;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), row); it != std::sregex_iterator(); ++it)
        rows[(*it)[1]] = (*it)[2];
    EXPECT_EQ(rows,
              (std::map<std::string, std::string>{{kPlain, "answering"}, {kWorn, "answering"}, {kSilent, "silent"}}));
    EXPECT_THAT(dom, HasSubstr("<td class=\"firmware\">VQ 3.10</td>"));
    EXPECT_EQ(CountOf(dom, ">display damaged<"), 1u);
    EXPECT_EQ(CountOf(dom, ">low battery<"), 1u);
    EXPECT_THAT(dom, HasSubstr("<span id=\"answering\" class=\"big\">2 / 3</span>"));
    EXPECT_THAT(dom, HasSubstr("<span id=\"scans-today\" class=\"big\">6</span>"));

    // The chart: 24 bars, today's six scans in the bars, the current hour's among them.
    const std::regex bar("<rect class=\"bar( now)?\"[^>]* data-hour=\"([0-9]+)\" data-count=\"([0-9]+)\"");
    int bars = 0, total = 0, nowCount = -1;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), bar); it != std::sregex_iterator(); ++it) {
        ++bars;
        total += std::stoi((*it)[3]);
        if ((*it)[1].matched)
            nowCount = std::stoi((*it)[3]);
    }
    EXPECT_EQ(bars, 24);
    EXPECT_EQ(total, 6);
    EXPECT_GT(nowCount, 0);

    // A phone's width: the page no wider than its viewport (the table scrolls inside its
    // card), and its clock on 24 hours even in a locale that writes 12 ("2:05:09 AM").
    const Json narrow = NarrowPage(dir_ / "chromium-narrow");
    ASSERT_TRUE(narrow.is_array()) << narrow.dump();
    EXPECT_EQ(narrow[1], 360);
    EXPECT_LE(narrow[0].get<int>(), narrow[1].get<int>()) << "the page overflows a 360 px viewport";
    const std::string updated = narrow[2];
    EXPECT_TRUE(std::regex_match(updated, std::regex("updated ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"))) << updated;

    // The screenshot for docs/store.md.
    std::vector<std::string> shot = browser;
    shot.insert(shot.end(), {"--hide-scrollbars", "--window-size=1100,720", "--screenshot=" + gScreenshot,
                             "http://127.0.0.1:9101/"});
    std::filesystem::remove(gScreenshot);
    ASSERT_EQ(RunProgram(shot, &err), 0) << err;
    std::ifstream png(gScreenshot, std::ios::binary);
    std::string head(8, '\0');
    png.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    EXPECT_GT(std::filesystem::file_size(gScreenshot), 20000u);
}

TEST_F(Web, NotFoundCodesOnThePageInBothLanguagesAndInTheCsv)
{
    if (RunProgram({"chromium", "--version"}) != 0)
        GTEST_SKIP() << "no chromium (Debian package chromium)";
    Traffic(); // 4006381333931 is not in the list: scanned once at the first terminal
    Scan(*sims_[1], "4006381333931");
    EXPECT_THAT(sims_[1]->WaitLine("display " + kWorn, 3000, nullptr), HasSubstr(kWorn));
    Scan(*sims_[1], "20000004"); // another code the list lacks (EAN-8, check digit right)
    EXPECT_THAT(sims_[1]->WaitLine("display " + kWorn, 3000, nullptr), HasSubstr(kWorn));
    // Written in batches every two seconds.
    Json report;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        report = Json::parse(Get("/api/reports/not-found").body);
        if (report["rows"].size() == 2 && report["rows"][0]["count"] == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(report["rows"].size(), 2u) << report;
    EXPECT_EQ(report["rows"][0]["code"], "4006381333931");
    EXPECT_EQ(report["rows"][0]["count"], 2);
    EXPECT_EQ(report["rows"][0]["terminal"], kWorn) << "the latest terminal";
    EXPECT_EQ(report["rows"][1]["code"], "20000004");
    const Json top = Json::parse(Get("/api/reports/top?since=1d").body);
    ASSERT_FALSE(top["rows"].empty()) << top;

    const std::string profile = (dir_ / "chromium").string();
    auto page = [&](const std::string &language) {
        std::string err, dom;
        EXPECT_EQ(
            RunProgram({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--user-data-dir=" + profile + language, "--lang=" + language, "--accept-lang=" + language,
                        "--virtual-time-budget=4000", "--dump-dom", "http://127.0.0.1:9101/"},
                       &err, &dom),
            0)
            << err;
        EXPECT_THAT(dom, HasSubstr("data-loaded=\"yes\"")) << dom;
        // The report's rows: the code, its count and the latest terminal.
        const std::regex row("<tr><td class=\"code\">4006381333931</td><td class=\"num\">2</td><td>[-0-9 :]+</td>"
                             "<td>[-0-9 :]+</td><td class=\"address\">" +
                             std::regex_replace(kWorn, std::regex("\\."), "\\.") + "</td></tr>");
        EXPECT_TRUE(std::regex_search(dom, row)) << language << ":\n" << dom;
        EXPECT_THAT(dom, HasSubstr("<td class=\"code\">20000004</td>"));
        EXPECT_THAT(dom, HasSubstr("<td class=\"code\">5901234100007</td>")) << "the top products of the day";
        return dom;
    };
    const std::string en = page("en-US");
    EXPECT_THAT(en, HasSubstr("<html lang=\"en\">"));
    for (const char *text : {"<h1>Price checkers</h1>", "<h2>Codes not in the price list</h2>", "<h3>Last 7 days</h3>",
                             "<th>First seen</th>", ">answering<"})
        EXPECT_THAT(en, HasSubstr(text));
    const std::string pl = page("pl");
    EXPECT_THAT(pl, HasSubstr("<html lang=\"pl\">"));
    for (const char *text : {"<title>velqserve · czytniki cen</title>", "<h1>Czytniki cen</h1>",
                             "<h2>Kody spoza cennika</h2>", "<h3>Ostatnie 7 dni</h3>", "<th>Pierwszy raz</th>",
                             ">odpowiada<", ">uszkodzony wyświetlacz<", ">Wyślij tekst testowy<"})
        EXPECT_THAT(pl, HasSubstr(text));
    for (const char *english : {"Price checkers", "Codes not in the price list", "Scans today", ">answering<",
                                "Send test text", "Token for test texts", "No terminal heard"})
        EXPECT_THAT(pl, ::testing::Not(HasSubstr(english))) << "left in English";

    std::string err, csv;
    ASSERT_EQ(RunProgram({gServe, "report", "not-found", "--db", db_, "--csv", "--since", "1h"}, &err, &csv), 0) << err;
    const std::regex lines("code,count,first_seen,last_seen,terminal\n"
                           "4006381333931,2,[-0-9 :]+,[-0-9 :]+," +
                           std::regex_replace(kWorn, std::regex("\\."), "\\.") +
                           "\n"
                           "20000004,1,[-0-9 :]+,[-0-9 :]+," +
                           std::regex_replace(kWorn, std::regex("\\."), "\\.") + "\n");
    EXPECT_TRUE(std::regex_match(csv, lines)) << csv;

    // 4006381333931 imported since: no gap any more, in the report or on the page.
    std::ifstream demo(gDemo);
    const std::string withIt = std::string(std::istreambuf_iterator<char>(demo), {}) + "4006381333931,Kawa,20.00,,,,\n";
    ASSERT_EQ(RunProgram({gServe, "import", dir_.Write("more.csv", withIt).string(), "--db", db_}, &err), 0) << err;
    ASSERT_EQ(RunProgram({gServe, "report", "not-found", "--db", db_, "--csv", "--since", "1h"}, &err, &csv), 0) << err;
    EXPECT_TRUE(std::regex_match(csv, std::regex("code,count,first_seen,last_seen,terminal\n20000004,1,.*\n"))) << csv;
    report = Json::parse(Get("/api/reports/not-found").body);
    ASSERT_EQ(report["rows"].size(), 1u) << report;
    EXPECT_EQ(report["rows"][0]["code"], "20000004");
}

// Three terminals that answer, proven by a key (no scan at all), across a restart of
// the server: the remembered ones are asked for their status at start and stay
// "answering"; the scans of the day stay on the chart.  Then the alert rules are run by
// promtool over the metrics scraped through the restart, each scrape standing for a
// minute: a dip in the answering terminals of more than ten scrapes (2.5 s) would fire
// the 10-minute rules, and the server down for more than three would fire VelqserveDown.
class Restart : public Web {
protected:
    std::vector<std::pair<std::string, std::vector<std::string>>> Terminals() const override
    {
        return {{kRestartA, {}}, {kRestartB, {}}, {kRestartC, {}}};
    }
    static constexpr const char *kRestartA = "198.18.0.20", *kRestartB = "198.18.0.21", *kRestartC = "198.18.0.22";

    struct Scrape {
        bool up = false;
        double seen = 0, answering = 0, scans = 0;
    };
    Scrape Sample()
    {
        const HttpReply r = Get("/metrics");
        if (r.status != 200)
            return {};
        auto s = Samples(r.body);
        return {true, s["velqserve_terminals_seen"], s["velqserve_terminals_answering"], s["velqserve_scans_total"]};
    }
    // promtool's unit test of the rules over `scrapes` (one a minute): no alert at any minute.
    std::string QuietRulesTest(const std::vector<Scrape> &scrapes) const
    {
        std::string up, seen, answering;
        for (const Scrape &s : scrapes) {
            up += (s.up ? "1 " : "0 ");
            seen += s.up ? std::to_string(static_cast<int>(s.seen)) + " " : "_ ";
            answering += s.up ? std::to_string(static_cast<int>(s.answering)) + " " : "_ ";
        }
        std::string test = "rule_files:\n  - velqserve-rules.yml\nevaluation_interval: 1m\ntests:\n"
                           "  - interval: 1m\n    input_series:\n"
                           "      - series: 'up{job=\"velqserve\",instance=\"store\"}'\n        values: '" +
                           up +
                           "'\n"
                           "      - series: 'velqserve_terminals_seen{job=\"velqserve\",instance=\"store\"}'\n"
                           "        values: '" +
                           seen +
                           "'\n"
                           "      - series: 'velqserve_terminals_answering{job=\"velqserve\",instance=\"store\"}'\n"
                           "        values: '" +
                           answering + "'\n    alert_rule_test:\n";
        for (std::size_t minute = 0; minute < scrapes.size(); ++minute)
            for (const char *alert : {"VelqserveTerminalSilent", "VelqserveNoTerminalAnswers", "VelqserveDown"})
                test += "      - eval_time: " + std::to_string(minute) + "m\n        alertname: " + alert +
                        "\n        exp_alerts: []\n";
        return test;
    }
};

TEST_F(Restart, TerminalsStayAnsweringWithNoScanAndTheAlertRulesStayQuiet)
{
    for (auto &sim : sims_)
        sim->Command("key 1"); // a datagram: the server asks for the status, the reply proves it
    std::vector<Scrape> scrapes;
    const auto answeringAll = [&](std::chrono::seconds within) {
        for (const auto end = Clock::now() + within; Clock::now() < end;) {
            scrapes.push_back(Sample());
            if (scrapes.back().answering == 3)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    };
    ASSERT_TRUE(answeringAll(std::chrono::seconds(10))) << Get("/api/terminals").body;
    // Steady for a while, then the restart: down from the stop until the endpoint answers.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        scrapes.push_back(Sample());
    }
    ASSERT_EQ(server_->Stop(), 0) << server_->Log();
    scrapes.push_back(Sample());
    const std::string firstLog = server_->Log();
    const auto config = dir_.Write("velqserve.conf", "[server]\nidle_seconds = 0\nstatus_seconds = 2\n");
    server_ = std::make_unique<ServerProcess>(
        gServe, std::vector<std::string>{"--db", db_, "--config", config.string()}, dir_ / "server-again.log");
    ASSERT_TRUE(server_->WaitLog("info: HTTP endpoint on http://127.0.0.1:9101/")) << server_->Log();
    const auto restarted = Clock::now();
    ASSERT_TRUE(answeringAll(std::chrono::seconds(10))) << Get("/api/terminals").body << server_->Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    std::printf("all three answering %lld ms after the restart's endpoint was up\n",
                static_cast<long long>(took.count()));
    // They stay answering (status requests every 2 s) for longer than the rules' 10 scrapes.
    for (int i = 0; i < 14; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        scrapes.push_back(Sample());
        EXPECT_EQ(scrapes.back().answering, 3) << "scrape " << scrapes.size();
    }
    for (const Scrape &s : scrapes)
        EXPECT_EQ(s.scans, 0) << "no scan at all";
    const Json list = Json::parse(Get("/api/terminals").body);
    ASSERT_EQ(list.size(), 3u) << list.dump();
    for (const Json &t : list)
        EXPECT_TRUE(t["answering"].get<bool>() && t["heard_since_start"].get<bool>()) << t.dump();
    // Said once, at start; "first seen" only in the first run.
    EXPECT_THAT(server_->Log(), HasSubstr("asking 3 terminals of the last run for their status"));
    EXPECT_THAT(server_->Log(), ::testing::Not(HasSubstr("first seen")));
    EXPECT_THAT(firstLog, HasSubstr("terminal " + std::string(kRestartA) + " first seen"));

    if (!std::filesystem::exists("/usr/bin/promtool") && !std::filesystem::exists("/usr/local/bin/promtool"))
        GTEST_SKIP() << "no promtool (Debian package prometheus): the rules were not run over the scrapes";
    std::filesystem::copy_file(gRules, dir_ / "velqserve-rules.yml");
    const auto test = dir_.Write("restart.test.yml", QuietRulesTest(scrapes));
    std::string err, out;
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", "cd '" + dir_.Path().string() + "' && promtool test rules restart.test.yml"},
                         &err, &out),
              0)
        << out << err;
}

// The product search in a real browser: part of a name (with a Polish letter, sent
// percent-encoded) finds the product, shows what a terminal shows now and its schedule;
// the schedule part lists tomorrow's change.
TEST_F(Web, ProductSearchOnThePage)
{
    if (RunProgram({"chromium", "--version"}) != 0)
        GTEST_SKIP() << "no chromium (Debian package chromium)";
    std::string tomorrow(16, '\0');
    const std::time_t later = std::time(nullptr) + 86400;
    std::tm tm{};
    localtime_r(&later, &tm);
    std::strftime(tomorrow.data(), tomorrow.size() + 1, "%Y-%m-%d", &tm);
    tomorrow.resize(10);
    const auto csv = dir_.Write("scheduled.csv", "barcode,name,price,valid_from,content,content_unit\n"
                                                 "5901234100007,Chleb żytni razowy,6.49,,500,g\n"
                                                 "5901234100007,Chleb żytni razowy,6.99," +
                                                     tomorrow +
                                                     " 06:00,500,g\n"
                                                     "5901308104221,Mleko UHT,3.99,,1,l\n");
    std::string err;
    ASSERT_EQ(RunProgram({gServe, "import", csv.string(), "--db", db_, "--allow-shrink"}, &err), 0) << err;
    const Json shown = DrivePage(dir_ / "chromium-search", 1000, [](const Evaluate &evaluate) {
        if (WaitFor(evaluate, "document.getElementById('schedule').dataset.loaded === 'yes' ? '1' : ''").is_null())
            return Json("the schedule did not load");
        evaluate("document.getElementById('search-text').value = 'żytni';"
                 "document.getElementById('search-form').requestSubmit(); ''");
        return WaitFor(evaluate,
                       "document.getElementById('search').dataset.loaded === 'yes' ? JSON.stringify({"
                       "titles: [...document.querySelectorAll('#search-results h3')].map(e => e.textContent),"
                       "screens: [...document.querySelectorAll('#search-results pre.screen')].map(e => e.textContent),"
                       "rows: [...document.querySelectorAll('#search-results tbody tr')].map(e => e.innerText),"
                       "changes: [...document.querySelectorAll('#changes tbody tr')].map(e => e.innerText)}) : ''");
    });
    ASSERT_TRUE(shown.is_object()) << shown;
    EXPECT_EQ(shown["titles"], Json::array({"5901234100007  Chleb żytni razowy"}));
    EXPECT_EQ(shown["screens"], Json::array({"Chleb żytni razowy  \n12,98 zł/kg  6,49 zł"}));
    ASSERT_EQ(shown["rows"].size(), 2u) << shown;
    EXPECT_THAT(shown["rows"][0].get<std::string>(), HasSubstr("now"));
    EXPECT_THAT(shown["rows"][1].get<std::string>(), HasSubstr(tomorrow + " 06:00"));
    EXPECT_THAT(shown["rows"][1].get<std::string>(), HasSubstr("6,99"));
    ASSERT_EQ(shown["changes"].size(), 1u) << shown;
    EXPECT_THAT(shown["changes"][0].get<std::string>(), HasSubstr(tomorrow + " 06:00"));
    EXPECT_THAT(shown["changes"][0].get<std::string>(), HasSubstr("regular prices change"));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s VELQSIM VELQSERVE DEMO_CSV SCREENSHOT.png ALERT_RULES.yml\n", argv[0]);
        return 2;
    }
    gSim = argv[1];
    gServe = argv[2];
    gDemo = argv[3];
    gScreenshot = argv[4];
    gRules = argv[5];
    std::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
