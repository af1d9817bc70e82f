#include "central_copy.h"

#include "copy_changes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_set>

namespace velqserve {

namespace {

// A check that found nothing writes its time into the copy after this long.
constexpr std::chrono::seconds kTouchEvery{60};

} // namespace

SyncResult ReplaceCopy(PriceStore &store, const std::string &source, const RowSource &read,
                       const std::vector<std::pair<std::string, std::string>> &info, const ShrinkCheck &shrink)
{
    SyncResult result;
    if (!store.Begin(result.error))
        return result;
    std::string storeError;
    bool storeFailed = false;
    SkippedRows skipped;
    // The products' rows come first, then the future rows: a future row of a product
    // that was skipped is skipped too (it must not come into force alone), and so is
    // the product of a future row the copy cannot take (removed again at the end).
    std::unordered_set<std::string> skippedCodes, badLater;
    auto take = [&](CentralRow &&row) {
        if (storeFailed)
            return;
        const std::string barcode = row.barcode;
        const bool later = !row.validFrom.empty();
        if (later && skippedCodes.contains(barcode))
            return;
        std::string why;
        std::optional<Product> product = CentralProduct(std::move(row), why);
        if (product) {
            switch (store.Add(*product, storeError)) {
            case PriceStore::Added::Yes:
                if (!later)
                    ++result.rows;
                return;
            case PriceStore::Added::Repeated:
                why = "listed twice";
                break;
            case PriceStore::Added::Failed:
                storeFailed = true;
                return;
            }
        }
        skipped.Add(barcode, later ? "a future row: " + why : why);
        (later ? badLater : skippedCodes).insert(barcode);
    };
    std::string readError;
    const bool readOk = read(take, readError);
    for (const std::string &barcode : badLater) {
        if (storeFailed)
            break;
        switch (store.Remove(barcode, storeError)) {
        case PriceStore::Removed::Yes:
            --result.rows;
            break;
        case PriceStore::Removed::No:
            break;
        case PriceStore::Removed::Failed:
            storeFailed = true;
            break;
        }
    }
    if (storeFailed) {
        store.Rollback();
        result.error = "the copy cannot be written: " + storeError;
        return result;
    }
    if (!readOk) {
        store.Rollback();
        result.error = readError;
        return result;
    }
    result.skipped = skipped.Lines();
    if (result.rows == 0 && !shrink.rule.allowShrink) {
        store.Rollback();
        result.error = skipped.Count() ? "no row of the central list is usable" : "the central list is empty";
        if (shrink.held > 0) {
            result.refused = true;
            result.error = ShrinkRefused(result.error + ": it would remove all " + std::to_string(shrink.held) +
                                         " products and leave none");
        }
        return result;
    }
    if (const auto refusal = ShrinkRefusal(shrink.held, result.rows,
                                           std::max<std::int64_t>(0, shrink.held - result.rows), shrink.rule)) {
        store.Rollback();
        result.refused = true;
        result.error = ShrinkRefused(*refusal);
        return result;
    }
    if (!store.Commit(source, result.rows, result.error, info))
        return result;
    result.ok = true;
    return result;
}

namespace {

// Rows read from the central server wait in a temporary file until the copy is
// written: the copy's write lock is not held while the central server is read.
class Spool {
public:
    Spool() : file_(std::tmpfile()) {}
    ~Spool()
    {
        if (file_)
            std::fclose(file_);
    }
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;
    bool Valid() const { return file_ != nullptr; }
    void Put(const CentralRow &row)
    {
        for (const std::string *f : FieldsOf(row)) {
            const auto size = static_cast<std::uint32_t>(f->size());
            ok_ = ok_ && std::fwrite(&size, sizeof size, 1, file_) == 1 &&
                  (size == 0 || std::fwrite(f->data(), size, 1, file_) == 1);
        }
    }
    bool Ok() const { return ok_; }
    RowSource Rows()
    {
        return [this](const std::function<void(CentralRow &&)> &take, std::string &error) {
            if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
                error = "the temporary file of the central rows cannot be read";
                return false;
            }
            for (;;) {
                CentralRow row;
                for (std::string *f : FieldsOf(row)) {
                    std::uint32_t size = 0;
                    if (std::fread(&size, sizeof size, 1, file_) != 1) {
                        if (f == &row.barcode && std::feof(file_))
                            return true;
                        error = "the temporary file of the central rows is cut short";
                        return false;
                    }
                    f->resize(size);
                    if (size && std::fread(f->data(), size, 1, file_) != 1) {
                        error = "the temporary file of the central rows is cut short";
                        return false;
                    }
                }
                take(std::move(row));
            }
        };
    }

private:
    std::FILE *file_;
    bool ok_ = true;
};

// Why a standby's list cannot replace the copy: it is behind the copy's batch (a
// whole copy from it would take the store back to older prices).
std::string BehindError(const ChangeMark &copy, std::int64_t newest)
{
    return "the central server is a standby behind this copy (its newest batch " + std::to_string(newest) +
           ", the copy's " + std::to_string(copy.batch) + "): the copy stays as it is until the standby has caught up";
}

SyncResult FullCopy(const CentralConfig &central, const std::filesystem::path &copy, CentralReader &reader,
                    const std::optional<ChangeMark> &held, bool allowShrink)
{
    SyncResult result;
    result.full = true;
    std::unique_ptr<Spool> spool;
    ListSnapshot where;
    for (int attempt = 0;; ++attempt) { // once more at once when a new connection mends it
        spool = std::make_unique<Spool>();
        if (!spool->Valid()) {
            result.error = "the copy cannot be written: no temporary file for the central rows";
            return result;
        }
        result.read = 0;
        if (reader.ReadAll(
                [&](CentralRow &&row) {
                    ++result.read;
                    spool->Put(row);
                },
                where, result.error))
            break;
        if (attempt > 0 || !reader.LastFailureMends())
            return result;
    }
    if (!spool->Ok()) {
        result.error = "the copy cannot be written: the temporary file of the central rows is full";
        return result;
    }
    if (held && where.hasChanges && where.standby && where.mark.batch < held->batch) {
        result.error = BehindError(*held, where.mark.batch);
        return result;
    }
    if (held && where.hasChanges && !where.standby && where.mark.batch < held->batch)
        result.warnings.push_back("the central list's newest batch is " + std::to_string(where.mark.batch) +
                                  ", below this copy's " + std::to_string(held->batch) +
                                  ": the central database was restored from a backup or failed over");
    PriceStore::Opened opened = PriceStore::OpenFile(copy, PriceStore::Open::Create, false);
    if (!opened.store) {
        result.error = "the copy cannot be opened: " + opened.error;
        return result;
    }
    const std::int64_t heldRows = CopyRefreshedAt(copy) ? std::max<std::int64_t>(0, CopyRows(copy)) : 0;
    SyncResult replaced = ReplaceCopy(*opened.store, RedactUrl(central.url), spool->Rows(),
                                      {{kInfoBatch, where.hasChanges ? std::to_string(where.mark.batch) : ""},
                                       {kInfoFingerprint, where.hasChanges ? where.mark.fingerprint : ""},
                                       {kInfoZone, central.zone}},
                                      {heldRows, {central.maxRemovedShare, allowShrink}});
    replaced.full = true;
    replaced.noChangeLog = !where.hasChanges;
    replaced.read = result.read;
    replaced.warnings = std::move(result.warnings);
    return replaced;
}

} // namespace

