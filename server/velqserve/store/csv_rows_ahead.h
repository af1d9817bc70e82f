// The rows of a CSV price list read and checked on a thread of their own while the
// import writes the ones before them: parsing and SQLite's inserts overlap, the rows come
// out in file order, a few thousand ahead at most.
#pragma once

#include "csv_import.h"
#include "product.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velqserve {

class CsvRowsAhead {
public:
    struct Row {
        std::size_t line = 0;    // where its record starts
        std::uint64_t bytes = 0; // read of the file once it was
        bool good = false;
        Product product;   // when good
        std::string error; // "line N: why" otherwise
    };
    struct Batch {
        std::vector<Row> rows; // the first `count` are read; the rest keep their room
        std::size_t count = 0;
    };

    // `reader` (past the header) and its stream are the thread's until Finish.
    CsvRowsAhead(CsvReader &reader, const CsvColumns &columns);
    ~CsvRowsAhead();
    CsvRowsAhead(const CsvRowsAhead &) = delete;
    CsvRowsAhead &operator=(const CsvRowsAhead &) = delete;

    // The next rows in file order, in place of `batch` (whose room goes back for reuse);
    // false after the last.
    bool Next(Batch &batch);
    // Waits for the thread: the reader and its stream are the caller's again.  Rethrows
    // what the thread threw.
    void Finish();

private:
    static constexpr std::size_t kRowsPerBatch = 1024, kBatches = 4;
    void Run();

    CsvReader &reader_;
    const CsvColumns columns_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> full_, empty_;
    bool done_ = false, stop_ = false;
    std::exception_ptr thrown_;
    std::thread thread_;
};

} // namespace velqserve
