/*
 * Plays all the terminals from one thread and one socket. Each pass of Run first raises or repeats
 * the terminals' own events, then sends what is due, then reads the PC's datagrams and queues
 * answers. Both events and answers go through schedule, which applies the outgoing faults and puts
 * the result in a queue ordered by time. The terminals, the queue and the random generator are
 * locals of Run and need no lock; other threads reach it only through the atomic flags and
 * figures.
 */
#include "player.h"

#include "udp_siec.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <queue>
#include <random>
#include <stdexcept>
#include <vector>

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Kept in host byte order so that adding an index carries correctly: terminal 246 is 198.18.1.0.
constexpr std::uint32_t kFirstTerminal = (198u << 24) | (18u << 16) | 10u; // 198.18.0.10

std::string Frame(std::uint8_t seq, std::uint8_t kind, const std::string &payload)
{
    std::string f{0x02, static_cast<char>(seq), static_cast<char>(kind)};
    f += payload;
    f += '\x03';
    return f;
}

struct Outgoing {
    Clock::time_point due;
    long order;
    int terminal;
    std::string bytes;
    // With std::greater this puts the earliest datagram on top; equal times fall back to the order
    // of queueing, which in-order delivery depends on.
    bool operator>(const Outgoing &o) const { return due != o.due ? due > o.due : order > o.order; }
};

struct Terminal {
    std::uint8_t sequence = 0x10; // the terminal's own event counter, 0x10..0x7F
    long events = 0;
    std::deque<std::string> recent; // its last barcode frames, for exact repeats
    std::string pending;            // event frame waiting for its acknowledgement
    int tries = 0;
    Clock::time_point retryAt{}, nextEvent{};
    Clock::time_point lastDue{};
};

} // namespace

std::string TerminalAddress(int i)
{
    in_addr a{};
    a.s_addr = htonl(kFirstTerminal + static_cast<std::uint32_t>(i));
    // inet_ntoa returns a buffer that a later call overwrites; the conversion to std::string
    // copies it at once.
    return ::inet_ntoa(a);
}

int TerminalIndex(const std::string &address, int terminals)
{
    in_addr a{};
    if (::inet_aton(address.c_str(), &a) == 0)
        return -1;
    const long i = static_cast<long>(ntohl(a.s_addr)) - static_cast<long>(kFirstTerminal);
    return i >= 0 && i < terminals && TerminalAddress(static_cast<int>(i)) == address ? static_cast<int>(i) : -1;
}

// The arithmetic is done in long because number * 104729 leaves the range of a 32-bit int from
// 20506 on. For terminal 3 and number 17 the sum is 1804163 and the result 9023.
int Check(int terminal, int number) { return static_cast<int>((terminal * 7919L + number * 104729L + 13) % 9973); }

// thread_ is the last member declared, so the socket, the flags and the figures exist before Run
// starts using them; moving it up would break that.
Player::Player(const PlayerOptions &options, const std::string &terminalNamespace, const std::string &pcAddress)
    : options_(options), pc_(pcAddress),
      fd_(siec::OpenUdpIn(
          terminalNamespace,
          {.address = "0.0.0.0", .port = 1001, .nonBlocking = true, .packetInfo = true, .bufferBytes = 4 << 20})),
      thread_([this] { Run(); })
{
}

Player::~Player()
{
    stop_ = true;
    // The join comes before the close, since Run uses the descriptor until it returns.
    thread_.join();
    ::close(fd_);
}