std::string NoChangeLogNotice()
{
    return "the central list numbers no changes, so every refresh copies the whole list: run central_changes.sql "
           "(share/velqserve/) on the central database once to send the stores only the changes";
}

SyncResult SyncCopy(const CentralConfig &central, const std::filesystem::path &copy, SyncMode mode,
                    CentralReader &reader, bool allowShrink)
{
    const std::map<std::string, std::string> info = CopyInfo(copy);
    const std::optional<ChangeMark> mark = CopyMark(info);
    const auto zone = info.find(kInfoZone);
    const bool earlier = std::any_of(std::begin(kInfoEarlierMarks), std::end(kInfoEarlierMarks),
                                     [&](const char *key) { return info.contains(key); });
    std::string why;
    std::vector<std::string> warnings;
    // The copy's batch that a standby's whole list must not fall below; none once the
    // central list is known to be another (restored, failed over).
    std::optional<ChangeMark> keep = mark;
    if (mode == SyncMode::Full)
        why = "asked for";
    else if (!mark && earlier)
        why = "the copy was made by an earlier version";
    else if (!mark || info.find("imported_at") == info.end())
        why = "the copy is new";
    else if (zone == info.end() || zone->second != central.zone)
        why = "the copy holds the prices of another zone";
    auto withWarnings = [&](SyncResult result) {
        std::vector<std::string> all = reader.TakeWarnings();
        all.insert(all.end(), warnings.begin(), warnings.end());
        all.insert(all.end(), result.warnings.begin(), result.warnings.end());
        result.warnings = std::move(all);
        return result;
    };
    if (why.empty()) {
        SyncResult result;
        CentralChanges changes;
        switch (reader.ReadChanges(*mark, changes, result.error)) {
        case CentralReader::Changes::Failed:
            return withWarnings(std::move(result));
        case CentralReader::Changes::NoChangeLog:
            why = "the central list numbers no changes";
            break;
        case CentralReader::Changes::Read: {
            const std::string restored = "the central database was restored from a backup or failed over";
            if (mark->batch > 0 && !changes.atMark.empty() && changes.atMark != mark->fingerprint) {
                why = "the central list's batch " + std::to_string(mark->batch) + " is not the one this copy applied";
                warnings.push_back(why + ": " + restored + "; the whole list is copied again");
                keep.reset();
                break;
            }
            if (mark->batch > 0 && changes.atMark.empty() && mark->batch > changes.horizon) {
                if (changes.mark.batch < mark->batch && changes.standby) {
                    result.error = BehindError(*mark, changes.mark.batch);
                    return withWarnings(std::move(result));
                }
                why = changes.mark.batch < mark->batch
                          ? "the central list's newest batch is " + std::to_string(changes.mark.batch) +
                                ", below this copy's " + std::to_string(mark->batch)
                          : "the central list does not hold batch " + std::to_string(mark->batch) +
                                " that this copy applied last";
                warnings.push_back(why + ": " + restored + "; the whole list is copied again");
                keep.reset();
                break;
            }
            if (mark->batch < changes.horizon || (mark->batch > 0 && changes.atMark.empty())) {
                why = "the copy is older than the oldest change the central list keeps";
                break;
            }
            if (changes.tooMany) {
                why = changes.tooManyBatches
                          ? "more than " + std::to_string(kMostBatches) +
                                " batches (transactions) committed since the last refresh"
                          : "more than " + std::to_string(kMostChanges) + " products changed since the last refresh";
                break;
            }
            result.read = static_cast<std::int64_t>(changes.rows.size());
            result.batches = changes.batches;
            // Nothing changed: the time of the check is written now and then (it is the
            // copy's age), not at every check.
            bool touch = !changes.rows.empty() || changes.mark.batch != mark->batch;
            const auto at = CopyRefreshedAt(copy);
            // Often enough that the copy's age stays well below the warning age.
            const auto touchEvery = std::clamp(std::chrono::duration_cast<std::chrono::seconds>(central.warnAge / 4),
                                               std::chrono::seconds(1), kTouchEvery);
            if (!at || std::chrono::system_clock::now() - *at >= touchEvery)
                touch = true;
            AppliedChanges applied = ApplyChanges(copy, *mark, changes, RedactUrl(central.url), touch,
                                                  {central.maxRemovedShare, allowShrink});
            result.ok = applied.ok;
            result.refused = applied.refused;
            result.error = applied.error;
            result.skipped = std::move(applied.skipped);
            result.changed = applied.applied + applied.removed;
            result.rows = applied.rows >= 0 ? applied.rows : CopyRows(copy);
            return withWarnings(std::move(result));
        }
        }
    }
    SyncResult result = FullCopy(central, copy, reader, keep, allowShrink);
    result.why = why;
    return withWarnings(std::move(result));
}

