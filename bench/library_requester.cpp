// The library's side of the request benchmark, run in the PC's namespace: the host
// sends the sound request through the exported Dzwiek to the terminals in turn and
// learns how each ended as any host does, from the acknowledgement callback or from
// the timeout (error 8).
#include "common.h"
#include "requests.h"

#include "velquard.h"

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace {

std::vector<std::uint32_t> answered;
std::vector<std::uint32_t> timedOut;

// The benchmark's terminal index of an address text, or -1.
std::int64_t IndexOf(const char *address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, address, &a) != 1)
        return -1;
    return TerminalIndex(a);
}

void VELQUARD_CALL OnBarcode(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnStatus(const char *, uint8_t, uint8_t, const char *) {}
void VELQUARD_CALL OnMemory(const char *, const char *) {}
void VELQUARD_CALL OnDisplay(const char *, const char *, uint8_t) {}
void VELQUARD_CALL OnKey(const char *, uint8_t, uint8_t) {}
void VELQUARD_CALL OnError(const char *address, uint8_t, uint8_t code, const char *)
{
    const std::int64_t t = IndexOf(address);
    if (code == VELQUARD_TIMEOUT && t >= 0)
        timedOut.push_back(static_cast<std::uint32_t>(t));
}
void VELQUARD_CALL OnAcknowledge(const char *address, uint8_t)
{
    const std::int64_t t = IndexOf(address);
    if (t >= 0)
        answered.push_back(static_cast<std::uint32_t>(t));
}

class LibraryRequests final : public RequestLoop {
public:
    explicit LibraryRequests(const RequestSettings &s) : RequestLoop(s)
    {
        for (std::uint32_t i = 0; i < s.terminals; ++i)
            addresses_.push_back(AddressText(TerminalAddress(i)));
    }

    void Send(std::uint32_t terminal) override { Dzwiek(addresses_[terminal].c_str(), 1); }

    void Wait() override
    {
        ObsluzZdarzenia(20);
        for (const auto t : answered)
            if (t < addresses_.size())
                Answered(t);
        answered.clear();
        for (const auto t : timedOut)
            Failed(t);
        timedOut.clear();
    }

private:
    std::vector<std::string> addresses_;
};

} // namespace

} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    const Options o(argc, argv);
    PinToCpu(static_cast<int>(o.Number("cpu", -1)));
    StopOnSignals();
    int32_t code = 0;
    char text[VELQUARD_ERROR_TEXT_SIZE] = {};
    if (!UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError)) {
        std::fprintf(stderr, "velq_library_requester: start failed, code %d (%s)\n", code, text);
        return 2;
    }
    UstawZdarzeniePotwierdzenia(OnAcknowledge);
    LibraryRequests loop(RequestSettings::From(o));
    const int result = loop.Run("requests-library");
    ZatrzymanieObslugiTerminali();
    return result;
}
