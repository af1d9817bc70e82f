// What a terminal gets for a scanned code: the code rules, the lookup in the price
// list and the display lines.  One per lookup thread (its own connection); also used
// by `velqserve lookup`.
#pragma once

#include "config.h"
#include "local_time.h"
#include "price_store.h"
#include "scan.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velqserve {

class ScanAnswerer {
public:
    // `store` may be null (the database could not be opened): every lookup then fails
    // with `open_error`.  `moment` gives the local moment of a scan (LocalMomentNow).
    ScanAnswerer(std::unique_ptr<PriceStore> store, std::string openError, DisplaySettings display,
                 WeighedRules weighed, std::function<std::string()> moment);
    // What lay behind a found product's answer (velqserve lookup --json, the web page).
    struct Details {
        std::string moment;
        Product row; // the row in force
        bool promotion = false;
        LowestFigure lowest;
    };
    ScanAnswer operator()(const ScanRequest &request, Details *details = nullptr);
    // Between runs of lookups (the queue is empty): lets go of the list's snapshot.
    void Rest();

    // Lookups that follow one another read one snapshot, renewed after this many
    // lookups or this long, so that an import shows within a few milliseconds.
    static constexpr int kLookupsPerSnapshot = 256;
    static constexpr std::chrono::milliseconds kSnapshotAge{5};

    // A test hook: lookups of these codes wait this long first (a slow database).
    void Hold(std::map<std::string, std::chrono::milliseconds> holds) { holds_ = std::move(holds); }

    // A chain's copy: `filled` says whether it was ever filled from the central list.
    // Until it was, a code that is not found gets the ask-staff lines (there is no list
    // to say "not found" from).
    void NeedsFilledCopy(std::function<bool()> filled) { filled_ = std::move(filled); }

private:
    std::unique_ptr<PriceStore> store_;
    std::string openError_;
    DisplaySettings display_;
    WeighedRules weighed_;
    std::function<std::string()> moment_;
    std::map<std::string, std::chrono::milliseconds> holds_;
    std::function<bool()> filled_;
    bool filledSeen_ = false;
    int snapshotLookups_ = 0;
    std::chrono::steady_clock::time_point snapshotTaken_;
};

} // namespace velqserve
