// listen: barcodes, keys and connection tests as they come, until SIGINT or SIGTERM.
#pragma once

#include "library.h"
#include "output.h"

#include <cstdio>

namespace velq {

// Prints one flushed line per event: ADDRESS  barcode|key|connection-test  DETAIL.
class ListenPrinter : public LibraryEvents {
public:
    ListenPrinter(Format format, std::FILE *out) : format_(format), out_(out) {}
    std::size_t Events() const { return events_; }

    void OnBarcode(const std::string &address, const std::string &barcode, std::uint8_t source) override;
    void OnKey(const std::string &address, std::uint8_t key, std::uint8_t source) override;
    void OnStatus(const std::string &, std::uint8_t, std::uint8_t, const std::string &) override {}
    void OnMemory(const std::string &, const std::string &) override {}
    void OnDisplay(const std::string &, const std::string &, std::uint8_t) override {}
    void OnError(const std::string &, std::uint8_t, std::uint8_t, const std::string &) override {}
    void OnAcknowledge(const std::string &, std::uint8_t) override {}

private:
    void Print(const Line &line);
    Format format_;
    std::FILE *out_;
    std::size_t events_ = 0;
};

} // namespace velq
