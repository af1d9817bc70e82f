#include "schedule_report.h"

#include "csv_import.h"
#include "safe_text.h"

#include <cstdio>

namespace velqserve {

bool BuildScheduleReport(PriceStore &store, const std::string &since, const std::string &until, ScheduleReport &report,
                         std::string &error)
{
    report = {};
    report.since = since;
    report.until = until;
    if (!store.Switches(since.substr(0, 16), until.substr(0, 16), report.switches, error))
        return false;
    std::vector<Product> promotions;
    if (!store.ForEachPromotion([&](const Product &p) { promotions.push_back(p); }, error))
        return false;
    for (const Product &p : promotions) {
        // The row must be in force while its promotion runs within the span: the row in
        // force at the later of `since` and the promotion's start.
        const std::string start = PromotionStart(p), end = PromotionEnd(p);
        const std::string from = start > since ? start : since;
        if (from >= until || (!end.empty() && end <= from))
            continue;
        const auto found = store.Find({p.barcode}, from);
        if (found.outcome != PriceStore::Found::Outcome::Found || found.product.validFrom != p.validFrom)
            continue;
        if (p.lowest30d)
            continue;
        PriceHistory history;
        if (!store.History(p.barcode, history, error))
            return false;
        const LowestFigure figure = Lowest30d(p, history);
        if (!figure.price)
            report.lacking.push_back({p.barcode, p.name, p.promoFrom, p.promoTo, figure.reason});
    }
    return true;
}

const char *SwitchName(PriceStore::Switch::Kind kind)
{
    switch (kind) {
    case PriceStore::Switch::Kind::Price:
        return "price";
    case PriceStore::Switch::Kind::PromotionStart:
        return "promotion-start";
    case PriceStore::Switch::Kind::PromotionEnd:
        break;
    }
    return "promotion-end";
}

void PrintSchedule(const ScheduleReport &r, bool csv, std::ostream &out)
{
    if (csv) {
        out << "at,change,products\n";
        for (const auto &s : r.switches)
            out << s.at << ',' << SwitchName(s.kind) << ',' << s.products << '\n';
        out << "\nbarcode,name,promo_from,promo_to,lowest_30d_missing_because\n";
        for (const LackingFigure &l : r.lacking)
            out << CsvField(l.barcode, true) << ',' << CsvField(l.name, true) << ',' << l.promoFrom << ',' << l.promoTo
                << ',' << CsvField(l.reason, true) << '\n';
        return;
    }
    static constexpr const char *kWhat[] = {"regular prices change", "promotions begin", "promotions end"};
    out << "Scheduled changes from " << r.since.substr(0, 16) << " to " << r.until.substr(0, 16) << ":\n";
    if (r.switches.empty())
        out << "  none\n";
    for (const auto &s : r.switches) {
        char line[96];
        std::snprintf(line, sizeof line, "  %s  %-22s %8lld product(s)\n", s.at.c_str(),
                      kWhat[static_cast<int>(s.kind)], static_cast<long long>(s.products));
        out << line;
    }
    out << "\nPromotions shown without the lowest price of 30 days (give lowest_30d in the list):\n";
    if (r.lacking.empty())
        out << "  none\n";
    for (const LackingFigure &l : r.lacking)
        out << "  " << SafeText(l.barcode) << "  " << SafeText(l.name) << "  "
            << (l.promoFrom.empty() ? "open" : l.promoFrom) << " - " << (l.promoTo.empty() ? "open" : l.promoTo) << ": "
            << l.reason << "\n";
}

} // namespace velqserve
