// The library's side of the request benchmark, run in the PC's namespace: the host
// sends the sound request through the exported Dzwiek to the terminals in turn and
// learns that a terminal acknowledged it when the library's channel for it is no longer
// busy.  The library has no callback for an acknowledgement, so this host looks inside:
// it wraps the operating system's platform to note which address each datagram came
// from, and reads the channel's busy flag after ObsluzZdarzenia has handled it.
#include "common.h"
#include "requests.h"

#include "interfejs.h"
#include "obiekt_nasluchujacy.h"
#include "velquard.h"

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace {

// Between the operating system's platform and the service: notes each datagram's source.
class NotingSink final : public velquard::platforma::EventSink {
public:
    velquard::platforma::EventSink *service = nullptr;
    std::vector<std::string> sources;

    void datagram(std::string_view source, std::string_view bytes) override
    {
        service->datagram(source, bytes);
        sources.emplace_back(source);
    }
    void tick() override { service->tick(); }
};

NotingSink noting;
std::vector<std::uint32_t> timedOut;

void VELQUARD_CALL OnBarcode(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnStatus(const char *, uint8_t, uint8_t, const char *) {}
void VELQUARD_CALL OnMemory(const char *, const char *) {}
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) {}
void VELQUARD_CALL OnError(const char *address, uint8_t, uint8_t code, const char *)
{
    in_addr a{};
    if (code == 8 && ::inet_pton(AF_INET, address, &a) == 1 && TerminalIndex(a) >= 0)
        timedOut.push_back(static_cast<std::uint32_t>(TerminalIndex(a)));
}

class LibraryRequests final : public RequestLoop {
public:
    explicit LibraryRequests(const RequestSettings &s) : RequestLoop(s), channels_(s.terminals)
    {
        for (std::uint32_t i = 0; i < s.terminals; ++i)
            addresses_.push_back(AddressText(TerminalAddress(i)));
    }

    void Send(std::uint32_t terminal) override { Dzwiek(addresses_[terminal].c_str(), 1); }

    void Wait() override
    {
        ObsluzZdarzenia(20);
        for (const auto &source : noting.sources) {
            in_addr a{};
            if (::inet_pton(AF_INET, source.c_str(), &a) != 1)
                continue;
            const std::int64_t t = TerminalIndex(a);
            if (t < 0 || t >= static_cast<std::int64_t>(channels_.size()))
                continue;
            // The bookkeeping of this host, not the library's: each terminal's channel
            // is looked up once and kept.
            auto &channel = channels_[static_cast<std::size_t>(t)];
            if (!channel)
                channel = &velquard::BiezacaUsluga()->DajKanal(source);
            if (!channel->Zajety())
                Answered(static_cast<std::uint32_t>(t));
        }
        noting.sources.clear();
        for (const auto t : timedOut)
            Failed(t);
        timedOut.clear();
    }

private:
    std::vector<std::string> addresses_;
    std::vector<velquard::TypKanalNasluchujacy *> channels_;
};

} // namespace

} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    const Options o(argc, argv);
    PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    StopOnSignals();
    velquard::UstawFabrykePlatformy([](velquard::platforma::EventSink &service) {
        noting.service = &service;
        return velquard::platforma::openPlatform(noting);
    });
    int32_t code = 0;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {};
    if (!UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError)) {
        std::fprintf(stderr, "velq_library_requester: start failed, code %d\n", code);
        return 2;
    }
    LibraryRequests loop(RequestSettings::From(o));
    const int result = loop.Run("requests-library");
    ZatrzymanieObslugiTerminali();
    return result;
}
