// Notices that another list took over the file the server answers from (an import or a
// `velqserve sync` in another process), so that the running server says so in its log:
// the lookups read the new list at once, and nothing else would tell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace velqserve {

class ListWatch {
public:
    // Reads the list's file (read-only) as it is now; a file it cannot read is watched
    // for nothing.
    explicit ListWatch(const std::filesystem::path &list);
    ~ListWatch();
    ListWatch(const ListWatch &) = delete;
    ListWatch &operator=(const ListWatch &) = delete;

    // "price list replaced: 2001 products from /srv/prices.csv (at ...)" when another
    // list was committed since the last call; cheap when nothing was (one pragma).
    std::optional<std::string> Changed();

private:
    std::optional<std::string> Info(const char *key) const;

    sqlite3 *db_ = nullptr;
    std::int64_t version_ = -1;
    std::string seen_; // the time, rows and source of the list last seen
};

} // namespace velqserve
