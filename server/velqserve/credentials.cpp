/*
 * Looks up secret files in the folder systemd names and picks the one password file that libpq
 * will read from the environment.
 */
#include "credentials.h"

#include <cstdlib>
#include <string>

namespace velqserve {

std::optional<std::filesystem::path> Credential(std::string_view name)
{
    const char *dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (!dir || !*dir)
        return std::nullopt;
    std::error_code ec;
    // The plain name wins over the prefixed one when both exist.
    for (const std::string &file : {std::string(name), "velqserve_" + std::string(name)}) {
        const std::filesystem::path p = std::filesystem::path(dir) / file;
        // With an error code, a missing or unreadable path counts as absent and does not throw.
        if (std::filesystem::is_regular_file(p, ec))
            return p;
    }
    return std::nullopt;
}

void UsePasswordFile(const std::filesystem::path &configured)
{
    // A variable that is set but empty counts as not set.
    if (const char *set = std::getenv("PGPASSFILE"); set && *set)
        return;
    if (!configured.empty()) {
        ::setenv("PGPASSFILE", configured.c_str(), 1);
        return;
    }
    if (const auto credential = Credential("pgpass"))
        ::setenv("PGPASSFILE", credential->c_str(), 1);
}

} // namespace velqserve
