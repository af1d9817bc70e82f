// The terminal library as velq sees it: its commands and the events it reports.  The
// real one (velquard_library.cpp) forwards to the public C interface; the unit tests use
// a fake.
#pragma once

#include <cstdint>
#include <string>

namespace velq {

// What the library reports, by its callbacks (texts are copied before the call ends).
class LibraryEvents {
public:
    virtual ~LibraryEvents() = default;
    virtual void OnBarcode(const std::string &address, const std::string &barcode, std::uint8_t source) = 0;
    virtual void OnStatus(const std::string &address, std::uint8_t status, std::uint8_t flags,
                          const std::string &firmware) = 0;
    virtual void OnMemory(const std::string &address, const std::string &text) = 0;
    virtual void OnDisplay(const std::string &address, const std::string &text, std::uint8_t cursor) = 0;
    virtual void OnKey(const std::string &address, std::uint8_t key, std::uint8_t source) = 0;
    virtual void OnError(const std::string &address, std::uint8_t kind, std::uint8_t code, const std::string &text) = 0;
    virtual void OnAcknowledge(const std::string &address, std::uint8_t kind) = 0;
};

// The commands, by their English names.  Errors 7 and 10 may reach OnError before the
// call returns.
class Library {
public:
    virtual ~Library() = default;
    virtual void ReadStatus(const char *address) = 0;
    virtual void SetFixedText(const char *address, std::uint8_t number, const char *text) = 0;
    virtual void SetAdvertisementText(const char *address, std::uint8_t number, const char *text, std::uint8_t seconds,
                                      std::uint8_t attribute) = 0;
    virtual void DisplayText(const char *address, const char *text, std::uint8_t sound) = 0;
    virtual void DisplayTextWithoutClearing(const char *address, const char *text, std::uint8_t start,
                                            std::uint8_t cursor, std::uint8_t sound) = 0;
    virtual void WriteToMemory(const char *address, std::uint8_t bank, const char *text) = 0;
    virtual void HandleScanner(const char *address, std::uint8_t setting) = 0;
    virtual void ScannerPowerSupply(const char *address, std::uint8_t setting) = 0;
    virtual void AdvertisementsOn(const char *address) = 0;
    virtual void BackLight(const char *address, std::uint8_t setting) = 0;
    virtual void Sound(const char *address, std::uint8_t sound) = 0;
    virtual void ReadTextFromMemory(const char *address, std::uint8_t bank) = 0;
    virtual void ReadDisplay(const char *address) = 0;
    virtual void ReadLastChar(const char *address) = 0;
    virtual void ReadLastBarcode(const char *address) = 0;
};

} // namespace velq
