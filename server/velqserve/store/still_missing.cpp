#include "still_missing.h"

namespace velqserve {

bool DropListed(std::vector<NotFoundRow> &rows, PriceStore &list, const WeighedRules &weighed, std::size_t limit,
                std::string &error)
{
    std::vector<NotFoundRow> missing;
    list.HoldSnapshot(); // every code against the same list
    for (NotFoundRow &row : rows) {
        if (missing.size() == limit)
            break;
        const LookupPlan plan = PlanLookup(row.code, weighed);
        if (plan.kind == LookupPlan::Kind::Lookup) {
            PriceStore::Found found = list.Find(plan.keys);
            if (found.outcome == PriceStore::Found::Outcome::Error) {
                list.ReleaseSnapshot();
                error = found.error;
                return false;
            }
            if (found.outcome == PriceStore::Found::Outcome::Found)
                continue;
        }
        missing.push_back(std::move(row));
    }
    list.ReleaseSnapshot();
    rows = std::move(missing);
    return true;
}

} // namespace velqserve
