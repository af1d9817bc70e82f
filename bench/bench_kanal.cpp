// Google Benchmark, in process, no sockets: frames through a channel's PrzetworzDane,
// datagrams through the service's OdebranoDane at several table sizes, and one tick
// (TaktZegara) over a table of idle channels.
#include "common.h"
#include "inprocess.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

// One channel: each iteration is one barcode event, acknowledged and delivered.
void BM_PrzetworzDane(benchmark::State &state)
{
    Service s;
    auto &channel = s.service.DajKanal("198.18.0.1");
    const auto frames = BarcodeFrames(256);
    std::size_t i = 0;
    for (auto _ : state) {
        channel.PrzetworzDane(frames[i]);
        i = (i + 1) & 255;
    }
    if (s.endpoint.datagrams != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not every frame was acknowledged");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrzetworzDane);

// The service's road of a datagram (find the channel by address text, then the
// channel) with every terminal of the table taking turns.
void BM_OdebranoDane(benchmark::State &state)
{
    const auto terminals = static_cast<std::uint32_t>(state.range(0));
    Service s;
    const auto addresses = TerminalAddressTexts(terminals);
    const auto frames = BarcodeFrames(256);
    for (const auto &a : addresses)
        s.service.OdebranoDane(a, frames[255]);
    std::uint32_t t = 0;
    std::size_t f = 0;
    for (auto _ : state) {
        s.service.OdebranoDane(addresses[t], frames[f]);
        if (++t == terminals) {
            t = 0;
            f = (f + 1) & 255;
        }
    }
    if (s.service.LiczbaKanalow() != static_cast<std::int32_t>(terminals))
        state.SkipWithError("channel table has the wrong size");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OdebranoDane)->Arg(1)->Arg(100)->Arg(10000)->Arg(100000);

// One tick over idle channels (each has handled one barcode event, as live ones have).
void BM_TaktZegara(benchmark::State &state)
{
    const auto terminals = static_cast<std::uint32_t>(state.range(0));
    Service s;
    const auto addresses = TerminalAddressTexts(terminals);
    const auto frame = BarcodeFrame(0x81, 5900000000000ull);
    for (const auto &a : addresses)
        s.service.OdebranoDane(a, frame);
    const auto sent = s.endpoint.datagrams;
    for (auto _ : state)
        s.service.TaktZegara();
    if (s.endpoint.datagrams != sent)
        state.SkipWithError("an idle tick sent something");
    state.counters["channels"] = terminals;
}
BENCHMARK(BM_TaktZegara)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One tick over a table where every hundredth channel has a request outstanding (sent
// before the tick, outside the measured time): retransmissions and timeouts included.
void BM_TaktZegaraAktywne(benchmark::State &state)
{
    const auto terminals = static_cast<std::uint32_t>(state.range(0));
    Service s;
    const auto addresses = TerminalAddressTexts(terminals);
    const auto frame = BarcodeFrame(0x81, 5900000000000ull);
    for (const auto &a : addresses)
        s.service.OdebranoDane(a, frame);
    std::uint64_t resent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::uint32_t t = 0; t < terminals; t += 100)
            if (!s.service.DajKanal(addresses[t]).Zajety())
                s.service.Dzwiek(addresses[t], 1);
        const auto before = s.endpoint.datagrams;
        state.ResumeTiming();
        s.service.TaktZegara();
        resent += s.endpoint.datagrams - before;
    }
    if (resent == 0)
        state.SkipWithError("no request was retransmitted");
    state.counters["channels"] = terminals;
    state.counters["waiting"] = terminals / 100;
}
BENCHMARK(BM_TaktZegaraAktywne)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