void Player::Run()
{
    std::mt19937_64 random(options_.seed);
    // A fault with share 0 draws no random number, so switching one on shifts every later choice
    // made from the same seed.
    auto chance = [&](double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(random) < p; };
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    std::vector<Terminal> terminals(static_cast<std::size_t>(options_.terminals));
    const auto begin = Clock::now();
    // First events are spread over twice the mean interval, so the terminals do not all start at
    // once.
    for (auto &t : terminals)
        t.nextEvent = begin + Ms(between(0, 2 * options_.eventMs));
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<>> out;
    long order = 0;

    sockaddr_in pc{};
    pc.sin_family = AF_INET;
    pc.sin_port = htons(1001);
    pc.sin_addr.s_addr = ::inet_addr(pc_.c_str());

    // The terminal's faults on its way out, then into the queue of timed sends.
    auto schedule = [&](int i, std::string bytes) {
        auto &t = terminals[static_cast<std::size_t>(i)];
        // Drawn once before any doubling, so a loss takes both copies.
        if (chance(options_.dropOut)) {
            ++figures.droppedOut;
            return;
        }
        const int copies = chance(options_.dupOut) ? 2 : 1;
        if (copies == 2)
            ++figures.duplicated;
        // Each copy draws its own junk, delay and split, so two copies may arrive apart and in
        // different shapes.
        for (int c = 0; c < copies; ++c) {
            std::string b = bytes;
            if (chance(options_.junk)) {
                ++figures.junk;
                std::string junk(static_cast<std::size_t>(between(1, 6)), '\0');
                for (auto &j : junk)
                    j = static_cast<char>(between(0x20, 0x7E));
                b = junk + b;
            }
            auto due = Clock::now() + Ms(between(0, options_.delayMaxMs));
            // If the last datagram is due at 40 ms and this one drew 25, it is moved to 40 and
            // follows by its higher order number.
            if (options_.inOrder && due < t.lastDue)
                due = t.lastDue;
            if (chance(options_.split) && b.size() >= 2) {
                ++figures.split;
                const auto cut = static_cast<std::size_t>(between(1, static_cast<int>(b.size()) - 1));
                // The cut leaves at least one byte on each side. The second part goes 1 ms later,
                // and without inOrder another datagram of this terminal can fall between the two.
                out.push({due, order++, i, b.substr(0, cut)});
                due += Ms(1);
                b = b.substr(cut);
            }
            out.push({due, order++, i, b});
            t.lastDue = due;
        }
    };

    auto answer = [&](int i, const std::string &request) {
        const auto q = static_cast<std::uint8_t>(request[1]);
        // The request's sequence serves as the number, so an answer is tied to its request:
        // terminal 3 and sequence 133 give "3-133-500".
        const std::string tag = std::to_string(i) + "-" + std::to_string(q) + "-" + std::to_string(Check(i, q));
        switch (static_cast<std::uint8_t>(request[2])) {
        case 0x38:
            // For sequence 133 the digit is 3 and the flags are 0x45. Setting 0x40 keeps the flags
            // byte clear of the frame marks 0x02 and 0x03.
            return Frame(q, 0x38,
                         std::string{static_cast<char>('0' + q % 10), static_cast<char>(0x40 | (q & 0x3F))} + "F" +
                             tag + "\r");
        case 0x47:
            return Frame(q, 0x47, "M" + tag + "\r");
        case 0x37:
            // The oracle accepts the text only without the trailing 12; left in place, it would
            // turn check value 500 into 50012.
            return Frame(q, 0x37, "D" + tag + "12");
        case 0x48:
            return Frame(q, 0x48, std::string(1, static_cast<char>('A' + q % 26)));
        case 0x49:
            return Frame(q, 0x49, "L" + tag + "\r");
        default:
            return Frame(q, 0x06, "");
        }
    };

    auto newEvent = [&](int i, Clock::time_point now) {
        auto &t = terminals[static_cast<std::size_t>(i)];
        std::string frame;
        if (chance(0.05) && t.recent.size() >= 2) {
            frame = t.recent.front(); // an earlier frame again, exactly: a new scan after another
            ++figures.reused;
        } else {
            // Wrapping from 0x7F to 0x10 keeps event sequences below 0x80, where the model's
            // request sequences start.
            t.sequence = static_cast<std::uint8_t>(t.sequence >= 0x7F ? 0x10 : t.sequence + 1);
            if (chance(0.2)) {
                const char key = chance(0.05) ? 'X' : static_cast<char>('a' + t.events % 26);
                frame = Frame(t.sequence, 0x32, std::string(1, key));
                ++figures.keys;
            } else {
                // A new code, or now and then the last code scanned again.
                const long n = (chance(0.1) && t.events > 0) ? t.events : ++t.events;
                const std::string code =
                    std::to_string(i) + "-" + std::to_string(n) + "-" + std::to_string(Check(i, static_cast<int>(n)));
                // Half the codes end in a carriage return. It must not reach the host, as the
                // oracle's FromTerminal rejects any trailing character.
                frame = Frame(t.sequence, 0x31, code + (chance(0.5) ? "\r" : ""));
                ++figures.barcodes;
            }
        }
        if (frame[2] == 0x31) {
            t.recent.push_back(frame);
            if (t.recent.size() > 2)
                t.recent.pop_front();
        }
        // Set even when schedule drops the datagram, so a lost event is repeated like any other
        // that stays unacknowledged.
        t.pending = frame;
        t.tries = 1;
        t.retryAt = now + Ms(300);
        ++figures.eventDatagrams;
        schedule(i, frame);
    };

    std::vector<char> buffer(65536);
    while (!stop_) {
        const auto now = Clock::now();
        // Own events and their retransmissions.
        for (int i = 0; i < options_.terminals; ++i) {
            auto &t = terminals[static_cast<std::size_t>(i)];
            if (!t.pending.empty() && now >= t.retryAt) {
                // Sent at about 0, 300 and 600 ms, then given up at about 900 ms if no
                // acknowledgement came.
                if (t.tries >= 3) {
                    ++figures.gaveUp;
                    t.pending.clear();
                } else {
                    ++t.tries;
                    t.retryAt = now + Ms(300);
                    ++figures.eventDatagrams;
                    schedule(i, t.pending);
                }
            }
            // A terminal has one event in flight at a time. StopEvents prevents new ones, while a
            // pending one is still repeated.
            if (t.pending.empty() && events_ && now >= t.nextEvent) {
                newEvent(i, now);
                t.nextEvent = now + Ms(between(options_.eventMs / 2, options_.eventMs * 3 / 2));
            }
        }
        // Timed sends, from the terminal's own address.
        while (!out.empty() && out.top().due <= now) {
            const Outgoing o = out.top();
            out.pop();
            iovec io{const_cast<char *>(o.bytes.data()), o.bytes.size()};
            msghdr m{};
            m.msg_name = &pc;
            m.msg_namelen = sizeof pc;
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            siec::SourceControl source;
            in_addr from{};
            ::inet_pton(AF_INET, TerminalAddress(o.terminal).c_str(), &from);
            siec::SetSource(m, source, from);
            ::sendmsg(fd_, &m, 0); // a send the firewall drops fails with EPERM: lost on the wire
            ++figures.datagramsOut;
        }
        // Requests and acknowledgements from the PC.
        const int wait = out.empty() ? 5 : 1;
        pollfd p{fd_, POLLIN, 0};
        // The wait is 1 ms while sends are queued and 5 ms otherwise, which also bounds how long
        // an idle loop takes to notice stop_.
        if (::poll(&p, 1, wait) <= 0)
            continue;
        for (;;) {
            char control[CMSG_SPACE(sizeof(in_pktinfo))];
            iovec io{buffer.data(), buffer.size()};
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd_, &m, 0);
            // The non-blocking socket returns an error once it is drained; a blocking one would
            // hold up the timed sends here.
            if (n < 0)
                break;
            const std::string to = ::inet_ntoa(siec::Destination(m));
            const int i = TerminalIndex(to, options_.terminals);
            if (i < 0)
                continue;
            if (chance(options_.dropIn)) {
                ++figures.droppedIn;
                continue;
            }
            const std::string bytes(buffer.data(), static_cast<std::size_t>(n));
            const auto start = bytes.find('\x02');
            const auto end = start == std::string::npos ? start : bytes.find('\x03', start + 1);
            // Bytes 1 and 2 of the frame are read below, so anything shorter is skipped. Only the
            // first frame of a datagram is looked at.
            if (end == std::string::npos || end - start < 2)
                continue;
            const std::string frame = bytes.substr(start, end - start + 1);
            auto &t = terminals[static_cast<std::size_t>(i)];
            if (frame[2] == 0x06) {
                // The sequence must match, so a late acknowledgement of an earlier event does not
                // clear the current one.
                if (!t.pending.empty() && frame[1] == t.pending[1]) {
                    t.pending.clear();
                    ++figures.acked;
                }
                continue;
            }
            ++figures.requests;
            // Silence applies to requests only, after acknowledgements are dealt with. Each
            // counted request ends up as either silent or answered, even if schedule then drops
            // the answer.
            if (chance(options_.silent)) {
                ++figures.silent;
                continue;
            }
            ++figures.answers;
            schedule(i, answer(i, frame));
        }
    }
}

} // namespace faults
