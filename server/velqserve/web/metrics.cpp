/*
 * Registers the server's counters, histogram and gauges in one Prometheus registry and turns them
 * into text on request. The constructor creates the series and keeps raw pointers to them; the
 * registry owns the objects, so the pointers are good only while this Metrics lives. Counters and
 * the histogram are updated by other code through the public pointers. The gauges are private and
 * change only in Render, which copies the caller's figures into them just before it collects the
 * registry.
 */
#include "metrics.h"

#include <prometheus/text_serializer.h>

#include <limits>

namespace velqserve {

namespace {

// Add({}) makes the family's single series, without labels. The family keeps it at a fixed
// address, which is why a pointer may be held.
prometheus::Counter *OneCounter(prometheus::Registry &r, const char *name, const char *help)
{
    return &prometheus::BuildCounter().Name(name).Help(help).Register(r).Add({});
}

prometheus::Gauge *OneGauge(prometheus::Registry &r, const char *name, const char *help)
{
    return &prometheus::BuildGauge().Name(name).Help(help).Register(r).Add({});
}

} // namespace

Metrics::Metrics(bool withCopy)
{
    // registry_ has its initializer in the class, so it exists before this body runs.
    prometheus::Registry &r = *registry_;
    scans = OneCounter(r, "velqserve_scans_total", "Barcodes scanned at the terminals");
    auto &lookups = prometheus::BuildCounter()
                        .Name("velqserve_lookups_total")
                        .Help("Scans answered, by outcome (invalid_code: its check digit fails)")
                        .Register(r);
    // The outcomes are series of one family, told apart by label, so they can be summed in a
    // query. Creating them here makes each show as 0 before its first event. The label values are
    // the words OutcomeName gives in the JSON.
    found = &lookups.Add({{"outcome", "found"}});
    notFound = &lookups.Add({{"outcome", "not_found"}});
    invalidCode = &lookups.Add({{"outcome", "invalid_code"}});
    lookupFailed = &lookups.Add({{"outcome", "failed"}});
    acknowledged =
        OneCounter(r, "velqserve_requests_acknowledged_total", "Requests to the terminals that they acknowledged");
    timeouts = OneCounter(r, "velqserve_request_timeouts_total",
                          "Requests to the terminals that ended unacknowledged (error 8)");
    busyRetries = OneCounter(r, "velqserve_busy_retries_total",
                             "Requests refused at once as the terminal's channel was busy (error 10), sent again");
    ignoredEvents =
        OneCounter(r, "velqserve_events_ignored_total", "Datagrams from addresses outside [server] terminals, ignored");
    auto &dropped = prometheus::BuildCounter()
                        .Name("velqserve_terminals_dropped_total")
                        .Help("Addresses forgotten: past max_terminals (bound, least recently heard unproven "
                              "first) or unproven and silent (silent)")
                        .Register(r);
    droppedBound = &dropped.Add({{"reason", "bound"}});
    droppedSilent = &dropped.Add({{"reason", "silent"}});
    lookupsRefused = OneCounter(r, "velqserve_lookups_refused_total",
                                "Scans answered with the ask-staff lines at once: the lookup queue was full");
    reportScansDropped = OneCounter(r, "velqserve_report_scans_dropped_total",
                                    "Answered scans left out of the reports: their writing was behind (a busy "
                                    "processor or a locked database file)");
    // Lookups from a local file take well under a millisecond; the upper buckets catch a
    // slow or locked database.
    lookupSeconds =
        &prometheus::BuildHistogram()
             .Name("velqserve_lookup_duration_seconds")
             .Help("Time of one price lookup on a lookup thread")
             .Register(r)
             .Add({}, prometheus::Histogram::BucketBoundaries{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                                              0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5});
    seen_ = OneGauge(r, "velqserve_terminals_seen", "Terminals heard from since the start");
    answering_ =
        OneGauge(r, "velqserve_terminals_answering", "Terminals heard from lately whose last request did not time out");
    // Without a copy both pointers stay null and the two gauges are absent from the text, rather
    // than showing a misleading value.
    if (withCopy) {
        copyAge_ = OneGauge(r, "velqserve_price_list_copy_age_seconds",
                            "Seconds since the local copy of the central price list was refreshed (NaN: never)");
        copyOk_ = OneGauge(r, "velqserve_price_list_last_refresh_ok",
                           "1 when the latest refresh of the copy succeeded, 0 when it failed");
    }
}

std::string Metrics::Render(const Gauges &gauges)
{
    // Scrapes can run on several threads. The lock covers both setting and collecting, so one
    // scrape's text never mixes in gauges set by another.
    std::lock_guard lock(renderMutex_);
    seen_->Set(static_cast<double>(gauges.terminalsSeen));
    answering_->Set(static_cast<double>(gauges.terminalsAnswering));
    // An age of 0 would read as just refreshed, so a copy that was never refreshed is shown as
    // NaN.
    if (copyAge_)
        copyAge_->Set(gauges.copyAgeSeconds.value_or(std::numeric_limits<double>::quiet_NaN()));
    if (copyOk_)
        copyOk_->Set(gauges.copyLastRefreshOk ? 1 : 0);
    return prometheus::TextSerializer().Serialize(registry_->Collect());
}

} // namespace velqserve
