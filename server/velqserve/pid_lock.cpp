#include "pid_lock.h"

#include <fcntl.h>

namespace velqserve {

bool TakeRecordLock(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET; // l_start 0, l_len 0: the whole file, also as it grows
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

std::optional<pid_t> RecordLockHolder(int fd)
{
    struct flock lock {};
    lock.l_type = F_WRLCK; // whatever would conflict with a write lock: any holder
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return std::nullopt;
    return lock.l_pid;
}

} // namespace velqserve
