// The anchor of the benchmarks: a host with no library, run in the PC's namespace, that
// shows what this machine's network path can move at all.
//
//   velq_echo_host events [--read=plain|batch]
//       answers every barcode event 02 s 31 ... 03 with 02 s 06 03 to port 1001 of its
//       sender, one sendto each, until SIGTERM; reads with a blocking recvfrom (plain)
//       or recvmmsg (batch).  Prints how many events it answered.
//   velq_echo_host requests --terminals=N [--inflight=C] [--warmup=S] [--duration=S]
//       the request benchmark's anchor: sends the sound request 02 s 36 81 03 to the
//       terminals in turn, one sendto each, at most one outstanding per terminal and C
//       in all, and counts the acknowledgements 02 s 06 03 that come back.
#include "common.h"
#include "requests.h"
#include "udp.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace bench {

namespace {

bool IsBarcodeEvent(std::string_view bytes) { return IsFrame(bytes) && bytes[2] == 0x31; }

int RunEvents(const Options &o)
{
    const bool batch = o.Text("read", "plain") == "batch";
    UdpSocket socket(false, 0, 0); // the socket buffers the library has: the system's defaults
    std::uint64_t answered = 0, ignored = 0;
    Window window;
    char ack[4] = {0x02, 0, 0x06, 0x03};
    auto answer = [&](in_addr from, std::string_view bytes) {
        if (!IsBarcodeEvent(bytes)) {
            ++ignored;
            return;
        }
        ack[1] = bytes[1];
        socket.SendOne(from, std::string_view(ack, sizeof ack));
        ++answered;
    };
    if (batch) {
        while (!StopRequested()) {
            const int n = socket.ReceiveBatch(false);
            for (int i = 0; i < n; ++i)
                answer(socket.At(i).source, socket.At(i).bytes);
            window.Poll(answered);
        }
    } else {
        char buffer[UdpSocket::MaxBytes];
        while (!StopRequested()) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(socket.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n > 0)
                answer(from.sin_addr, std::string_view(buffer, static_cast<std::size_t>(n)));
            window.Poll(answered);
        }
    }
    Figures f;
    window.AddTo(f);
    f.Add("mode", batch ? "echo-batch" : "echo-plain")
        .Add("barcodes", static_cast<double>(answered))
        .Add("ignored", static_cast<double>(ignored))
        .Add("rss_bytes", static_cast<double>(ResidentBytes()))
        .Print();
    return 0;
}

// The anchor's side of the request benchmark: sends the frames itself and reads the
// acknowledgements with the same read as the events anchor.
class SocketRequests final : public RequestLoop {
public:
    SocketRequests(const RequestSettings &s, bool batch) : RequestLoop(s), batch_(batch), socket_(false, 20, 0)
    {
        for (std::uint32_t i = 0; i < s.terminals; ++i)
            sequence_.push_back(static_cast<std::uint8_t>(0x80 + i % 128));
    }

    void Send(std::uint32_t terminal) override
    {
        auto &s = sequence_[terminal];
        s = static_cast<std::uint8_t>(s == 0xFF ? 0x80 : s + 1);
        const char frame[5] = {0x02, static_cast<char>(s), 0x36, static_cast<char>(0x81), 0x03};
        socket_.SendOne(TerminalAddress(terminal), std::string_view(frame, sizeof frame));
    }

    void Wait() override
    {
        if (batch_) {
            const int n = socket_.ReceiveBatch(false);
            for (int i = 0; i < n; ++i)
                Take(socket_.At(i).source, socket_.At(i).bytes);
            return;
        }
        char buffer[UdpSocket::MaxBytes];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(socket_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n > 0)
            Take(from.sin_addr, std::string_view(buffer, static_cast<std::size_t>(n)));
    }

private:
    void Take(in_addr from, std::string_view bytes)
    {
        const std::int64_t t = TerminalIndex(from);
        const int s = AcknowledgementSequence(bytes);
        if (t < 0 || t >= Settings().terminals || s != sequence_[static_cast<std::size_t>(t)])
            return;
        Answered(static_cast<std::uint32_t>(t));
    }

    bool batch_;
    UdpSocket socket_;
    std::vector<std::uint8_t> sequence_;
};

} // namespace

} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    const Options o(argc, argv);
    PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    StopOnSignals();
    if (o.Mode() == "events")
        return RunEvents(o);
    if (o.Mode() == "requests") {
        const auto settings = RequestSettings::From(o);
        const bool batch = o.Text("read", "plain") == "batch";
        SocketRequests loop(settings, batch);
        return loop.Run(batch ? "requests-echo-batch" : "requests-echo-plain");
    }
    std::fprintf(stderr, "usage: velq_echo_host events|requests [--options]\n");
    return 2;
}
