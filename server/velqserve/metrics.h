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
    explicit Metrics(bool with_copy);
    Metrics(const Metrics &) = delete;
    Metrics &operator=(const Metrics &) = delete;

    prometheus::Counter *scans, *found, *not_found, *invalid_code, *lookup_failed;
    prometheus::Counter *acknowledged, *timeouts, *busy_retries;
    prometheus::Histogram *lookup_seconds;

    struct Gauges {
        std::size_t terminals_seen = 0, terminals_answering = 0;
        std::optional<double> copy_age_seconds; // nullopt: never refreshed
        bool copy_last_refresh_ok = true;
    };
    // The text of /metrics.
    std::string Render(const Gauges &gauges);

private:
    std::shared_ptr<prometheus::Registry> registry_ = std::make_shared<prometheus::Registry>();
    prometheus::Gauge *seen_, *answering_;
    prometheus::Gauge *copy_age_ = nullptr, *copy_ok_ = nullptr;
    std::mutex render_mutex_;
};

} // namespace velqserve
