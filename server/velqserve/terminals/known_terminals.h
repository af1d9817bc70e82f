// The proven terminals, remembered in the price list's database across restarts, so
// that a terminal that died before a restart still shows on the board (as silent).
// A table of its own beside the list (an import or a copy's refresh leaves it alone),
// bounded like the board: past the bound the least recently heard go first.  Written
// in batches (the server saves once a minute and at stop), never per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace velqserve {

class KnownTerminals {
public:
    struct Row {
        std::string address;
        std::int64_t lastHeard = 0; // seconds since the epoch
        friend bool operator==(const Row &, const Row &) = default;
    };

    // Opens the database (which must exist) and makes the table when it is missing;
    // nullptr with `error` naming the file.
    static std::unique_ptr<KnownTerminals> Open(const std::filesystem::path &file, std::string &error,
                                                int busyTimeoutMs = 200);
    ~KnownTerminals();
    KnownTerminals(const KnownTerminals &) = delete;
    KnownTerminals &operator=(const KnownTerminals &) = delete;

    // At most `limit` rows, the most recently heard first; rows that are not an IPv4
    // address are skipped.
    std::vector<Row> Load(std::size_t limit, std::string &error);
    // Adds or updates `rows` (a later time wins) in one transaction, then keeps only the
    // `keep` most recently heard.
    bool Save(const std::vector<Row> &rows, std::size_t keep, std::string &error);

private:
    explicit KnownTerminals(sqlite3 *db) : db_(db) {}
    std::string Describe(int code) const;
    sqlite3 *db_;
};

} // namespace velqserve
