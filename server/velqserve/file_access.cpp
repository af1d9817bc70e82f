#include "file_access.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velqserve {

namespace {

// The name of user `uid`, or nullopt when the system knows none.
std::optional<std::string> UserName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return std::string(found->pw_name);
}

} // namespace

std::string CurrentUser()
{
    const uid_t uid = ::geteuid();
    return UserName(uid).value_or(std::to_string(uid));
}

std::string ErrnoText(int error)
{
    std::string text = std::strerror(error);
    if (error == EACCES || error == EPERM || error == EROFS)
        text += " (velqserve runs as " + CurrentUser() + ")";
    return text;
}

std::string OwnerHint(const std::filesystem::path &file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || st.st_uid == ::geteuid())
        return {};
    return " (" + file.string() + " belongs to " + UserName(st.st_uid).value_or(std::to_string(st.st_uid)) + ")";
}

std::string ShellWord(std::string_view text)
{
    const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-+./:=@%,") == std::string_view::npos;
    if (plain)
        return std::string(text);
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::optional<std::string> RootRefusal(const std::filesystem::path &file, uid_t uid,
                                       const std::vector<std::string> &command)
{
    if (uid != 0 || command.empty())
        return std::nullopt;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    const std::filesystem::path folder = (ec ? file : absolute).parent_path();
    // The file first: a root-owned folder may still hold the service's database.
    std::optional<std::pair<std::filesystem::path, struct stat>> owned;
    for (const std::filesystem::path &path : {ec ? file : absolute, folder}) {
        struct stat st {};
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_uid != 0) {
            owned.emplace(path, st);
            break;
        }
    }
    if (!owned)
        return std::nullopt;
    const struct stat &st = owned->second;
    const std::optional<std::string> owner = UserName(st.st_uid);
    std::string line;
    if (owner)
        line = "runuser -u " + ShellWord(*owner) + " --";
    else // a user without a name (such as systemd's DynamicUser= while the service is stopped)
        line = "setpriv --reuid=" + std::to_string(st.st_uid) + " --regid=" + std::to_string(st.st_gid) +
               " --clear-groups --";
    const std::string program = command.front().find('/') == std::string::npos ? command.front() : [&] {
        std::error_code e;
        const auto p = std::filesystem::absolute(command.front(), e);
        return e ? command.front() : p.string();
    }();
    // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string` for an overlapping copy.
    line += ' ';
    line += ShellWord(program);
    for (std::size_t i = 1; i < command.size(); ++i) {
        line += ' ';
        line += ShellWord(command[i]);
    }
    const std::string who = owner.value_or("user " + std::to_string(st.st_uid));
    return "refused as root: " + owned->first.string() + " belongs to " + who +
           ", and a file that root makes there would be root's (the service, running as " + who +
           ", then fails on it with \"Permission denied\"). Run it as " + who + ":\n  " + line;
}

} // namespace velqserve
