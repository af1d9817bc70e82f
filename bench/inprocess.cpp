/*
 * Supplies in-process benchmarks with callbacks and ready-made input. Only the barcode callback
 * counts; the rest do nothing. Frames and address texts are built beforehand, so a measured loop
 * need not format them.
 */
#include "inprocess.h"

#include "common.h"

namespace bench {

namespace {

// Shared by all services in the process and never reset. It is not atomic, so callbacks must not
// run concurrently.
std::uint64_t barcodes = 0;

void VELQUARD_CALL OnBarcode(const char *, const char *, uint8_t) { ++barcodes; }
void VELQUARD_CALL OnStatus(const char *, uint8_t, uint8_t, const char *) {}
void VELQUARD_CALL OnMemory(const char *, const char *) {}
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) {}
void VELQUARD_CALL OnError(const char *, uint8_t, uint8_t, const char *) {}

} // namespace

velquard::Wywolania CountingCallbacks() { return {OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError}; }

std::uint64_t BarcodesDelivered() { return barcodes; }

std::vector<std::string> BarcodeFrames(std::size_t count)
{
    std::vector<std::string> frames;
    // The sequence byte wraps after 128 frames: frame 128 has 0x80 again, but code 5900000000128.
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(BarcodeFrame(static_cast<std::uint8_t>(0x80 + i % 128), 5900000000000ull + i));
    return frames;
}

std::vector<std::string> TerminalAddressTexts(std::uint32_t count)
{
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        texts.push_back(AddressText(TerminalAddress(i)));
    return texts;
}

} // namespace bench
