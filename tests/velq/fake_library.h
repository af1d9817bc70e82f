// A stand-in for the terminal library: records every command and answers as told.
// Addresses in `invalid` get error 7 and those in `busy` error 10 inside the call, as
// the library does.
#pragma once

#include "library.h"

#include <set>
#include <string>
#include <vector>

// Takes the place of velq::Library in tests of code that sends commands. Each override passes its
// arguments to Record, which appends a Call and then, for an address in one of the two sets,
// answers through events before the command returns. A test that fills a set must point events at
// a listener first; with both sets empty it may stay null. Afterwards the test reads calls, or
// CallsTo for one address.
struct FakeLibrary : velq::Library {
    struct Call {
        std::string address;
        std::string command;
        std::string text;
        // -1 marks an argument that the command does not have or that is not kept. Depending on
        // the command, number holds a text number, a bank, a switch value, a sound or a start
        // position.
        int number = -1;
        int seconds = -1;
        int attribute = -1;
    };
    std::vector<Call> calls;
    std::set<std::string> invalid;
    std::set<std::string> busy;
    velq::LibraryEvents *events = nullptr;

    // The slot is used for error 10 alone; the default 7 serves the scanner, advertisement switch,
    // backlight and sound commands.
    void Record(const char *address, std::string command, std::string text = {}, int number = -1, int seconds = -1,
                int attribute = -1, int slot = 7)
    {
        // Stored before the answer, so a listener that looks at calls from inside OnError already
        // finds this one. An address in both sets gets error 7 and no error 10.
        calls.push_back({address, std::move(command), std::move(text), number, seconds, attribute});
        if (invalid.count(address))
            events->OnError(address, 1, 7, "improper or undefined IP address");
        else if (busy.count(address))
            events->OnError(address, static_cast<std::uint8_t>(slot), 10, "sequence is just served");
    }

    void ReadStatus(const char *a) override { Record(a, "ReadStatus", {}, -1, -1, -1, 1); }
    void SetFixedText(const char *a, std::uint8_t n, const char *t) override
    {
        Record(a, "SetFixedText", t, n, -1, -1, 3);
    }
    void SetAdvertisementText(const char *a, std::uint8_t n, const char *t, std::uint8_t s, std::uint8_t attr) override
    {
        Record(a, "SetAdvertisementText", t, n, s, attr, 2);
    }
    void DisplayText(const char *a, const char *t, std::uint8_t s) override
    {
        Record(a, "DisplayText", t, s, -1, -1, 2);
    }
    void DisplayTextWithoutClearing(const char *a, const char *t, std::uint8_t start, std::uint8_t,
                                    std::uint8_t) override
    {
        // The last two arguments are left unnamed and not recorded, so a test cannot check them
        // here.
        Record(a, "DisplayTextWithoutClearing", t, start, -1, -1, 2);
    }
    void WriteToMemory(const char *a, std::uint8_t b, const char *t) override
    {
        Record(a, "WriteToMemory", t, b, -1, -1, 5);
    }
    void HandleScanner(const char *a, std::uint8_t s) override { Record(a, "HandleScanner", {}, s); }
    void ScannerPowerSupply(const char *a, std::uint8_t s) override { Record(a, "ScannerPowerSupply", {}, s); }
    void AdvertisementsOn(const char *a) override { Record(a, "AdvertisementsOn"); }
    void BackLight(const char *a, std::uint8_t s) override { Record(a, "BackLight", {}, s); }
    void Sound(const char *a, std::uint8_t s) override { Record(a, "Sound", {}, s); }
    void ReadTextFromMemory(const char *a, std::uint8_t b) override
    {
        Record(a, "ReadTextFromMemory", {}, b, -1, -1, 5);
    }
    void ReadDisplay(const char *a) override { Record(a, "ReadDisplay", {}, -1, -1, -1, 11); }
    void ReadLastChar(const char *a) override { Record(a, "ReadLastChar", {}, -1, -1, -1, 10); }
    void ReadLastBarcode(const char *a) override { Record(a, "ReadLastBarcode", {}, -1, -1, -1, 9); }

    // Gives the names in the order of the calls, refused ones included.
    std::vector<std::string> CallsTo(const std::string &address) const
    {
        std::vector<std::string> out;
        for (const Call &c : calls)
            if (c.address == address)
                out.push_back(c.command);
        return out;
    }
};
