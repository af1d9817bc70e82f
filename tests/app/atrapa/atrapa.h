// Test-only view of the recording stand-in of the terminal library: every exported
// function called by the program is recorded here instead of going to a terminal.
#pragma once

#include "velquard.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace atrapa {

// One call: the exported name and its arguments, texts as their bytes, numbers in decimal.
struct Wywolanie {
    std::string nazwa;
    std::vector<std::string> argumenty;
    bool operator==(const Wywolanie &) const = default;
};

// The calls since the last Wyczysc(), oldest first; the event-loop calls
// (ObsluzZdarzenia, DeskryptorZdarzen and their English twins) are kept apart, by name.
std::vector<Wywolanie> Wywolania();
std::vector<std::string> WywolaniaPetli();
void Wyczysc();

// The callbacks handed over by the last start call (also a failed one).
struct Zwrotne {
    TOnBarcode onBarcode = nullptr;
    TOnStatus onStatus = nullptr;
    TOnMemory onMemory = nullptr;
    TOnDisplay onDisplay = nullptr;
    TOnKey onKey = nullptr;
    TOnError onError = nullptr;
};
Zwrotne Callbacki();

bool Dziala();
// Makes every following start fail with this code and text (code 0: starts succeed again).
void UstawBladStartu(std::int32_t kod, std::string tekst);

// Queues an event that runs inside the next ObsluzZdarzenia/ProcessEvents call and makes
// the event descriptor readable, as a datagram of the real library would.
void Zaplanuj(std::function<void()> zdarzenie);
// Called after each recorded command (not start/stop/event calls), inside the command,
// like the library's immediate error reports.
void PoKomendzie(std::function<void(const Wywolanie &)> reakcja);

// Back to the state at load: stopped, no calls, no plans, starts succeed.
void Resetuj();

} // namespace atrapa
