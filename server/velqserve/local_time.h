// The store's local time: the host's zone, or [server] time_zone (set once at start,
// before any thread).  Asked for by every scan (the price in force, promotions, the
// chart of scans per hour): the zone's rules are gone through once a second per thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

namespace velqserve {

// The local date (YYYY-MM-DD) and hour of a time, in the store's zone.
std::pair<std::string, int> LocalDateHour(std::chrono::system_clock::time_point t);

// Today's local date, YYYY-MM-DD.
std::string LocalDate();

// The local moment "YYYY-MM-DD HH:MM:SS" against which schedules are compared (as text:
// the format sorts as time does).  It never goes back: in the hour that an autumn change
// repeats, the second pass reads as the last second before the change, so what took
// effect at the first pass stays in force and what is due at the hour after the repeat
// waits for it.  A spring change skips its hour: a time in the gap is behind the first
// moment after the change, which is when it takes effect.
std::string LocalMoment(std::chrono::system_clock::time_point t);
std::string LocalMomentNow();

// Makes `zone` (a name of the zone database, "Europe/Warsaw") the store's zone for the
// whole process; an empty name keeps the host's.  False with the reason when the zone is
// not installed.  Call before threads start.
bool UseTimeZone(const std::string &zone, std::string &error);

} // namespace velqserve
