/*
 * Turns a time into the local date and hour, remembering the last whole second and its answer so
 * that repeated calls within it skip the conversion.
 */
#include "local_time.h"

#include <ctime>

namespace velqserve {

std::pair<std::string, int> LocalDateHour(std::chrono::system_clock::time_point t)
{
    // Kept per thread, so the remembered answer needs no lock.
    thread_local std::time_t workedOut = -1;
    thread_local std::pair<std::string, int> answer;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    if (seconds != workedOut) {
        std::tm tm{};
        localtime_r(&seconds, &tm);
        char date[16] = {};
        std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
        answer = {date, tm.tm_hour};
        workedOut = seconds;
    }
    return answer;
}

std::string LocalDate() { return LocalDateHour(std::chrono::system_clock::now()).first; }

} // namespace velqserve
