// What switches when, and which promotions lack a 30-day figure: `velqserve report
// schedule` and the web page.
#pragma once

#include "price_store.h"

#include <ostream>
#include <string>
#include <vector>

namespace velqserve {

struct LackingFigure {
    std::string barcode, name, promoFrom, promoTo, reason;
};

struct ScheduleReport {
    std::string since, until; // moments "YYYY-MM-DD HH:MM:SS"
    std::vector<PriceStore::Switch> switches;
    // Promotions in force at `since` or beginning before `until` whose row brings no
    // lowest_30d and whose figure velqserve cannot work out: shown without the line.
    std::vector<LackingFigure> lacking;
};

// False with error when the list cannot be read.
bool BuildScheduleReport(PriceStore &store, const std::string &since, const std::string &until, ScheduleReport &report,
                         std::string &error);
const char *SwitchName(PriceStore::Switch::Kind kind); // "price", "promotion-start", "promotion-end"
void PrintSchedule(const ScheduleReport &report, bool csv, std::ostream &out);

} // namespace velqserve
