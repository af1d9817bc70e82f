// `velqserve run`: the event loop of the server and the pid file by which `velqserve
// push` finds it.
#pragma once

#include "config.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace velqserve {

struct RunOptions {
    Config config;
    std::optional<std::filesystem::path> configFile;        // read again on SIGHUP
    std::map<std::string, std::chrono::milliseconds> holds; // test hook: slow lookups
};

int RunServer(const RunOptions &options);

// The file beside the database that holds the running server's process id (locked
// while it runs).
std::filesystem::path PidFileFor(const std::filesystem::path &database);
// Sends SIGHUP to the server of this database; the exit code.
int PushToServer(const std::filesystem::path &database);

} // namespace velqserve
