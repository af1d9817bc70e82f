#include "local_time.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace velqserve {

namespace {

std::tm Local(std::time_t seconds)
{
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

std::string Format(const std::tm &tm, const char *format)
{
    char text[32] = {};
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// Zone changes are at most this long (the largest ever used are two hours).
constexpr std::time_t kLongestChange = 3 * 3600;

// The local moment of `seconds`, held at the second before a change that turned the
// clocks back while the repeated stretch lasts.
std::string Moment(std::time_t seconds)
{
    const std::tm now = Local(seconds);
    const std::tm before = Local(seconds - kLongestChange);
    if (before.tm_gmtoff > now.tm_gmtoff) {
        // Clocks went back within the last hours: find the first second of the new offset.
        std::time_t low = seconds - kLongestChange, high = seconds; // offset(low) old, offset(high) new
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (Local(middle).tm_gmtoff == now.tm_gmtoff ? high : low) = middle;
        }
        const long repeated = before.tm_gmtoff - now.tm_gmtoff;
        if (seconds < high + repeated)
            return Format(Local(high - 1), "%Y-%m-%d %H:%M:%S");
    }
    return Format(now, "%Y-%m-%d %H:%M:%S");
}

} // namespace

std::pair<std::string, int> LocalDateHour(std::chrono::system_clock::time_point t)
{
    thread_local std::time_t workedOut = -1;
    thread_local std::pair<std::string, int> answer;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    if (seconds != workedOut) {
        const std::tm tm = Local(seconds);
        answer = {Format(tm, "%Y-%m-%d"), tm.tm_hour};
        workedOut = seconds;
    }
    return answer;
}

std::string LocalDate() { return LocalDateHour(std::chrono::system_clock::now()).first; }

std::string LocalMoment(std::chrono::system_clock::time_point t)
{
    thread_local std::time_t workedOut = -1;
    thread_local std::string answer;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    if (seconds != workedOut) {
        answer = Moment(seconds);
        workedOut = seconds;
    }
    return answer;
}

std::string LocalMomentNow() { return LocalMoment(std::chrono::system_clock::now()); }

bool UseTimeZone(const std::string &zone, std::string &error)
{
    if (zone.empty())
        return true;
    // A name of the zone database only: no path of the caller's choosing.
    const bool plain = zone.find("..") == std::string::npos && zone.front() != '/' &&
                       zone.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_+-") ==
                           std::string::npos;
    std::error_code ec;
    const char *folder = std::getenv("TZDIR");
    const std::filesystem::path file = std::filesystem::path(folder && *folder ? folder : "/usr/share/zoneinfo") / zone;
    if (!plain || !std::filesystem::is_regular_file(file, ec)) {
        error =
            "the time zone \"" + zone + "\" is not installed (a name such as Europe/Warsaw; see /usr/share/zoneinfo)";
        return false;
    }
    setenv("TZ", zone.c_str(), 1);
    tzset();
    return true;
}

} // namespace velqserve
