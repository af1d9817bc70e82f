// Linux: a non-blocking UDP socket on every local address and a 1000 ms timerfd, both
// in one epoll descriptor that the host may watch in its own event loop.
#include "platforma.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace velquard::platforma {

namespace {

// Datagrams handled per process() call at most, so that a flood cannot starve the
// timer or the host's own events.
constexpr int DatagramsPerCall = 64;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Plain dotted decimal, as inet_ntoa prints it, without touching the heap.
std::string_view formatAddress(const in_addr &address, std::array<char, INET_ADDRSTRLEN> &text)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&address.s_addr);
    const int n = std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return std::string_view(text.data(), static_cast<std::size_t>(n));
}

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(EventSink &sink) : sink_(sink) {}

    bool open(std::uint16_t port)
    {
        socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        timer_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
        if (socket_.get() < 0 || timer_.get() < 0 || epoll_.get() < 0)
            return false;

        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            return false;

        itimerspec period{};
        period.it_interval.tv_sec = TickMilliseconds / 1000;
        period.it_value.tv_sec = TickMilliseconds / 1000;
        if (::timerfd_settime(timer_.get(), 0, &period, nullptr) != 0)
            return false;

        return watch(socket_.get()) && watch(timer_.get());
    }

    int process(int timeout_ms) override
    {
        if (closed_)
            return 0;
        std::array<epoll_event, 2> events{};
        const int ready = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout_ms);
        int handled = 0;
        for (int i = 0; i < ready && !closed_; ++i) {
            if (events[static_cast<std::size_t>(i)].data.fd == timer_.get())
                handled += handleTimer();
            else
                handled += handleDatagrams();
        }
        return handled;
    }

    int descriptor() const override { return closed_ ? -1 : epoll_.get(); }

    void close() override
    {
        closed_ = true;
        timer_.reset();
        socket_.reset();
        epoll_.reset();
    }

    void send(std::string_view address, std::string_view bytes) override
    {
        if (closed_)
            return;
        // The address passed the address test or came from a datagram: inet_addr reads
        // every form directly, with no name lookup.
        char text[256];
        if (address.size() >= sizeof text)
            return;
        address.copy(text, address.size());
        text[address.size()] = '\0';
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ::inet_addr(text);
        to.sin_port = htons(TerminalPort);
        // A refused send (a broadcast address, no route) is dropped.
        (void)::sendto(socket_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }

private:
    bool watch(int fd)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    int handleTimer()
    {
        std::uint64_t expirations = 0;
        // A nested call may have taken this expiration already.
        if (::read(timer_.get(), &expirations, sizeof expirations) != sizeof expirations)
            return 0;
        sink_.tick();
        return 1;
    }

    int handleDatagrams()
    {
        int handled = 0;
        std::array<char, MaxDatagram> buffer;
        while (handled < DatagramsPerCall && !closed_) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(socket_.get(), buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break; // empty queue, or a read error: dropped
            }
            ++handled;
            if (n == 0 || from.sin_family != AF_INET)
                continue;
            std::array<char, INET_ADDRSTRLEN> text;
            // A longer datagram arrives cut to the buffer: its first 4096 bytes.
            sink_.datagram(formatAddress(from.sin_addr, text),
                           std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
        return handled;
    }

    EventSink &sink_;
    Descriptor socket_;
    Descriptor timer_;
    Descriptor epoll_;
    bool closed_ = false;
};

} // namespace

std::unique_ptr<Platform> openPlatform(EventSink &sink, std::uint16_t port)
{
    auto platform = std::make_unique<LinuxPlatform>(sink);
    if (!platform->open(port))
        return nullptr;
    return platform;
}

bool isIpv4AddressText(const char *text) { return ::inet_addr(text) != INADDR_NONE; }

} // namespace velquard::platforma
