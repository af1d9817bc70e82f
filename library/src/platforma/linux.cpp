// Linux: a non-blocking UDP socket on every local address and a 1000 ms timerfd, both
// in one epoll descriptor that the host may watch in its own event loop.
#include "platforma.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace velquard::platforma {

namespace {

// Datagrams handled per process() call at most (a batch already begun is finished), so
// that a flood cannot starve the timer or the host's own events.
constexpr int DatagramsPerCall = 64;
// Datagrams read from the socket in one recvmmsg call: under load one call per 64
// datagrams, as many as the echo host of the benchmarks reads.
constexpr unsigned BatchSize = 64;
// Datagrams in one read that take the socket out of the epoll set (see afterRead).
constexpr unsigned LastingLoad = 8;
constexpr std::int64_t TickNanoseconds = std::int64_t{TickMilliseconds} * 1'000'000;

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
void formatAddress(const in_addr &address, AddressText &text)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&address.s_addr);
    char *p = text.bytes.data();
    for (int i = 0; i < 4; ++i) {
        unsigned v = b[i];
        if (v >= 100) {
            *p++ = static_cast<char>('0' + v / 100);
            v %= 100;
            *p++ = static_cast<char>('0' + v / 10);
        } else if (v >= 10) {
            *p++ = static_cast<char>('0' + v / 10);
        }
        *p++ = static_cast<char>('0' + v % 10);
        if (i < 3)
            *p++ = '.';
    }
    text.length = static_cast<std::size_t>(p - text.bytes.data());
}

// The address of a text in plain dotted decimal (four parts 0..255, no leading zeros),
// the form every received address and nearly every host's address has; false for any
// other form, which inet_addr then reads.
bool parsePlainAddress(std::string_view text, in_addr &address)
{
    std::uint32_t value = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        const std::size_t start = i;
        unsigned v = 0;
        while (i < text.size() && i - start < 3 && text[i] >= '0' && text[i] <= '9')
            v = v * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || v > 255 || (digits > 1 && text[start] == '0'))
            return false;
        value = (value << 8) | v;
    }
    if (i != text.size())
        return false;
    address.s_addr = htonl(value);
    return true;
}

// Datagrams read in one recvmmsg call, handed to the sink one at a time.  A callback
// may run a nested process() that goes on with the same batch; a batch whose datagram
// is being handled further up the stack is never refilled under it.
struct Batch {
    // Room for the IP_PKTINFO message that names the address a datagram was sent to.
    struct alignas(cmsghdr) Control {
        std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> bytes;
    };
    std::array<std::array<char, MaxDatagram>, BatchSize> bytes;
    std::array<sockaddr_in, BatchSize> from;
    std::array<Control, BatchSize> control;
    std::array<iovec, BatchSize> iov;
    std::array<mmsghdr, BatchSize> messages;
    std::array<AddressText, BatchSize> sources; // each datagram's source, formatted once read
    unsigned count = 0;
    unsigned next = 0;
    int inUse = 0;

