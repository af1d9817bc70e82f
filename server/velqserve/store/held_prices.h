// The old list during its replacement: each barcode with its regular price in force at
// the replacement's moment, in barcode order.  Kept compact (a million products take
// about 30 MB): the import compares the new list with it once, in order.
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

} // namespace velqserve
