// Files of the service's state folder and who may write them.
//
// The service runs as the folder's owner (velqserve).  A file that root makes there (the
// pid file, a new database, the reports' file) is root's, and the service then fails on
// it with "Permission denied" or reads its list read-only.  So a command that writes
// there refuses to run as root while the folder or the file belongs to another user, and
// prints the line that runs it as that user; nothing drops privileges by itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqserve {

// The name of the user this process runs as (its number when it has none).
std::string CurrentUser();

// errno's text; for a permission problem with the user it concerns: "Permission denied
// (velqserve runs as nobody)".
std::string ErrnoText(int error);

// " (FILE belongs to root)" when `file` exists and belongs to another user than this
// process's; empty otherwise.  Said beside a permission error: the usual cause is a run
// as root that made the file.
std::string OwnerHint(const std::filesystem::path &file);

// `text` as one word of a POSIX shell.
std::string ShellWord(std::string_view text);

// Why `command` (argv, program first) must not run as `uid` when it writes `file` and
// beside it: nullopt unless `uid` is root and the file or its folder belongs to another
// user.  The text ends in the line to use instead (runuser -u OWNER -- ...).
std::optional<std::string> RootRefusal(const std::filesystem::path &file, uid_t uid,
                                       const std::vector<std::string> &command);

} // namespace velqserve
