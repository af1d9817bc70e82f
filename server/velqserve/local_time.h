// The machine's local date and hour, asked for by every scan (promotions, the chart of
// scans per hour): the time zone's rules are gone through once a second per thread.
#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace velqserve {

// The local date (YYYY-MM-DD) and hour of a time, in the machine's zone.
std::pair<std::string, int> LocalDateHour(std::chrono::system_clock::time_point t);

// Today's local date, YYYY-MM-DD.
std::string LocalDate();

} // namespace velqserve