SyncResult SyncCopy(const CentralConfig &central, const std::filesystem::path &copy, SyncMode mode, bool allowShrink)
{
    CentralReader reader(central);
    return SyncCopy(central, copy, mode, reader, allowShrink);
}

namespace {

// One value of the copy's list_info, read through a connection of its own (any thread).
std::optional<std::string> ListInfo(const std::filesystem::path &copy, const char *key)
{
    // The error_code form does not throw, so a path that cannot be examined counts as no copy.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(copy, ec))
        return std::nullopt;
    sqlite3 *db = nullptr;
    std::optional<std::string> value;
    // Read-only, so that asking for a value does not create a database.
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 500);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM list_info WHERE key = ?1", -1, &s, nullptr) == SQLITE_OK) {
            // SQLITE_STATIC makes no copy of key, which must stay valid until the statement is
            // finalized.
            sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_ROW)
                if (const unsigned char *text = sqlite3_column_text(s, 0))
                    value = reinterpret_cast<const char *>(text);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return value;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> CopyRefreshedAt(const std::filesystem::path &copy)
{
    const std::optional<std::string> text = ListInfo(copy, "imported_at");
    std::tm tm{};
    // Text in another form gives nullopt, which SyncCopy treats as a reason to write the time
    // anew.
    if (!text || !strptime(text->c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::int64_t CopyRows(const std::filesystem::path &copy)
{
    const std::optional<std::string> text = ListInfo(copy, "rows");
    try {
        // A missing value and one that stoll rejects both give -1, so 0 keeps its meaning as a
        // real count.
        return text ? std::stoll(*text) : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace velqserve