    // The sources of the datagrams read after datagram i, as many as a sink is told.
    std::span<const AddressText> sourcesAfter(unsigned i) const
    {
        return std::span(sources).subspan(i + 1, std::min<std::size_t>(count - i - 1, UpcomingSources));
    }
};

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(EventSink &sink) : sink_(sink) {}

    bool open(std::uint16_t port)
    {
        port_ = port;
        socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        timer_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
        pending_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (socket_.get() < 0 || timer_.get() < 0 || epoll_.get() < 0 || pending_.get() < 0)
            return false;

        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            return false;
        // Each datagram then says which local address it was sent to (see isOwn).
        const int on = 1;
        if (::setsockopt(socket_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
            return false;

        itimerspec period{};
        period.it_interval.tv_sec = TickMilliseconds / 1000;
        period.it_interval.tv_nsec = (TickMilliseconds % 1000) * 1'000'000L;
        period.it_value = period.it_interval;
        if (::timerfd_settime(timer_.get(), 0, &period, nullptr) != 0)
            return false;
        // Read after arming, so this deadline is never before the timer's own.
        nextTick_ = now() + TickNanoseconds;

        return watch(socket_.get()) && watch(timer_.get()) && watch(pending_.get());
    }

    int process(int timeout_ms) override
    {
        if (closed_)
            return 0;
        // Under load the socket is read again at once, without asking epoll first: the
        // last read found several datagrams, so the next most likely finds more.  The
        // timer is then checked by the clock, so a flood cannot hold back the tick.
        if (socketBusy_) {
            const int handled = handleDue(now() >= nextTick_, true);
            if (handled > 0 || closed_)
                return handled;
        }
        std::array<epoll_event, 3> events{};
        const int ready = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), timeout_ms);
        bool timer = false;
        bool datagrams = false;
        for (int i = 0; i < ready; ++i) {
            if (events[static_cast<std::size_t>(i)].data.fd == timer_.get())
                timer = true;
            else
                datagrams = true;
        }
        return handleDue(timer, datagrams);
    }

    int descriptor() const override { return closed_ ? -1 : epoll_.get(); }

    void close() override
    {
        closed_ = true;
        timer_.reset();
        socket_.reset();
        pending_.reset();
        epoll_.reset();
    }

    void send(std::string_view address, std::string_view bytes) override
    {
        if (closed_)
            return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(TerminalPort);
        // Nearly every send answers the datagram just received: its address is known.
        if (address.size() == lastSourceLength_ &&
            std::memcmp(address.data(), lastSourceText_.data(), address.size()) == 0)
            to.sin_addr = lastSource_;
        else if (!parsePlainAddress(address, to.sin_addr)) {
            // The address passed the address test or came from a datagram: inet_addr
            // reads every other form directly, with no name lookup.
            char text[256];
            if (address.size() >= sizeof text)
                return;
            address.copy(text, address.size());
            text[address.size()] = '\0';
            to.sin_addr.s_addr = ::inet_addr(text);
        }
        // 0.0.0.0 is this host: the library would send to itself (Windows refuses to send
        // there).  Nothing goes out, and the request ends in a timeout like any other
        // that no terminal answers.
        if (to.sin_addr.s_addr == htonl(INADDR_ANY))
            return;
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
        // EEXIST: still in the set, as after a removal that failed; that is what is wanted.
        return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0 || errno == EEXIST;
    }

    // What the socket holds first, then the timer, as a Windows host gets the socket's
    // messages before the timer's: a reply already received settles its request before
    // a due tick would send the request again.  A due tick always looks at the socket
    // first (one read that may find it empty, once a second).  A stop in a callback
    // ends the call.
    int handleDue(bool timer, bool datagrams)
    {
        int handled = 0;
        if ((datagrams || timer) && !closed_)
            handled += handleDatagrams();
        if (timer && !closed_)
            handled += handleTimer();
        return handled;
    }

    static std::int64_t now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    int handleTimer()
    {
        // The next deadline stays on the timer's own grid of periods.
        const std::int64_t at = now();
        while (nextTick_ <= at)
            nextTick_ += TickNanoseconds;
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
        bool queueEmptied = false;
        while (!closed_) {
            if (!current_ || current_->next == current_->count) {
                // A read that did not fill its batch emptied the queue: what came in
                // since makes the descriptor readable again, so no read is spent on
                // finding the queue empty.
                if (handled >= DatagramsPerCall || queueEmptied)
                    break;
                if (!refill()) {
                    afterRead(0);
                    break;
                }
                // A lone datagram says the traffic is light: the next call waits in
                // epoll rather than spend a read on finding the queue empty.
                afterRead(current_->count);
                queueEmptied = current_->count < BatchSize;
            }
            Batch &batch = *current_;
            const unsigned i = batch.next++;
            ++handled;
            const auto length = batch.messages[i].msg_len;
            const sockaddr_in &from = batch.from[i];
            if (length == 0 || from.sin_family != AF_INET || isOwn(batch.messages[i].msg_hdr, from))
                continue;
            const InUse guard(batch);
            // The rest of the batch is read already: the descriptor must say so to a
            // nested event loop in the callback, as the socket itself no longer does.
            signalPending();
            const std::string_view source = batch.sources[i].view();
            source.copy(lastSourceText_.data(), source.size());
            lastSourceLength_ = source.size();
            lastSource_ = from.sin_addr;
            sink_.upcoming(batch.sourcesAfter(i));
            // A longer datagram arrives cut to the buffer: its first 4096 bytes.
            sink_.datagram(source, std::string_view(batch.bytes[i].data(), std::min<std::size_t>(length, MaxDatagram)));
        }
        signalPending();
        return handled;
    }

    // The library's own datagram (a command to an address of this host): source port
    // 1001 (the service's), and a source address of this host, that is one of 127/8 or
    // the very address it was sent to.  No other socket of this host can hold the port
    // while the service runs.  Anything else, a local program on another port
    // included, is a datagram like any other.  A control message that is cut or short
    // tells nothing: not own, unless the source is a loopback address.
    bool isOwn(const msghdr &header, const sockaddr_in &from) const
    {
        if (from.sin_port != htons(port_))
            return false;
        if ((ntohl(from.sin_addr.s_addr) >> 24) == 127)
            return true;
        if (header.msg_flags & MSG_CTRUNC)
            return false;
        for (const cmsghdr *c = CMSG_FIRSTHDR(&header); c;
             c = CMSG_NXTHDR(const_cast<msghdr *>(&header), const_cast<cmsghdr *>(c))) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                return info.ipi_addr.s_addr == from.sin_addr.s_addr;
            }
        }
        return false;
    }

    // After a read of n datagrams: several say that the next read most likely finds
    // more (socketBusy_), so the next call reads before it asks epoll.  Many say the
    // load is lasting: the socket then leaves the epoll set and the pending descriptor
    // stands in for it, until a read finds the queue empty or a lone datagram.  While
    // the socket is in the set, the kernel takes the lock of its wait queue on every
    // datagram sent (the buffer space freed) and received, to tell epoll: work that
    // buys nothing while the socket is read without asking epoll anyway.  Under a
    // light load the two calls that move the socket would cost more than they save.
    void afterRead(unsigned n)
    {
        socketBusy_ = n > 1;
        if (n >= LastingLoad && socketWatched_) {
            socketWatched_ = false;
            signalPending(); // readable before the socket is out of the set
            // Should the removal fail, the socket stays in the set: no harm, and the
            // later addition finds it there (see watch).
            (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, socket_.get(), nullptr);
        } else if (!socketBusy_ && !socketWatched_) {
            // Back in the set before the pending descriptor is cleared.  Should that
            // fail, only the pending descriptor can wake a host: it stays readable
            // and every call reads the socket.
            socketWatched_ = watch(socket_.get());
            socketBusy_ = !socketWatched_;
        }
    }

    // Keeps the pending descriptor readable while the current batch holds datagrams not
    // yet handed on, while the socket is out of the epoll set, and under load between
    // batches once set (see afterRead): the next call reads the socket anyway.  It is
    // cleared once a read finds the queue empty, so a host that watches the descriptor
    // wakes at most once for nothing.
    void signalPending()
    {
        const bool held = current_ && current_->next < current_->count;
        const bool pending = !closed_ && (held || !socketWatched_ || (pendingSignalled_ && socketBusy_));
        if (pending == pendingSignalled_)
            return;
        std::uint64_t value = 1;
        const ssize_t done =
            pending ? ::write(pending_.get(), &value, sizeof value) : ::read(pending_.get(), &value, sizeof value);
        // EAGAIN: the counter is already set (or already clear); another failure keeps the
        // old state, so the next call tries again.
        if (done < 0 && errno != EAGAIN)
            return;
        pendingSignalled_ = pending;
    }

    // Reads the next datagrams into a batch that nobody is handling; false when the
    // queue is empty (or on a read error, which drops nothing that was read).
    bool refill()
    {
        Batch *batch = nullptr;
        for (auto &b : batches_) {
            if (b->inUse == 0) {
                batch = b.get();
                break;
            }
        }
        if (!batch) {
            batches_.push_back(std::make_unique<Batch>());
            batch = batches_.back().get();
        }
        for (unsigned i = 0; i < BatchSize; ++i) {
            batch->iov[i] = {batch->bytes[i].data(), MaxDatagram};
            msghdr &header = batch->messages[i].msg_hdr;
            header = {};
            header.msg_name = &batch->from[i];
            header.msg_namelen = sizeof(sockaddr_in);
            header.msg_iov = &batch->iov[i];
            header.msg_iovlen = 1;
            header.msg_control = batch->control[i].bytes.data();
            header.msg_controllen = batch->control[i].bytes.size();
        }
        int n;
        do {
            n = ::recvmmsg(socket_.get(), batch->messages.data(), BatchSize, MSG_DONTWAIT, nullptr);
        } while (n < 0 && errno == EINTR);
        batch->count = n > 0 ? static_cast<unsigned>(n) : 0;
        batch->next = 0;
        for (unsigned i = 0; i < batch->count; ++i)
            formatAddress(batch->from[i].sin_addr, batch->sources[i]);
        current_ = batch;
        return n > 0;
    }

    class InUse {
    public:
        explicit InUse(Batch &batch) : batch_(batch) { ++batch_.inUse; }
        ~InUse() { --batch_.inUse; }
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        Batch &batch_;
    };

    EventSink &sink_;
    std::uint16_t port_ = TerminalPort; // the socket's own, from which the library sends
    Descriptor socket_;
    Descriptor timer_;
    Descriptor epoll_;
    Descriptor pending_; // readable while a read batch still holds datagrams
    bool pendingSignalled_ = false;
    bool socketBusy_ = false;   // the last read of the socket found several datagrams
    bool socketWatched_ = true; // the socket is in the epoll set (see afterRead)
    std::int64_t nextTick_ = 0; // when the timer expires next (CLOCK_MONOTONIC, ns)
    std::vector<std::unique_ptr<Batch>> batches_;
    Batch *current_ = nullptr;
    bool closed_ = false;
    // The source of the last datagram handed on, as text and as address (see send).
    std::array<char, INET_ADDRSTRLEN> lastSourceText_{};
    std::size_t lastSourceLength_ = 0;
    in_addr lastSource_{};
};

} // namespace

