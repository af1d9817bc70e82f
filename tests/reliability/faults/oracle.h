// The judge of a fault run.  A tap sits between the library and its real Linux
// platform and shows the oracle every datagram the library received, every tick and
// every datagram it sent; the oracle asks the model what the library had to do in each
// of them (acknowledgements, resends, callbacks, in order) and compares; it follows
// every command to its one outcome and checks that nothing reaches the host that no
// terminal sent.
#pragma once

#include "model.h"

#include "platforma/platforma.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace faults {

struct Figures {
    long datagrams = 0, ticks = 0, sent = 0;
    long commands = 0, accepted = 0, refusedBusy = 0, refusedAddress = 0;
    std::array<long, 4> outcomes{}; // by Outcome
    long barcodeFrames = 0, barcodesDelivered = 0, barcodesAgain = 0, repeatsIgnored = 0;
    long keysDelivered = 0, repliesDelivered = 0;
    long mismatches = 0, notSent = 0, doubleOutcomes = 0;
};

class Oracle {
public:
    explicit Oracle(int terminals);

    // Installs the tap in front of the real platform and starts the service with the
    // oracle's callbacks; false when it does not start.
    bool Start();

    // One command through its export: index 0..29 (Polish, then English), then checks
    // the refusal or the request it sent.
    void Command(int exportIndex, const std::string &address, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                 const std::string &text);

    // Commands whose exchange has not ended.
    std::size_t Open() const { return open_.size(); }
    bool Outstanding(const std::string &address) const;
    std::function<void(const std::string &address)> onFinished;

    Figures figures;

    // Seen by the tap and the callbacks (public for them).
    void Datagram(std::string_view source, std::string_view bytes, const std::function<void()> &pass);
    void Tick(const std::function<void()> &pass);
    void Sent(std::string_view address, std::string_view bytes);
    void Callback(std::string action);
    void Barcode(const std::string &address, const std::string &code, int source);
    void Reply(const std::string &address, char what, const std::string &text);

private:
    void Compare(const char *what, const Actions &expected, std::string_view detail);
    void Outcome(int command, faults::Outcome outcome);

    int terminals_;
    LibraryModel model_;
    Actions actual_;
    std::string lastSent_;
    struct OpenCommand {
        std::string address;
    };
    std::map<int, OpenCommand> open_;
    std::map<std::string, int> outstanding_; // per address
    std::map<std::string, std::array<std::string, 4>> recentCodes_;
    int nextCommand_ = 0;
};

} // namespace faults
