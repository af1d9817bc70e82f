#include "credentials.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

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

namespace {

// One word for a POSIX shell.
std::string ShellWord(const std::string &word)
{
    if (!word.empty() &&
        word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:=@,") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Why libpq found no password for this user.
std::string NoPasswordBecause(const std::string &user)
{
    std::string file;
    if (const char *set = std::getenv("PGPASSFILE"); set && *set)
        file = set;
    else if (const char *home = std::getenv("HOME");
             home && *home && ::access((std::string(home) + "/.pgpass").c_str(), F_OK) == 0)
        file = std::string(home) + "/.pgpass";
    if (file.empty())
        return user + " has no password file ([central] passfile, PGPASSFILE, ~/.pgpass), and the unit's credential " +
               "pgpass reaches the service alone";
    if (::access(file.c_str(), R_OK) != 0)
        return "the password file " + file + " cannot be read by " + user + " (" + std::strerror(errno) + ")";
    return "the password file " + file + " gives none for this server, database and user (a line " +
           "HOST:PORT:DATABASE:USER:PASSWORD, mode 600)";
}

} // namespace

std::string MissingPasswordHint(std::string_view error, const std::filesystem::path &config, const std::string &db)
{
    if (error.find("no password supplied") == std::string_view::npos)
        return {};
    const passwd *pw = ::getpwuid(::geteuid());
    const std::string user = pw ? pw->pw_name : "uid " + std::to_string(::geteuid());
    // systemd-run starts the command in /: files by their whole paths.
    std::error_code ec;
    std::string arguments;
    std::filesystem::path folder = "/etc/velqserve";
    if (!config.empty()) {
        const std::filesystem::path whole = std::filesystem::absolute(config, ec);
        folder = whole.parent_path();
        arguments += " --config " + ShellWord(whole.string());
    }
    if (!db.empty())
        arguments +=
            " --db " + ShellWord(db.find("://") == std::string::npos ? std::filesystem::absolute(db, ec).string() : db);
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        program = "velqserve";
    return "the central database asks for a password: " + NoPasswordBecause(user) +
           ". Sync with the unit's credentials:\n  sudo systemd-run --pty --collect --quiet -p User=velqserve -p " +
           ShellWord("LoadCredential=velqserve:" + (folder / "credentials").string()) + " " +
           ShellWord(program.string()) + " sync" + arguments + "\nor name a password file that " + user +
           " can read in [central] passfile (docs/chain.md)";
}

} // namespace velqserve
