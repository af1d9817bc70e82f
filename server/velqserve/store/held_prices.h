// The old list during its replacement: each barcode with its regular price in force at
// the replacement's moment, in barcode order.  Kept compact (a million products take
// about 30 MB): the import compares the new list with it once, in order (PriceChanges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velqserve {

class HeldPrices {
public:
    static constexpr std::int64_t kNone = -1; // listed only from a later moment

    void Clear()
    {
        barcodes_.clear();
        ends_.clear();
        prices_.clear();
    }
    // Rows in barcode order, a barcode's rows in valid_from order: its last row in force
    // gives its price.
    void Add(std::string_view barcode, bool inForce, std::int64_t price)
    {
        if (Size() == 0 || Barcode(Size() - 1) != barcode) {
            barcodes_.append(barcode);
            ends_.push_back(barcodes_.size());
            prices_.push_back(kNone);
        }
        if (inForce)
            prices_.back() = price;
    }
    std::size_t Size() const { return ends_.size(); }
    std::string_view Barcode(std::size_t i) const
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(barcodes_).substr(begin, ends_[i] - begin);
    }
    std::int64_t Price(std::size_t i) const { return prices_[i]; }

private:
    std::string barcodes_;
    std::vector<std::size_t> ends_;
    std::vector<std::int64_t> prices_;
};

// The new list set against the held one as its rows come, in barcode order (a barcode's
// rows together, in any valid_from order): how many of the held barcodes it lacks, and
// each barcode whose regular price in force differs (new, gone or changed), in barcode
// order.  One pass, no lookup per row, and nothing kept of the rows that did not change.
class PriceChanges {
public:
    static constexpr std::int64_t kNone = HeldPrices::kNone;
    struct Change {
        std::string barcode;
        std::int64_t was, is; // kNone: no price in force
    };
    // Compares against `held`, which stays as it is until Finish.
    void Start(const HeldPrices *held)
    {
        held_ = held;
        next_ = 0;
        open_ = finished_ = false;
        removed_ = 0;
        changes_.clear();
    }
    // A row of the new list; false (and the row not taken) when it comes out of order.
    bool Add(std::string_view barcode, std::string_view validFrom, bool inForce, std::int64_t price)
    {
        if (finished_)
            return false;
        if (open_ && barcode != barcode_) {
            if (barcode < barcode_)
                return false;
            Close();
        }
        if (!open_) {
            barcode_.assign(barcode);
            price_ = kNone;
            open_ = true;
        }
        // The row in force that began last gives the price.
        if (inForce && (price_ == kNone || validFrom > since_)) {
            price_ = price;
            since_.assign(validFrom);
        }
        return true;
    }
    // After the last row: the held barcodes after it are gone.
    void Finish()
    {
        if (finished_)
            return;
        if (open_)
            Close();
        while (next_ < held_->Size())
            Gone(next_++);
        finished_ = true;
    }
    std::int64_t Removed() const { return removed_; }
    const std::vector<Change> &Changes() const { return changes_; }

private:
    void Gone(std::size_t i)
    {
        ++removed_;
        if (held_->Price(i) != kNone)
            changes_.push_back({std::string(held_->Barcode(i)), held_->Price(i), kNone});
    }
    void Close() // the barcode that the rows so far were of
    {
        while (next_ < held_->Size() && held_->Barcode(next_) < barcode_)
            Gone(next_++);
        std::int64_t was = kNone;
        if (next_ < held_->Size() && held_->Barcode(next_) == barcode_)
            was = held_->Price(next_++);
        if (was != price_)
            changes_.push_back({barcode_, was, price_});
        open_ = false;
    }

    const HeldPrices *held_ = nullptr;
    std::size_t next_ = 0; // the first held barcode not yet passed
    std::string barcode_, since_;
    std::int64_t price_ = kNone;
    bool open_ = false, finished_ = false;
    std::int64_t removed_ = 0;
    std::vector<Change> changes_;
};

} // namespace velqserve
