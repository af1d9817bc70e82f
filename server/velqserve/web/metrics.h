// The server's figures in Prometheus form (prometheus-cpp): counters and the lookup
// latency histogram are bumped where things happen (library thread, lookup threads;
// they are atomic), the gauges are set when /metrics is read.
#pragma once

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velqserve {

class Metrics {
public:
    // `with_copy`: the price list is a central list's copy (its age is shown).
    explicit Metrics(bool withCopy);
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;

    prometheus::Counter *scans, *found, *notFound, *invalidCode, *lookupFailed;
    prometheus::Counter *acknowledged, *timeouts, *busyRetries;
    prometheus::Counter *ignoredEvents, *droppedBound, *droppedSilent, *lookupsRefused;
    prometheus::Counter *reportScansDropped;
    prometheus::Histogram *lookupSeconds;

    struct Gauges {
        std::size_t terminalsSeen = 0, terminalsAnswering = 0;
        std::optional<double> copyAgeSeconds; // nullopt: never refreshed
        bool copyLastRefreshOk = true;
    };
    // The text of /metrics.
    std::string Render(const Gauges &gauges);

private:
    std::shared_ptr<prometheus::Registry> registry_ = std::make_shared<prometheus::Registry>();
    prometheus::Gauge *seen_, *answering_;
    prometheus::Gauge *copyAge_ = nullptr, *copyOk_ = nullptr;
    std::mutex renderMutex_;
};

} // namespace velqserve
