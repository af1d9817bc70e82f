#include "schedule.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace velqserve {

namespace {

bool Digits(std::string_view t, std::initializer_list<std::size_t> at)
{
    return std::all_of(at.begin(), at.end(), [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; });
}

int Number(std::string_view t, std::size_t from, std::size_t length)
{
    int n = 0;
    for (std::size_t i = from; i < from + length; ++i)
        n = n * 10 + (t[i] - '0');
    return n;
}

std::optional<std::chrono::year_month_day> DateOf(std::string_view t)
{
    if (t.size() < 10 || t[4] != '-' || t[7] != '-' || !Digits(t, {0, 1, 2, 3, 5, 6, 8, 9}))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(Number(t, 0, 4)),
                                           std::chrono::month(static_cast<unsigned>(Number(t, 5, 2))),
                                           std::chrono::day(static_cast<unsigned>(Number(t, 8, 2)))};
    if (!date.ok() || Number(t, 0, 4) < 1900)
        return std::nullopt;
    return date;
}

std::string DateText(std::chrono::year_month_day d)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return text;
}

// Every moment to seconds: "YYYY-MM-DD" is its 00:00:00, "... HH:MM" its :00.
std::string Full(std::string_view m)
{
    if (m.size() == 10)
        return std::string(m) + " 00:00:00";
    if (m.size() == 16)
        return std::string(m) + ":00";
    return std::string(m);
}

} // namespace

bool ValidMoment(std::string_view t)
{
    if (!DateOf(t))
        return false;
    if (t.size() == 10)
        return true;
    return t.size() == 16 && t[10] == ' ' && t[13] == ':' && Digits(t, {11, 12, 14, 15}) && Number(t, 11, 2) < 24 &&
           Number(t, 14, 2) < 60;
}

std::optional<std::string> NormalValidFrom(std::string_view text)
{
    if (!ValidMoment(text))
        return std::nullopt;
    return text.size() == 10 ? std::string(text) + " 00:00" : std::string(text);
}

std::optional<std::string> MomentOfText(std::string_view text)
{
    if (!ValidMoment(text))
        return std::nullopt;
    return Full(text);
}

std::string PromotionStart(const Product &p) { return p.promoFrom.empty() ? std::string() : Full(p.promoFrom); }

std::string PromotionEnd(const Product &p)
{
    if (p.promoTo.empty())
        return {};
    if (p.promoTo.size() == 10) {
        const auto date = DateOf(p.promoTo);
        if (!date)
            return Full(p.promoTo);
        return DateText(std::chrono::sys_days(*date) + std::chrono::days(1)) + " 00:00:00";
    }
    return Full(p.promoTo);
}

bool PromotionInForce(const Product &p, std::string_view moment)
{
    if (!p.promoPrice)
        return false;
    const std::string at = Full(moment);
    if (!p.promoFrom.empty() && at < PromotionStart(p))
        return false;
    if (!p.promoTo.empty() && at >= PromotionEnd(p))
        return false;
    return true;
}

std::string DaysBefore(std::string_view moment, int days)
{
    const auto date = DateOf(moment);
    if (!date)
        return std::string(moment);
    return DateText(std::chrono::sys_days(*date) - std::chrono::days(days)) + std::string(moment.substr(10));
}

const char *SourceName(LowestFigure::Source source)
{
    switch (source) {
    case LowestFigure::Source::List:
        return "list";
    case LowestFigure::Source::History:
        return "history";
    case LowestFigure::Source::SinceListed:
        return "since-listed";
    case LowestFigure::Source::Missing:
        break;
    }
    return "missing";
}

LowestFigure Lowest30d(const Product &promotion, const PriceHistory &history)
{
    LowestFigure figure;
    if (promotion.lowest30d) {
        figure.source = LowestFigure::Source::List;
        figure.price = promotion.lowest30d;
        return figure;
    }
    if (promotion.promoFrom.empty()) {
        figure.reason = "the promotion has no start (promo_from)";
        return figure;
    }
    // The reduction's start: back over promotions that end at or after it begins.
    std::string start = PromotionStart(promotion);
    const std::string current = start;
    for (bool moved = true; moved;) {
        moved = false;
        for (const PromotionSpan &q : history.promotions) {
            const std::string from = Full(q.from), until = q.until.empty() ? std::string("~") : Full(q.until);
            if (q.from.empty() || from == current)
                continue;
            if (from < start && until >= start) {
                start = from;
                moved = true;
            }
        }
    }
    const std::string windowStart = DaysBefore(start, 30);
    if (history.regular.empty()) {
        figure.reason = "no price history for this product";
        return figure;
    }
    const std::string first = Full(history.regular.front().since);
    const std::string kept = Full(history.keptSince);
    std::string from = windowStart;
    if (first > windowStart) {
        if (history.keptSince.empty() || first <= kept) {
            figure.reason = "the price history begins on " + history.regular.front().since.substr(0, 16) + ", after " +
                            windowStart.substr(0, 16);
            return figure;
        }
        from = first; // first listed within the 30 days
    } else if (!history.keptSince.empty() && kept > windowStart) {
        figure.reason =
            "the price history begins on " + history.keptSince.substr(0, 16) + ", after " + windowStart.substr(0, 16);
        return figure;
    }
    std::optional<std::int64_t> lowest;
    auto consider = [&](std::int64_t price) { lowest = lowest ? std::min(*lowest, price) : price; };
    // The regular price in force at the window's start, and every change within it.
    for (std::size_t i = 0; i < history.regular.size(); ++i) {
        const std::string since = Full(history.regular[i].since);
        const std::string next = i + 1 < history.regular.size() ? Full(history.regular[i + 1].since) : "~";
        if (since < start && next > from)
            consider(history.regular[i].price);
    }
    for (const PromotionSpan &q : history.promotions) {
        const std::string qFrom = Full(q.from), until = q.until.empty() ? std::string("~") : Full(q.until);
        if (!q.from.empty() && qFrom < start && until > from && qFrom != current)
            consider(q.price);
    }
    if (!lowest) {
        figure.reason = "no price in force in the 30 days";
        return figure;
    }
    figure.source = from == windowStart ? LowestFigure::Source::History : LowestFigure::Source::SinceListed;
    figure.price = lowest;
    figure.since = from;
    return figure;
}

std::optional<std::int64_t> UnitPrice(std::int64_t price, const Product &p, std::string &base)
{
    if (!p.contentMilli || *p.contentMilli <= 0 || price < 0)
        return std::nullopt;
    // The content in millionths of the base unit.
    std::int64_t scale;
    if (p.contentUnit == "g" || p.contentUnit == "ml")
        scale = 1;
    else if (p.contentUnit == "kg" || p.contentUnit == "l" || p.contentUnit == "szt")
        scale = 1000;
    else
        return std::nullopt;
    base = p.contentUnit == "g" || p.contentUnit == "kg" ? "kg" : p.contentUnit == "szt" ? "szt" : "l";
    std::int64_t micro = 0, scaled = 0;
    if (__builtin_mul_overflow(*p.contentMilli, scale, &micro) || __builtin_mul_overflow(price, 2'000'000, &scaled))
        return std::nullopt;
    return (scaled + micro) / (2 * micro);
}

} // namespace velqserve