std::unique_ptr<Platform> openPlatform(EventSink &sink, std::uint16_t port, OpenFailure *failure)
{
    auto platform = std::make_unique<LinuxPlatform>(sink);
    if (!platform->open(port)) {
        // errno is still that of the call that failed (nothing is closed before here).
        if (failure)
            *failure = errno == EADDRINUSE                 ? OpenFailure::PortInUse
                       : errno == EACCES || errno == EPERM ? OpenFailure::PermissionDenied
                                                           : OpenFailure::Other;
        return nullptr;
    }
    return platform;
}

void *allocateLarge(std::size_t bytes)
{
    if (bytes < LargeBlock)
        return std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    // Mapped with a block's worth to spare and trimmed to a block boundary, so that the
    // huge pages can line up with it.
    const std::size_t size = (bytes + LargeBlock - 1) / LargeBlock * LargeBlock;
    void *mapped = ::mmap(nullptr, size + LargeBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LargeBlock - 1) / LargeBlock * LargeBlock;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + size + LargeBlock; end > aligned + size)
        ::munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    // Only a hint: where the system has no huge pages to give, plain pages serve.
    (void)::madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

void releaseLarge(void *block, std::size_t bytes)
{
    if (!block)
        return;
    if (bytes < LargeBlock)
        std::free(block);
    else
        ::munmap(block, (bytes + LargeBlock - 1) / LargeBlock * LargeBlock);
}

bool plainAddressText(const char *text, AddressText &plain)
{
    in_addr address{};
    if (!parsePlainAddress(text, address))
        address.s_addr = ::inet_addr(text);
    if (address.s_addr == INADDR_NONE)
        return false;
    formatAddress(address, plain);
    return true;
}

} // namespace velquard::platforma
