// The keypad test of the English edition: a three-item menu on the terminal's display,
// moved through with the terminal's keys, running a key test, a barcode test or the
// status display.  Driven by the English edition's OnKey, OnBarcode and OnStatus; every
// command goes to the main window's address field.  Program-wide state, as the
// callbacks are.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The legend of the terminal's keys beside the English edition's memo, line by line
// (the headers are lines 1 and 4).
inline constexpr std::array<const char *, 8> LegendaKlawiszy = {"Terminal's keys",
                                                                "1  2  3  4  5  a  b  c",
                                                                "6  7  8  9  0  d  e  f",
                                                                "Meaning of keys during test",
                                                                "c = ESC",
                                                                "a = UP",
                                                                "d = DOWN ",
                                                                "f = ENTER"};

// The menu screens (code page 852), numbered 1..3 as PozycjaMenu.
extern std::array<std::string, 3> EkranyMenu;
extern std::uint8_t PozycjaMenu;
extern bool TrybTestuKlawiszy;
extern bool TrybTestuKodow;

// The state of program start (set when the main window is created): menu screen 1
// selected, no test running.
void UstawTestKlawiaturyNaStart();

// The wait of n rounds between the status lines: null (the default) is the main
// window's pause (Widok::CzekajRundy); tests put a recorder in its place.
extern void (*CzekanieTestu)(int rundy);

// The keypad test's part of the callbacks, after their memo and address-field work.
// They do nothing in the Polish edition.
void TestKlawiszy(std::uint8_t klawisz, std::uint8_t zrodlo);
void TestKodow(const std::string &kodDopelniony, std::uint8_t zrodlo);
void TestStatusu(const std::string &adres, std::uint8_t flagi, const std::string &firmware);
