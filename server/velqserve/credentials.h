// Secrets handed over by systemd (LoadCredential=): files in $CREDENTIALS_DIRECTORY,
// readable by the service's user alone, gone when it stops.  A path in the
// configuration still works for a server run by hand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velqserve {

// The credential `name` ("token", "pgpass"), as LoadCredential=NAME:FILE names it or as
// a file of a loaded folder (LoadCredential=velqserve:/etc/velqserve/credentials gives
// "velqserve_NAME"); nullopt without $CREDENTIALS_DIRECTORY or such a file.
std::optional<std::filesystem::path> Credential(std::string_view name);

// libpq's password file: [central] passfile, else the credential "pgpass", unless
// PGPASSFILE is set already (exported as PGPASSFILE for libpq).
void UsePasswordFile(const std::filesystem::path &configured);

// For a connection `error` of libpq's "no password supplied": why this user has none and
// how to give it one (the unit's credential reaches the service alone, so a command run
// by hand needs systemd-run with the unit's credentials, or a password file of its own);
// empty for any other error.  `config`, `db`: the command's --config and --db, if any.
std::string MissingPasswordHint(std::string_view error, const std::filesystem::path &config, const std::string &db);

} // namespace velqserve
