#include "csv_rows_ahead.h"

#include <utility>

namespace velqserve {

CsvRowsAhead::CsvRowsAhead(CsvReader &reader, const CsvColumns &columns) : reader_(reader), columns_(columns)
{
    for (std::size_t i = 0; i < kBatches; ++i)
        empty_.push_back({std::vector<Row>(kRowsPerBatch), 0});
    thread_ = std::thread([this] { Run(); });
}

CsvRowsAhead::~CsvRowsAhead()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CsvRowsAhead::Run()
{
    try {
        CsvRecord record;
        for (bool more = true; more;) {
            Batch batch;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
                if (stop_)
                    break;
                batch = std::move(empty_.front());
                empty_.pop_front();
            }
            batch.count = 0;
            while (batch.count < batch.rows.size() && (more = reader_.Next(record))) {
                Row &row = batch.rows[batch.count++];
                row.line = record.line;
                row.bytes = reader_.BytesRead();
                row.good = ReadRow(record, columns_, row.product, row.error);
            }
            {
                std::lock_guard lock(mutex_);
                full_.push_back(std::move(batch));
            }
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        thrown_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

bool CsvRowsAhead::Next(Batch &batch)
{
    std::unique_lock lock(mutex_);
    if (!batch.rows.empty()) {
        batch.count = 0;
        empty_.push_back(std::move(batch));
        batch = {};
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return done_ || !full_.empty(); });
    if (full_.empty())
        return false;
    batch = std::move(full_.front());
    full_.pop_front();
    return true;
}

void CsvRowsAhead::Finish()
{
    if (thread_.joinable())
        thread_.join();
    if (thrown_)
        std::rethrow_exception(std::exchange(thrown_, nullptr));
}

} // namespace velqserve
