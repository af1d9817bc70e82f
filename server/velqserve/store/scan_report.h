// The store manager's reports from the scans: the codes that the price list does not
// hold (gaps that customers found) and the most scanned products.  They live in an
// SQLite file of their own beside the price list's (ReportsFileFor), so that an import
// or a refresh of a chain's copy leaves them as they are.
//
// Codes come from the network: stored as the bytes they are, escaped (SafeText) only
// where they are shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace velqserve {

// One answered scan, as the reports count it.  `at`: seconds since 1970 (UTC).
struct ScanEvent {
    std::string code;     // the scanned code (not found) or the product's barcode (found)
    std::string terminal; // its address
    std::string name;     // the product's name (UTF-8); empty for a code not found
    bool found = false;
    std::int64_t at = 0;
};

// Scans one after another in one buffer, each its time, whether found, and the bytes of
// its code, terminal and name behind their lengths: 12 bytes beyond those (a length past
// 254 takes 4 more), where a ScanEvent takes 112 and a block of the heap for a name too
// long to fit inside its string.  What the recorder keeps between its writes, at up to
// tens of thousands of scans a second.
class ScanBatch {
public:
    struct View {
        std::string_view code, terminal, name;
        bool found = false;
        std::int64_t at = 0;
    };

    void Add(std::string_view code, std::string_view terminal, std::string_view name, bool found, std::int64_t at);
    void Add(const ScanEvent &e) { Add(e.code, e.terminal, e.name, e.found, e.at); }
    void Append(const ScanBatch &other);
    // The scans in the order they were added; `f` returns false to stop.
    template <class F> void ForEach(F &&f) const
    {
        for (std::size_t at = 0; at < bytes_.size();)
            if (!f(Read(at)))
                return;
    }
    std::size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    std::size_t Bytes() const { return bytes_.size(); }
    void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    void Clear() // the buffer stays for the next scans
    {
        bytes_.clear();
        count_ = 0;
    }
    void Swap(ScanBatch &other) noexcept
    {
        bytes_.swap(other.bytes_);
        std::swap(count_, other.count_);
    }

private:
    View Read(std::size_t &at) const; // the scan at offset `at`; `at` moves past it
    friend class TallyReader;

    std::string bytes_;
    std::size_t count_ = 0;
};

// What scans add to one row of the reports: a product's count in one hour, or a missing
// code's.  Scans of the same row are merged before they are written, and rows are
// written in the table's key order, so that a batch changes each row, and each page of
// the table, once.  The texts are views: of the batch they came from, or of their keeper.
struct ScanTally {
    bool found = false;
    std::int64_t hour = 0; // found: the hour of its scans (seconds / 3600); missing: 0
    std::string_view code;
    std::string_view text; // found: the product's name at its latest scan; missing: its latest terminal
    std::int64_t count = 0;
    std::int64_t first = 0, last = 0; // the earliest and latest scan (seconds since 1970)
};

// The rows of a batch in key order (missing before found; then by hour and code), a few
// at a time: the batch's scans are sorted as offsets into it (8 bytes a scan), and the
// rows are made as they are asked for.  The batch must outlive the reader and its rows.
class TallyReader {
public:
    explicit TallyReader(const ScanBatch &scans);
    // Up to `max` next rows into `rows` (cleared first); false when none was left.
    bool Next(std::size_t max, std::vector<ScanTally> &rows);

private:
    const ScanBatch &scans_;
    std::vector<std::size_t> order_;
    std::size_t next_ = 0;
};

// All the rows of a batch (TallyReader's).
std::vector<ScanTally> Tally(const ScanBatch &scans);

struct NotFoundRow {
    std::string code;
    std::int64_t count = 0, firstSeen = 0, lastSeen = 0;
    std::string terminal; // the latest terminal it was scanned at
};

struct TopRow {
    std::string barcode, name;
    std::int64_t count = 0;
};

class ScanReport {
public:
    static constexpr std::size_t kMaxNotFound = 10000;
    // Scans per product are counted per hour and kept this long.
    static constexpr std::int64_t kKeepSeconds = 35 * 86400;

    // The reports in `file` (ReportsFileFor the list's): made when missing, with its
    // tables, when `write`; read only otherwise (a missing file or one without the
    // tables reports nothing).  nullptr with `error`.
    //
    // The reports have a file of their own so that their writing never shares the price
    // list's write-ahead log with the lookups: a lookup that met a commit of counts
    // half done waited, and the lookups are what the terminals wait for.
    static std::unique_ptr<ScanReport> Open(const std::filesystem::path &file, bool write, std::string &error,
                                            int busyTimeoutMs = 2000);
    ~ScanReport();
    ScanReport(const ScanReport &) = delete;
    ScanReport &operator=(const ScanReport &) = delete;

    // Moves the reports that earlier versions kept in the price list's own file `list`
    // into this one, and drops them there; nothing to do when `list` has none.
    bool MoveFrom(const std::filesystem::path &list, std::string &error);

    // `rows` in one transaction.  With `prune`, then, past `maxNotFound` codes the least
    // recently seen are dropped, and scan counts older than kKeepSeconds before `now`.
    bool Record(std::span<const ScanTally> rows, std::int64_t now, bool prune, std::string &error);
    // The whole batch in one transaction, pruned.
    bool Record(const ScanBatch &scans, std::int64_t now, std::string &error);
    bool Record(const std::vector<ScanEvent> &events, std::int64_t now, std::string &error);
    void SetMaxNotFound(std::size_t max) { maxNotFound_ = max; }

    // Codes last seen at or after `since`: the most scanned first, then the latest seen.
    std::optional<std::vector<NotFoundRow>> NotFound(std::int64_t since, std::size_t limit, std::string &error);
    // The scans (found or not) of each hour from `since`'s on, as (the hour's first
    // second, scans), oldest first; none for a file of an earlier version.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> ScansByHour(std::int64_t since,
                                                                                  std::string &error);
    // Products scanned at or after `since` (to the hour): the most scanned first.
    std::optional<std::vector<TopRow>> Top(std::int64_t since, std::size_t limit, std::string &error);

private:
    ScanReport(sqlite3 *db, bool hasTables) : db_(db), hasTables_(hasTables) {}
    std::string Describe(int code) const;

    sqlite3 *db_;
    bool hasTables_;
    std::size_t maxNotFound_ = kMaxNotFound;
};

// The reports' file beside a price list's: velqserve.db → velqserve-reports.db.
std::filesystem::path ReportsFileFor(const std::filesystem::path &database);

// "7d" or "12h" (1 to 9999) as seconds; nullopt for anything else.
std::optional<std::int64_t> ParseSince(std::string_view text);

} // namespace velqserve
