// The terminal library as the windows call it: a table of its functions, filled by the
// program's face from the edition's names (the Polish edition binds only the Polish
// names, the English edition only the English ones).  The Qt program links the library
// and fills the table with the linked functions (app/biblioteka_laczona.cpp); the Win32
// program loads the DLL and fills it with GetProcAddress (Wypelnij).  A function that
// the edition does not bind stays null, and calling it does nothing.
#pragma once

#include "velquard.h"

#include <cstdint>
#include <functional>
#include <string>

namespace biblioteka {

#ifdef VELQTEST_ANGIELSKA
inline constexpr bool Angielska = true;
#else
inline constexpr bool Angielska = false;
#endif

// The functions, by their Polish names; the types carry the library's calling convention.
struct Tabela {
    decltype(&::UruchomionoObslugeTerminali) UruchomionoObslugeTerminali = nullptr;
    decltype(&::ZatrzymanieObslugiTerminali) ZatrzymanieObslugiTerminali = nullptr;
    decltype(&::ObsluzZdarzenia) ObsluzZdarzenia = nullptr;
    decltype(&::DeskryptorZdarzen) DeskryptorZdarzen = nullptr;
    decltype(&::OdczytajStatus) OdczytajStatus = nullptr;
    decltype(&::WpiszTekstStaly) WpiszTekstStaly = nullptr;
    decltype(&::WpiszTekstReklamowy) WpiszTekstReklamowy = nullptr;
    decltype(&::WpiszTekstNaWyswietlacz) WpiszTekstNaWyswietlacz = nullptr;
    decltype(&::WpiszTekstNaWyswietlaczBezKasowania) WpiszTekstNaWyswietlaczBezKasowania = nullptr;
    decltype(&::ObslugaCzytnikaKodow) ObslugaCzytnikaKodow = nullptr;
    decltype(&::ZasilanieCzytnikaKodow) ZasilanieCzytnikaKodow = nullptr;
    decltype(&::WlaczTekstyReklamowe) WlaczTekstyReklamowe = nullptr;
    decltype(&::PodswietlenieWyswietlenia) PodswietlenieWyswietlenia = nullptr;
    decltype(&::OdczytajOstatniKlawisz) OdczytajOstatniKlawisz = nullptr;
    decltype(&::OdczytajOstatniBarkod) OdczytajOstatniBarkod = nullptr;
    // The Polish edition's command panel only.
    decltype(&::Dzwiek) Dzwiek = nullptr;
    decltype(&::OdczytajWyswietlacz) OdczytajWyswietlacz = nullptr;
    decltype(&::OdczytajTekstZPamieci) OdczytajTekstZPamieci = nullptr;
    decltype(&::WpiszTekstDoPamieci) WpiszTekstDoPamieci = nullptr;
};

// The table the windows call, empty at start: the program's face fills it (or a test).
extern Tabela Funkcje;

// A function of the library by its exported name, null when it has none
// (GetProcAddress cast to void (*)()).
using Znajdz = std::function<void (*(const char *nazwa))()>;
// Whether the table takes the event-loop pair (ObsluzZdarzenia, DeskryptorZdarzen or
// ProcessEvents, EventDescriptor).  A program whose own message loop serves the library
// (Win32: the DLL's message-only window) leaves them out, and the main window then
// watches no descriptor.
enum class PetlaZdarzen { Z, Bez };
// Fills the table with this edition's names (19 Polish, 15 English; 17 and 13 without
// the event-loop pair), looking up no other name.  False, with the first missing name
// in `brakujaca`, when the library lacks one of them.
bool Wypelnij(Tabela &tabela, const Znajdz &znajdz, std::string *brakujaca = nullptr,
              PetlaZdarzen petla = PetlaZdarzen::Z);

// The calls of the windows; each does nothing when the table lacks its function.
bool Start(std::int32_t *kod, char *tekst, TOnBarcode onBarcode, TOnStatus onStatus, TOnMemory onMemory,
           TOnDisplay onDisplay, TOnKey onKey, TOnError onError);
void Stop();
std::int32_t ObsluzZdarzenia(std::int32_t ms);
std::int32_t DeskryptorZdarzen(); // -1 without the function
void OdczytajStatus(const char *a);
void WpiszTekstStaly(const char *a, std::uint8_t nr, const char *t);
void WpiszTekstReklamowy(const char *a, std::uint8_t nr, const char *t, std::uint8_t czas, std::uint8_t atrybut);
void WpiszTekstNaWyswietlacz(const char *a, const char *t, std::uint8_t dzwiek);
void WpiszTekstNaWyswietlaczBezKasowania(const char *a, const char *t, std::uint8_t start, std::uint8_t kursor,
                                         std::uint8_t dzwiek);
void ObslugaCzytnikaKodow(const char *a, std::uint8_t u);
void ZasilanieCzytnikaKodow(const char *a, std::uint8_t u);
void WlaczTekstyReklamowe(const char *a);
void PodswietlenieWyswietlenia(const char *a, std::uint8_t u);
void OdczytajOstatniKlawisz(const char *a);
void OdczytajOstatniBarkod(const char *a);
void Dzwiek(const char *a, std::uint8_t d);
void OdczytajWyswietlacz(const char *a);
void OdczytajTekstZPamieci(const char *a, std::uint8_t bank);
void WpiszTekstDoPamieci(const char *a, std::uint8_t bank, const char *t);

} // namespace biblioteka
