// Reading the central list: one connection kept open between refreshes (a check every
// few seconds must not cost the central server a new backend each time), the whole
// list in one read-only snapshot, or only the rows changed after a store's number.
// Every query is bounded by a statement timeout, and Cancel (from any thread) stops
// the one that runs, so that a stalled central server never hangs a stop.
#pragma once

#include "config.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;
struct pg_cancel;

namespace velqserve {

// One row as the central list holds it, every field as text (NULL as empty).
struct CentralRow {
    std::string barcode, name, priceMinor, unit, promoPriceMinor, promoFrom, promoTo;
};

// Where a store stands in the central change sequence: every batch of changes
// numbered up to `change` is applied, except those of transactions from `xmin` (the
// oldest transaction still running at the read) to before `xmax` (the first not yet
// begun), which are read again next time.
struct ChangeMark {
    std::int64_t change = 0;
    std::int64_t xmin = 0;
    std::int64_t xmax = 0;
    bool operator==(const ChangeMark &) const = default;
};

struct ChangedRow {
    CentralRow row; // the effective row now (zone price applied)
    bool gone = false;
};

// More changed rows than this after a store's mark: the store copies the whole list
// instead (a store far behind, or most of the list changed at once).
constexpr std::size_t kMostChanges = 200000;

struct CentralChanges {
    std::vector<ChangedRow> rows;
    bool tooMany = false;        // more than kMostChanges (rows then empty)
    std::int64_t batches = 0;    // rows of price_batches read
    ChangeMark mark;             // where the store stands once they are applied
    std::int64_t horizon = 0;    // batches at or below this may be missing (pruned)
    std::int64_t horizonXid = 0; // the newest transaction of those
};

class CentralReader {
public:
    explicit CentralReader(CentralConfig central);
    ~CentralReader();
    CentralReader(const CentralReader &) = delete;
    CentralReader &operator=(const CentralReader &) = delete;

    // The whole list (the store's zone prices applied) in one snapshot; `mark` and
    // `hasChanges` say whether the central list numbers its changes and where.
    bool ReadAll(const std::function<void(CentralRow &&)> &row, bool &hasChanges, ChangeMark &mark, std::string &error);

    enum class Changes { Read, NoChangeLog, Failed };
    // The rows changed after `after` for this store's zone, in one statement.
    Changes ReadChanges(const ChangeMark &after, CentralChanges &out, std::string &error);

    // Stops the query that runs and every later one (any thread).
    void Cancel();

private:
    bool Connect(std::string &error);
    void Drop();
    std::string Failed(const std::string &what);

    CentralConfig central_;
    pg_conn *conn_ = nullptr;
    bool prepared_ = false; // the changes' statement, planned once per connection
    std::mutex cancelMutex_;
    pg_cancel *cancel_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

} // namespace velqserve
