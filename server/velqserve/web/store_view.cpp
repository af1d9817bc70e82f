#include "store_view.h"

#include "answer_json.h"
#include "display_encoding.h"
#include "local_time.h"
#include "safe_text.h"
#include "scan_answerer.h"
#include "schedule_report.h"

namespace velqserve {

namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

nlohmann::json ScreensJson(const ScanAnswer &answer)
{
    nlohmann::json screens = nlohmann::json::array();
    auto add = [&](const std::string &text) {
        screens.push_back({{"line1", Trimmed(DisplayToUtf8(text.substr(0, kLineWidth)))},
                           {"line2", Trimmed(DisplayToUtf8(text.substr(kLineWidth)))}});
    };
    add(answer.text);
    for (const std::string &more : answer.more)
        add(more);
    return screens;
}

} // namespace

StoreView::StoreView(std::filesystem::path database, DisplaySettings display, WeighedRules weighed)
    : database_(std::move(database)), display_(std::move(display)), weighed_(weighed)
{
}

std::optional<nlohmann::json> StoreView::Search(const std::string &text, std::string &error) const
{
    PriceStore::Opened list = PriceStore::OpenFile(database_, PriceStore::Open::Existing, false);
    PriceStore::Opened lookups = PriceStore::OpenFile(database_, PriceStore::Open::Existing, false);
    if (!list.store || !lookups.store) {
        error = list.store ? lookups.error : list.error;
        return std::nullopt;
    }
    const std::string moment = LocalMomentNow();
    std::vector<std::string> barcodes;
    // A code first, as a terminal would read it.
    const LookupPlan plan = PlanLookup(text, weighed_);
    if (plan.kind == LookupPlan::Kind::Lookup) {
        const auto found = list.store->Find(plan.keys, moment);
        if (found.outcome == PriceStore::Found::Outcome::Found)
            barcodes.push_back(found.product.barcode);
    }
    if (barcodes.empty() && !list.store->SearchNames(text, kMaxResults, barcodes, error))
        return std::nullopt;
    ScanAnswerer answerer(std::move(lookups.store), {}, display_, weighed_, [&] { return moment; });
    nlohmann::json results = nlohmann::json::array();
    for (const std::string &barcode : barcodes) {
        ScanAnswerer::Details details;
        const ScanAnswer answer = answerer(ScanRequest{"", 0, barcode}, &details);
        std::vector<Product> rows;
        if (!list.store->Rows(barcode, rows, error))
            return std::nullopt;
        nlohmann::json schedule = nlohmann::json::array();
        for (const Product &row : rows)
            schedule.push_back(RowJson(row));
        nlohmann::json j{{"barcode", barcode}, {"schedule", std::move(schedule)}};
        if (answer.outcome == ScanAnswer::Outcome::Found) {
            j["name"] = details.row.name;
            j["screens"] = ScreensJson(answer);
            j["now"] = ProductJson(details);
        } else {
            // Listed from a later moment only: nothing is shown yet.
            j["name"] = rows.empty() ? std::string() : rows.front().name;
            j["screens"] = ScreensJson(answer);
            j["now"] = nullptr;
        }
        results.push_back(std::move(j));
    }
    return nlohmann::json{{"at", moment}, {"query", SafeText(text)}, {"results", std::move(results)}};
}

std::optional<nlohmann::json> StoreView::Schedule(std::string &error) const
{
    PriceStore::Opened list = PriceStore::OpenFile(database_, PriceStore::Open::Existing, false);
    if (!list.store) {
        error = list.error;
        return std::nullopt;
    }
    const std::string since = LocalDate() + " 00:00:00";
    ScheduleReport report;
    if (!BuildScheduleReport(*list.store, since, DaysBefore(since, -2), report, error))
        return std::nullopt;
    nlohmann::json switches = nlohmann::json::array(), lacking = nlohmann::json::array();
    for (const auto &s : report.switches)
        switches.push_back({{"at", s.at}, {"change", SwitchName(s.kind)}, {"products", s.products}});
    for (const LackingFigure &l : report.lacking)
        lacking.push_back({{"barcode", l.barcode},
                           {"name", l.name},
                           {"promo_from", l.promoFrom},
                           {"promo_to", l.promoTo},
                           {"reason", l.reason}});
    return nlohmann::json{
        {"since", report.since}, {"until", report.until}, {"switches", switches}, {"lacking_30d", lacking}};
}

} // namespace velqserve
