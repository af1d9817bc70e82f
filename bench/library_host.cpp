// The library's host for the event benchmark, run in the PC's namespace: starts the
// terminal service, pumps ObsluzZdarzenia(-1) until SIGTERM and counts the barcodes its
// OnBarcode callback receives.  Uses only the library's exported interface.
#include "common.h"

#include "velquard.h"

#include <cstdio>
#include <cstring>

namespace {

std::uint64_t barcodes = 0;
std::uint64_t badBarcodes = 0;
std::uint64_t others = 0;

void VELQUARD_CALL OnBarcode(const char *address, const char *barcode, uint8_t source)
{
    // A real host looks at what it gets; so does this one, cheaply.
    if (address[0] == '1' && std::strlen(barcode) == 13 && source == 0)
        ++barcodes;
    else
        ++badBarcodes;
}
void VELQUARD_CALL OnStatus(const char *, uint8_t, uint8_t, const char *) { ++others; }
void VELQUARD_CALL OnMemory(const char *, const char *) { ++others; }
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) { ++others; }
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) { ++others; }
void VELQUARD_CALL OnError(const char *, uint8_t, uint8_t, const char *) { ++others; }

} // namespace

int main(int argc, char **argv)
{
    using namespace bench;
    const Options o(argc, argv);
    PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    StopOnSignals();
    const std::uint64_t rssBefore = ResidentBytes();
    int32_t code = 0;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {};
    if (!UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError)) {
        std::fprintf(stderr, "velq_library_host: start failed, code %d\n", code);
        return 2;
    }
    const std::uint64_t rssStarted = ResidentBytes();
    Window window;
    while (!StopRequested()) {
        ObsluzZdarzenia(-1);
        window.Poll(barcodes);
    }
    const std::uint64_t rssEnd = ResidentBytes();
    ZatrzymanieObslugiTerminali();
    Figures f;
    window.AddTo(f);
    f.Add("mode", "library")
        .Add("barcodes", static_cast<double>(barcodes))
        .Add("bad_barcodes", static_cast<double>(badBarcodes))
        .Add("other_callbacks", static_cast<double>(others))
        .Add("rss_before", static_cast<double>(rssBefore))
        .Add("rss_started", static_cast<double>(rssStarted))
        .Add("rss_bytes", static_cast<double>(rssEnd))
        .Print();
    return 0;
}
