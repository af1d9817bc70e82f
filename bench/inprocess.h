// In-process benchmarks: the service and its channels on an endpoint that only counts
// what it is given, with callbacks that only count what they get.
#pragma once

#include "obiekt_nasluchujacy.h"
#include "platforma/platforma.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class CountingEndpoint final : public velquard::platforma::Endpoint {
public:
    void send(std::string_view, std::string_view bytes) override
    {
        ++datagrams;
        this->bytes += bytes.size();
    }
    std::uint64_t datagrams = 0;
    std::uint64_t bytes = 0;
};

velquard::Wywolania CountingCallbacks();
std::uint64_t BarcodesDelivered();

// A service on a counting endpoint.
struct Service {
    CountingEndpoint endpoint;
    velquard::TypObiektNasluchujacy service{endpoint, CountingCallbacks()};
};

// Distinct barcode events: consecutive ones differ, so none is taken for a repeat.
std::vector<std::string> BarcodeFrames(std::size_t count);
// Address texts of terminals 0..count-1, as the platform writes them.
std::vector<std::string> TerminalAddressTexts(std::uint32_t count);

} // namespace bench
