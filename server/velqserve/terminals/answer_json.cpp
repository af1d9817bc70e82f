#include "answer_json.h"

namespace velqserve {

namespace {

nlohmann::json Optional(const std::optional<std::int64_t> &n) { return n ? nlohmann::json(*n) : nlohmann::json(); }

} // namespace

nlohmann::json RowJson(const Product &p)
{
    return {{"barcode", p.barcode},
            {"valid_from", p.validFrom},
            {"name", p.name},
            {"price", p.price},
            {"unit", p.unit},
            {"promo_price", Optional(p.promoPrice)},
            {"promo_from", p.promoFrom},
            {"promo_to", p.promoTo},
            {"lowest_30d", Optional(p.lowest30d)},
            {"content_milli", Optional(p.contentMilli)},
            {"content_unit", p.contentUnit},
            {"promo_text", p.promoText}};
}

nlohmann::json ProductJson(const ScanAnswerer::Details &d)
{
    nlohmann::json j = RowJson(d.row);
    j["promotion_in_force"] = d.promotion;
    std::string base;
    const auto unitPrice = UnitPrice(d.promotion ? *d.row.promoPrice : d.row.price, d.row, base);
    j["unit_price"] = Optional(unitPrice);
    j["unit_price_per"] = unitPrice ? base : std::string();
    if (d.promotion) {
        nlohmann::json lowest{{"source", SourceName(d.lowest.source)}, {"price", Optional(d.lowest.price)}};
        if (!d.lowest.since.empty())
            lowest["since"] = d.lowest.since;
        if (!d.lowest.reason.empty())
            lowest["reason"] = d.lowest.reason;
        j["lowest_30d_shown"] = lowest;
    }
    return j;
}

} // namespace velqserve
