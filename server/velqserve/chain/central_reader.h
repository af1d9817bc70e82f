// Reading the central list: one connection kept open between refreshes (a check every
// few seconds must not cost the central server a new backend each time), the whole
// list in one read-only snapshot, or only the rows changed after a store's number.
// Every query is bounded by a statement timeout, and Cancel (from any thread) stops
// the one that runs, so that a stalled central server never hangs a stop.
#pragma once

#include "config.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;
struct pg_cancel;
struct pg_result;

namespace velqserve {

// One row as the central list holds it, every field as text (NULL as empty).  A future
// row (scheduled_prices) has its valid_from ("YYYY-MM-DD HH:MM", local); the product's
// own row has none.  promoFrom and promoTo: a date, or "date HH:MM".
struct CentralRow {
    std::string barcode, name, priceMinor, unit, promoPriceMinor, promoFrom, promoTo;
    std::string validFrom, lowest30dMinor, content, contentUnit, promoText;
};

// Every field of a row, in the order above (for what writes and reads them one by one).
template <class Row> auto FieldsOf(Row &r)
{
    return std::array{&r.barcode, &r.name,      &r.priceMinor,     &r.unit,    &r.promoPriceMinor, &r.promoFrom,
                      &r.promoTo, &r.validFrom, &r.lowest30dMinor, &r.content, &r.contentUnit,     &r.promoText};
}

// Where a store stands in the central change sequence: every batch numbered up to
// `batch` is applied (batches are numbered in commit order: central_changes.sql), and
// `fingerprint` ("xid:microseconds") names the batch numbered `batch`, so that a central
// list restored from a backup or failed over, whose batch of that number is another or
// none, is noticed.
struct ChangeMark {
    std::int64_t batch = 0;
    std::string fingerprint; // empty: no batch yet
    bool operator==(const ChangeMark &) const = default;
};

struct ChangedRow {
    CentralRow row; // the effective row now (zone price applied)
    bool gone = false;
    std::vector<CentralRow> later; // its future rows for this store's zone, in valid_from order
};

// More changed rows or batches than these after a store's mark: the store copies the
// whole list instead (a store far behind, or most of the list changed at once).
constexpr std::size_t kMostChanges = 200000;
constexpr int kMostBatches = 20000;

struct CentralChanges {
    std::vector<ChangedRow> rows;
    bool tooMany = false;        // more than kMostChanges rows or kMostBatches batches (rows then empty)
    bool tooManyBatches = false; // of the two, the batches
    std::int64_t batches = 0;    // rows of price_batches read
    ChangeMark mark;             // the newest batch: where the store stands once they are applied
    std::int64_t horizon = 0;    // batches at or below this may be missing (pruned, TRUNCATE)
    // The fingerprint of the central batch numbered as the store's mark; empty: none.
    std::string atMark;
    bool standby = false; // the server is a hot standby (in recovery)
};

// Where the whole list was read: the newest batch in its snapshot.
struct ListSnapshot {
    bool hasChanges = false;  // the central list numbers its changes
    bool hasSchedule = false; // and has future rows and the fields of the 30-day rule
    ChangeMark mark;
    bool standby = false;
};

class CentralReader {
public:
    explicit CentralReader(CentralConfig central);
    ~CentralReader();
    CentralReader(const CentralReader &) = delete;
    CentralReader &operator=(const CentralReader &) = delete;

    // The whole list (the store's zone prices applied) in one snapshot, and where it
    // stands in the change sequence: every product's row, then the future rows.
    bool ReadAll(const std::function<void(CentralRow &&)> &row, ListSnapshot &where, std::string &error);

    enum class Changes { Read, NoChangeLog, Failed };
    // The rows changed after `after` for this store's zone, in one statement.  A read
    // that failed for a reason a new connection mends (the pooler or the server
    // restarted, a recovery conflict on a standby) is tried once more at once.
    Changes ReadChanges(const ChangeMark &after, CentralChanges &out, std::string &error);

    // Whether the last failure is one that a new connection mends.
    bool LastFailureMends() const { return mends_; }

    // Warnings found once per reader at its first connection (a zone that no row of
    // zone_prices names); taken by the caller, then empty.
    std::vector<std::string> TakeWarnings();

    // Stops the query that runs and every later one (any thread).
    void Cancel();

private:
    bool Connect(std::string &error);
    void Drop();
    std::string Failed(const std::string &what);
    Changes ReadChangesOnce(const ChangeMark &after, CentralChanges &out, std::string &error);
    void CheckZone();
    // Runs `sql` (the zone as $1 when `zoned`) and hands its rows, of up to 12 columns
    // in CentralRow's order, to `row` as they come.
    bool Stream(const std::string &sql, bool zoned, const std::function<void(CentralRow &&)> &row, std::string &error);
    void Arm(); // the statement timeout starts now
    // The next result of the query sent, waiting at most until the statement's deadline
    // (then the query is cancelled; a server that answers not even that is given up).
    pg_result *Next();
    void Remember(pg_result *failed);

    CentralConfig central_;
    pg_conn *conn_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    bool timedOut_ = false, gaveUp_ = false;
    bool mends_ = false;
    bool zoneChecked_ = false;
    std::vector<std::string> warnings_;
    std::mutex cancelMutex_;
    pg_cancel *cancel_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

} // namespace velqserve
