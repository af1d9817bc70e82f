// Every query of the Grafana dashboard and of the alert rules names metrics that
// velqserve exports (its /metrics with a central list), so that a renamed metric
// cannot leave a panel or an alert silently empty.
//   velqserve_dashboard GRAFANA_JSON RULES_YML
#include "metrics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

std::string gDashboard, gRules;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of /metrics, a histogram's series included.
std::set<std::string> Exported()
{
    velqserve::Metrics metrics(true);
    std::set<std::string> names;
    std::istringstream lines(metrics.Render({}));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("# TYPE (\\w+) (\\w+)")))
            continue;
        names.insert(m[1]);
        if (m[2] == "histogram")
            for (const char *suffix : {"_bucket", "_sum", "_count"})
                names.insert(m[1].str() + suffix);
    }
    return names;
}

// The metric names of a PromQL expression: the words before a selector or standing
// alone that are not functions, keywords or labels.
std::vector<std::string> MetricNames(const std::string &expr)
{
    // Label matchers and strings go first: their words are not metrics.
    std::string rest = std::regex_replace(expr, std::regex("\\{[^}]*\\}|\"[^\"]*\"|\\[[^\\]]*\\]"), " ");
    rest =
        std::regex_replace(rest, std::regex("\\b(by|without|on|ignoring|group_left|group_right)\\s*\\([^)]*\\)"), " ");
    static const std::set<std::string> kWords{"sum",          "count",    "avg",     "min",    "max",
                                              "rate",         "increase", "irate",   "and",    "or",
                                              "unless",       "vector",   "scalar",  "abs",    "histogram_quantile",
                                              "label_values", "topk",     "bottomk", "time",   "clamp_min",
                                              "delta",        "deriv",    "absent",  "offset", "bool",
                                              "le",           "instance"};
    static const std::regex kWord("[A-Za-z_:][A-Za-z0-9_:]*");
    std::vector<std::string> names;
    for (std::sregex_iterator it(rest.begin(), rest.end(), kWord), end; it != end; ++it)
        if (!kWords.contains(it->str()))
            names.push_back(it->str());
    return names;
}

TEST(Dashboard, EveryExpressionNamesExportedMetrics)
{
    const std::set<std::string> exported = Exported();
    ASSERT_TRUE(exported.contains("velqserve_price_list_copy_age_seconds"));
    const nlohmann::json dashboard = nlohmann::json::parse(ReadFile(gDashboard));
    std::vector<std::string> exprs;
    for (const auto &panel : dashboard.at("panels"))
        for (const auto &target : panel.at("targets"))
            exprs.push_back(target.at("expr"));
    for (const auto &variable : dashboard.at("templating").at("list"))
        if (variable.contains("definition"))
            exprs.push_back(variable.at("definition"));
    ASSERT_GE(exprs.size(), 8u);
    std::set<std::string> used;
    for (const std::string &expr : exprs) {
        const std::vector<std::string> names = MetricNames(expr);
        EXPECT_FALSE(names.empty()) << expr;
        for (const std::string &name : names) {
            EXPECT_TRUE(exported.contains(name)) << name << " in " << expr;
            used.insert(name);
        }
    }
    // What the office asked to see: scans per store, terminals answering, the copy's age.
    for (const char *wanted :
         {"velqserve_scans_total", "velqserve_terminals_answering", "velqserve_price_list_copy_age_seconds"})
        EXPECT_TRUE(used.contains(wanted)) << wanted;
}

TEST(AlertRules, EveryExpressionNamesExportedMetricsOrUp)
{
    std::set<std::string> known = Exported();
    known.insert("up"); // Prometheus's own: the target answered its scrape
    std::istringstream lines(ReadFile(gRules));
    std::string expr;
    std::vector<std::string> exprs;
    bool inExpr = false;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find("expr:");
        if (at != std::string::npos) {
            if (!expr.empty())
                exprs.push_back(expr);
            expr = line.substr(at + 5);
            inExpr = true;
        } else if (inExpr && line.find(':') == std::string::npos && !line.empty()) {
            expr += " " + line;
        } else {
            inExpr = false;
        }
    }
    if (!expr.empty())
        exprs.push_back(expr);
    ASSERT_EQ(exprs.size(), 5u);
    for (const std::string &e : exprs) {
        const std::string text = std::regex_replace(e, std::regex(">-"), " ");
        const std::vector<std::string> names = MetricNames(text);
        EXPECT_FALSE(names.empty()) << text;
        for (const std::string &name : names)
            EXPECT_TRUE(known.contains(name)) << name << " in " << text;
    }
}

TEST(MetricNames, FindsTheMetricsOfAnExpression)
{
    EXPECT_EQ(MetricNames("sum by (instance) (increase(velqserve_scans_total{job=\"x\"}[1h]))"),
              std::vector<std::string>{"velqserve_scans_total"});
    EXPECT_EQ(MetricNames("a_total < b_seen and c > 0.05 * vector(0)"),
              (std::vector<std::string>{"a_total", "b_seen", "c"}));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GRAFANA_JSON RULES_YML\n", argv[0]);
        return 2;
    }
    gDashboard = argv[1];
    gRules = argv[2];
    return RUN_ALL_TESTS();
}
