#include "display_format.h"

#include <cstdint>

#include "display_encoding.h"
#include "display_text.h"

#include <cstdlib>
#include <vector>

namespace velqserve {

std::string FormatMinorUnits(std::int64_t minor, char separator)
{
    const bool negative = minor < 0;
    const std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
    std::string text = std::to_string(m / 100);
    text += separator;
    text += static_cast<char>('0' + m % 100 / 10);
    text += static_cast<char>('0' + m % 10);
    return negative ? "-" + text : text;
}

std::string NameLine(std::string_view name)
{
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    std::string line;
    if (name.size() <= kLineWidth) {
        line = name;
    } else {
        // A blank at position <= width ends the last whole word that fits.
        std::size_t cut = name.rfind(' ', kLineWidth);
        if (cut == std::string_view::npos || cut < kLineWidth / 2)
            cut = kLineWidth;
        line = name.substr(0, cut);
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return DopelnienieNapisu(line, kLineWidth);
}

namespace {

std::string CentredLine(std::string_view utf8)
{
    std::string line = Utf8ToDisplay(utf8);
    if (line.size() > kLineWidth)
        line.resize(kLineWidth);
    CentrowanieNapisu(line, kLineWidth);
    return line;
}

// Left text and right text on one line with at least one blank between, or nullopt.
std::optional<std::string> Spread(std::string_view left, std::string_view right)
{
    const std::size_t used = left.size() + right.size() + (left.empty() ? 0 : 1);
    if (used > kLineWidth)
        return std::nullopt;
    std::string line(left);
    line.append(kLineWidth - left.size() - right.size(), ' ');
    line += right;
    return line;
}

// A price line: the mark (when given) on the left, the amount on the right; a mark that
// does not fit becomes "*", a unit that does not fit is left out.
std::string PriceLine(std::string_view mark, const std::string &amount, const std::string &unit)
{
    const std::string withUnit = unit.empty() ? amount : amount + "/" + unit;
    std::vector<std::pair<std::string_view, const std::string *>> tries;
    if (!mark.empty())
        tries = {{mark, &withUnit}, {mark, &amount}, {"*", &withUnit}, {"*", &amount}};
    else
        tries = {{"", &withUnit}, {"", &amount}};
    for (const auto &[left, right] : tries)
        if (auto line = Spread(left, *right))
            return *line;
    return amount.substr(0, kLineWidth);
}

} // namespace

std::string ScreenText(const Screen &screen) { return CentredLine(screen.line1) + CentredLine(screen.line2); }

std::string FoundText(const Product &product, const std::optional<Weighed> &weighed, std::string_view moment,
                      const DisplaySettings &settings)
{
    const bool promotion = PromotionInForce(product, moment);
    const std::int64_t price = promotion ? *product.promoPrice : product.price;
    const std::string currency = Utf8ToDisplay(settings.currency);
    const std::string mark = promotion ? Utf8ToDisplay(settings.promoMark) : std::string();
    const char sep = settings.decimalSeparator;
    const auto money = [&](std::int64_t minor) { return FormatMinorUnits(minor, sep) + " " + currency; };

    std::string line2;
    if (weighed && weighed->embedded == WeighedRules::Embedded::Price) {
        // The scale printed the price: show it; the list only names the item.
        line2 = PriceLine("", money(weighed->value), "");
    } else if (weighed) {
        // The scale printed the weight in grams: weight and its price at the price per kg.
        // A price from a central list is any 64-bit number: a product that overflows shows
        // the price per kg instead of a wrong total.
        std::int64_t times = 0;
        if (price < 0 || weighed->value < 0 || __builtin_mul_overflow(price, weighed->value, &times) ||
            times > INT64_MAX - 500)
            return NameLine(Utf8ToDisplay(product.name)) + PriceLine(mark, money(price), "/kg");
        const std::int64_t total = (times + 500) / 1000;
        std::string kilograms = std::to_string(weighed->value / 1000) + sep;
        const std::string grams = std::to_string(1000 + weighed->value % 1000);
        kilograms += grams.substr(1) + "kg";
        const std::string left = promotion ? "*" + kilograms : kilograms;
        line2 = Spread(left, money(total)).value_or(PriceLine("", money(total), ""));
    } else {
        line2 = PriceLine(mark, money(price), Utf8ToDisplay(product.unit));
    }
    return NameLine(Utf8ToDisplay(product.name)) + line2;
}

std::vector<std::string> FoundScreens(const Product &product, const std::optional<Weighed> &weighed,
                                      std::string_view moment, const LowestFigure *lowest,
                                      const DisplaySettings &settings)
{
    std::vector<std::string> screens{FoundText(product, weighed, moment, settings)};
    if (weighed)
        return screens;
    const bool promotion = PromotionInForce(product, moment);
    const std::int64_t price = promotion ? *product.promoPrice : product.price;
    const std::string currency = Utf8ToDisplay(settings.currency);
    const auto money = [&](std::int64_t minor) {
        return FormatMinorUnits(minor, settings.decimalSeparator) + " " + currency;
    };
    std::string base;
    std::optional<std::string> unitPrice;
    if (const auto perUnit = UnitPrice(price, product, base))
        unitPrice = money(*perUnit) + "/" + base;
    const std::string nameLine = screens.front().substr(0, kLineWidth);
    bool unitShown = false;
    if (unitPrice && !promotion) {
        // Beside the price on line 2 where both fit.
        const std::string unit = Utf8ToDisplay(product.unit);
        const std::string amount = unit.empty() ? money(price) : money(price) + "/" + unit;
        if (auto line = Spread(*unitPrice, amount)) {
            screens.front() = nameLine + *line;
            unitShown = true;
        }
    }
    const auto rightAligned = [&](const std::string &text) { return PriceLine("", text, ""); };
    if (promotion && !product.promoText.empty()) {
        // The condition, with the unit price (or the price) under it.
        const std::string line2 =
            unitPrice ? rightAligned(*unitPrice) : PriceLine(Utf8ToDisplay(settings.promoMark), money(price), "");
        screens.push_back(CentredLine(product.promoText) + line2);
        unitShown = unitShown || unitPrice.has_value();
    }
    if (unitPrice && !unitShown)
        screens.push_back(CentredLine(settings.unitLine) + rightAligned(*unitPrice));
    if (promotion && lowest && lowest->price) {
        const std::string amount = money(*lowest->price);
        const std::string label = Utf8ToDisplay(settings.lowestLabel);
        screens.push_back(CentredLine(settings.lowestLine) + Spread(label, amount).value_or(rightAligned(amount)));
    }
    return screens;
}

} // namespace velqserve
