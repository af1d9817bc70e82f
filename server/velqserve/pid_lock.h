// The running server's pid file is locked twice: flock() says that a server runs with
// the database (a second `run` refuses), and a POSIX record lock names its process: the
// kernel reports the holder's process id (F_GETLK), which proves that the id the file
// holds is that server and not an id used again since, without reading /proc/PID/exe
// (hidden from other processes of the same user when the server has the file
// capability for port 1001).
#pragma once

#include <sys/types.h>

#include <optional>

namespace velqserve {

// Takes the record lock on the whole of `fd` (open for writing); false with errno set.
bool TakeRecordLock(int fd);

// The process id of the record lock's holder on `fd` (any open mode), as this process
// sees it (0 when it is in a namespace this process cannot see); nullopt when nobody
// holds one or the file system does not say.
std::optional<pid_t> RecordLockHolder(int fd);

} // namespace velqserve
