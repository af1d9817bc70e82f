#include "scan_answerer.h"

#include "barcode.h"

#include <thread>

namespace velqserve {

ScanAnswerer::ScanAnswerer(std::unique_ptr<PriceStore> store, std::string openError, DisplaySettings display,
                           WeighedRules weighed, std::function<std::string()> today)
    : store_(std::move(store)), openError_(std::move(openError)), display_(std::move(display)), weighed_(weighed),
      today_(std::move(today))
{
}

ScanAnswer ScanAnswerer::operator()(const ScanRequest &request)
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
    PriceStore::Found found = store_->Find(plan.keys);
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
    answer.text = FoundText(found.product, plan.weighed, today_(), display_);
    answer.sound = display_.soundFound;
    return answer;
}

void ScanAnswerer::Rest()
{
    if (store_)
        store_->ReleaseSnapshot();
}

} // namespace velqserve
