// velqserve's exit codes (also in --help and docs/store.md).
#pragma once

namespace velqserve::exit_code {
inline constexpr int kOk = 0;
inline constexpr int kDatabase = 1; // database missing, locked, corrupt or failing
inline constexpr int kUsage = 2;    // bad command line or configuration
inline constexpr int kNotFound = 3; // lookup: not listed, or the check digit fails
inline constexpr int kBadRows = 4;  // import: bad rows, nothing changed
inline constexpr int kService = 5;  // run: the terminal service cannot start
inline constexpr int kNoServer = 6; // push: no velqserve runs with that database
inline constexpr int kCentral =
    7;                            // sync: the central list cannot be read or its refresh is refused; the copy unchanged
inline constexpr int kAsRoot = 8; // run, import, sync: refused as root in a folder of another user
} // namespace velqserve::exit_code
