#include "scan_answerer.h"

#include "barcode.h"

#include <thread>

namespace velqserve {

ScanAnswerer::ScanAnswerer(std::unique_ptr<PriceStore> store, std::string openError, DisplaySettings display,
                           WeighedRules weighed, std::function<std::string()> moment)
    : store_(std::move(store)), openError_(std::move(openError)), display_(std::move(display)), weighed_(weighed),
      moment_(std::move(moment))
{
}

ScanAnswer ScanAnswerer::operator()(const ScanRequest &request, Details *details)
{
    ScanAnswer answer;
    answer.terminal = request.terminal;
    answer.scan = request.scan;
    answer.code = request.code;
    if (auto hold = holds_.find(request.code); hold != holds_.end())
        std::this_thread::sleep_for(hold->second);

    const LookupPlan plan = PlanLookup(request.code, weighed_);
    auto screen = [&](ScanAnswer::Outcome outcome, const Screen &lines, std::uint8_t sound) {
        answer.outcome = outcome;
        answer.text = ScreenText(lines);
        answer.sound = sound;
        return answer;
    };
    if (plan.kind == LookupPlan::Kind::BadCheckDigit)
        return screen(ScanAnswer::Outcome::BadCheckDigit, display_.badCode, display_.soundNotFound);
    if (plan.kind == LookupPlan::Kind::Unreadable)
        return screen(ScanAnswer::Outcome::NotFound, display_.notFound, display_.soundNotFound);
    if (!store_) {
        answer.error = openError_;
        return screen(ScanAnswer::Outcome::Failed, display_.askStaff, display_.soundError);
    }
    const auto now = std::chrono::steady_clock::now();
    if (store_->HoldsSnapshot() && (snapshotLookups_ >= kLookupsPerSnapshot || now - snapshotTaken_ >= kSnapshotAge))
        store_->ReleaseSnapshot();
    if (!store_->HoldsSnapshot()) {
        store_->HoldSnapshot();
        snapshotLookups_ = 0;
        snapshotTaken_ = now;
    }
    ++snapshotLookups_;
    const std::string moment = moment_();
    PriceStore::Found found = store_->Find(plan.keys, moment);
    switch (found.outcome) {
    case PriceStore::Found::Outcome::Error:
        answer.error = found.error;
        return screen(ScanAnswer::Outcome::Failed, display_.askStaff, display_.soundError);
    case PriceStore::Found::Outcome::NotFound:
        if (filled_ && !filledSeen_ && !(filledSeen_ = filled_())) {
            answer.error = "no copy of the central price list yet";
            return screen(ScanAnswer::Outcome::Failed, display_.askStaff, display_.soundError);
        }
        return screen(ScanAnswer::Outcome::NotFound, display_.notFound, display_.soundNotFound);
    case PriceStore::Found::Outcome::Found:
        break;
    }
    answer.outcome = ScanAnswer::Outcome::Found;
    answer.code = found.product.barcode;
    answer.name = found.product.name;
    // The 30-day figure is read only for a promotion in force that does not bring its own.
    const Product &row = found.product;
    const bool promotion = PromotionInForce(row, moment);
    LowestFigure lowest;
    if (promotion) {
        PriceHistory history;
        std::string error;
        if (row.lowest30d || store_->History(row.barcode, history, error))
            lowest = Lowest30d(row, history);
        else
            lowest.reason = error;
    }
    std::vector<std::string> screens = FoundScreens(row, plan.weighed, moment, &lowest, display_);
    answer.text = std::move(screens.front());
    answer.more.assign(std::make_move_iterator(screens.begin() + 1), std::make_move_iterator(screens.end()));
    answer.sound = display_.soundFound;
    if (details)
        *details = {moment, row, promotion, lowest};
    return answer;
}

void ScanAnswerer::Rest()
{
    if (store_)
        store_->ReleaseSnapshot();
}

} // namespace velqserve
