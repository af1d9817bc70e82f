// What the terminals do, as the library reports it, for those who watch (the terminal
// board behind the metrics and the web page).  Called on the library's thread.
#pragma once

#include <cstdint>
#include <string>

namespace velqserve {

class TerminalEvents {
public:
    virtual ~TerminalEvents() = default;
    virtual void Datagram(const std::string &address) = 0; // anything the terminal sent
    virtual void Scanned(const std::string &address, const std::string &code) = 0;
    virtual void Status(const std::string &address, std::uint8_t status, std::uint8_t flags,
                        const std::string &firmware) = 0;
    virtual void Acknowledged(const std::string &address) = 0;
    // Error 7, 8 (the terminal did not acknowledge) or 10 (its channel was busy).
    virtual void Error(const std::string &address, std::uint8_t code, const std::string &text) = 0;
    // An event from an address outside [server] terminals, dropped.
    virtual void Ignored(const std::string &address) = 0;
};

} // namespace velqserve
