// The pid file's record lock names the server to `push`: the kernel reports its holder,
// to any process that may open the file, and nobody once the holder has ended.
#include "pid_lock.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velqserve {
namespace {

TEST(PidLock, TheHolderIsNamedWhileItRunsAndNobodyAfter)
{
    test::TempDir dir;
    const std::string pidFile = (dir / "velqserve.db.pid").string();
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(pidFile.c_str(), O_RDWR | O_CREAT, 0644);
        const char ok = fd >= 0 && TakeRecordLock(fd) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(finish[0], &c, 1); // held until the parent has looked
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    const int fd = ::open(pidFile.c_str(), O_RDONLY); // as push opens it
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RecordLockHolder(fd), child);

    // A second server cannot take it while the first holds it.
    const int second = ::open(pidFile.c_str(), O_RDWR);
    const pid_t other = ::fork();
    if (other == 0)
        ::_exit(TakeRecordLock(second) ? 1 : 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second holder took the lock";

    ASSERT_EQ(::write(finish[1], "x", 1), 1);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(RecordLockHolder(fd), std::nullopt) << "a stale pid file still names a holder";
    ::close(second);
    ::close(fd);
    for (int p : {ready[0], ready[1], finish[0], finish[1]})
        ::close(p);
}

} // namespace
} // namespace velqserve
