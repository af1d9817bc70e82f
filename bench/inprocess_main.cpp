// In-process figures that Google Benchmark does not give:
//   velq_inprocess memory [--channels=100000]
//       resident memory and heap bytes per channel: the table filled with channels
//       that have each handled one barcode event, then also one display-text request
//   velq_inprocess frames --frames=K
//       K barcode events through one channel's PrzetworzDane (run under callgrind
//       with K and with 0 to count the instructions of one frame)
#include "common.h"
#include "inprocess.h"

#include <malloc.h>

#include <cstdio>

using namespace bench;

namespace {

int Memory(std::uint32_t channels)
{
    const auto addresses = TerminalAddressTexts(channels);
    const auto frame = BarcodeFrame(0x81, 5900000000000ull);
    auto service = std::make_unique<Service>();
    ::malloc_trim(0);
    const auto rss0 = ResidentBytes();
    const auto heap0 = ::mallinfo2().uordblks;
    for (const auto &a : addresses)
        service->service.OdebranoDane(a, frame);
    const auto rss1 = ResidentBytes();
    const auto heap1 = ::mallinfo2().uordblks;
    for (const auto &a : addresses)
        service->service.WpiszTekstNaWyswietlacz(a, "CENA 12,99 PLN      MLEKO 2% 1L", 1);
    const auto rss2 = ResidentBytes();
    const auto heap2 = ::mallinfo2().uordblks;
    if (service->service.LiczbaKanalow() != static_cast<std::int32_t>(channels) || BarcodesDelivered() != channels) {
        std::fprintf(stderr, "velq_inprocess: the table does not hold what was sent\n");
        return 1;
    }
    const double n = channels;
    Figures()
        .Add("mode", "memory")
        .Add("channels", channels)
        .Add("rss_per_channel", static_cast<double>(rss1 - rss0) / n)
        .Add("heap_per_channel", static_cast<double>(heap1 - heap0) / n)
        .Add("rss_per_channel_with_request", static_cast<double>(rss2 - rss0) / n)
        .Add("heap_per_channel_with_request", static_cast<double>(heap2 - heap0) / n)
        .Print();
    return 0;
}

int Frames(std::uint64_t count)
{
    Service s;
    auto &channel = s.service.DajKanal("198.18.0.1");
    const auto frames = BarcodeFrames(256);
    for (std::uint64_t i = 0; i < count; ++i)
        channel.PrzetworzDane(frames[i & 255]);
    Figures()
        .Add("mode", "frames")
        .Add("frames", static_cast<double>(count))
        .Add("acks", static_cast<double>(s.endpoint.datagrams))
        .Print();
    return s.endpoint.datagrams == count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const Options o(argc, argv);
    if (o.Mode() == "memory")
        return Memory(static_cast<std::uint32_t>(o.Number("channels", 100000)));
    if (o.Mode() == "frames")
        return Frames(static_cast<std::uint64_t>(o.Number("frames", 100000)));
    std::fprintf(stderr, "usage: velq_inprocess memory|frames [--options]\n");
    return 2;
}
