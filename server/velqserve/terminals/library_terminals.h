// The terminal library as velqserve uses it: only the public C interface (English
// names), its callbacks routed into Sessions.  One per process, like the service.
#pragma once

#include "sessions.h"
#include "terminal_addresses.h"
#include "terminal_events.h"

#include <string>

namespace velqserve {

class LibraryTerminals : public TerminalApi {
public:
    // Starts the terminal service; false with `error` when it cannot (port 1001 taken
    // or not permitted).
    // `events`, when given, hears of every terminal event too; `addresses`, when given,
    // drops the events of addresses that are not terminals before anyone hears of them.
    bool Start(Sessions &sessions, std::string &error, TerminalEvents *events = nullptr,
               TerminalAddresses *addresses = nullptr);
    void Stop();
    ~LibraryTerminals() override { Stop(); }

    void Send(const std::string &address, const TerminalRequest &request) override;
    // Readable when the library has work; then call Process().
    int Descriptor() const;
    void Process();

private:
    bool running_ = false;
};

} // namespace velqserve
