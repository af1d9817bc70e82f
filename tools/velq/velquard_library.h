// The real terminal library behind velq's Library interface: starts the service with
// the English names (English error texts), routes the C callbacks to one LibraryEvents.
#pragma once

#include "library.h"

#include <string>

namespace velq {

class VelquardLibrary : public Library {
public:
    VelquardLibrary() = default;
    ~VelquardLibrary() override;
    VelquardLibrary(const VelquardLibrary &) = delete;
    VelquardLibrary &operator=(const VelquardLibrary &) = delete;

    // Starts the terminal service with the callbacks going to `events`; the error code
    // (0 when it runs; 11 when port 1001 cannot be opened) and its text.
    int Start(LibraryEvents &events, std::string &errorText);
    void Stop();
    int EventDescriptor() const;
    int ProcessEvents(int timeoutMs);

    void ReadStatus(const char *address) override;
    void SetFixedText(const char *address, std::uint8_t number, const char *text) override;
    void SetAdvertisementText(const char *address, std::uint8_t number, const char *text, std::uint8_t seconds,
                              std::uint8_t attribute) override;
    void DisplayText(const char *address, const char *text, std::uint8_t sound) override;
    void DisplayTextWithoutClearing(const char *address, const char *text, std::uint8_t start, std::uint8_t cursor,
                                    std::uint8_t sound) override;
    void WriteToMemory(const char *address, std::uint8_t bank, const char *text) override;
    void HandleScanner(const char *address, std::uint8_t setting) override;
    void ScannerPowerSupply(const char *address, std::uint8_t setting) override;
    void AdvertisementsOn(const char *address) override;
    void BackLight(const char *address, std::uint8_t setting) override;
    void Sound(const char *address, std::uint8_t sound) override;
    void ReadTextFromMemory(const char *address, std::uint8_t bank) override;
    void ReadDisplay(const char *address) override;
    void ReadLastChar(const char *address) override;
    void ReadLastBarcode(const char *address) override;

private:
    bool running_ = false;
};

} // namespace velq
