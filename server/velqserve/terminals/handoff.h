// Items handed from other threads (the HTTP endpoint's) to the library's thread: a
// queue under a mutex and an eventfd that the event loop watches beside the library's
// descriptor, as the lookup threads hand back their answers.
#pragma once

#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace velqserve {

template <typename T> class Handoff {
public:
    explicit Handoff(std::size_t limit) : limit_(limit), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Handoff()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Handoff(const Handoff &) = delete;
    Handoff &operator=(const Handoff &) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Any thread; false when `limit` items wait already (the loop is not keeping up).
    bool Put(T item)
    {
        std::lock_guard lock(mutex_);
        if (items_.size() >= limit_)
            return false;
        items_.push_back(std::move(item));
        if (items_.size() == 1) {
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
        }
        return true;
    }
    // The library's thread, when the descriptor is readable.
    std::vector<T> Take()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
        std::vector<T> taken;
        std::lock_guard lock(mutex_);
        taken.swap(items_);
        return taken;
    }

private:
    std::size_t limit_;
    int fd_;
    std::mutex mutex_;
    std::vector<T> items_;
};

} // namespace velqserve
