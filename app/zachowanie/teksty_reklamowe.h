// The advertisement texts window TOknoTextowReklamowych without its toolkit: ten texts
// of two display lines (LiniaTextuN1, LiniaTextuN2) with their send ticks
// (ZaznaczZapiszN) and times (IleSekundN), sent with an optional attribute (CzyEfekty,
// WyborKierunku, WyborKasuj) to eIP, deleted in the terminal, switched on, saved to and
// loaded from *.rek files.
#pragma once

#include "text_requests.h"
#include "widok.h"

#include <array>
#include <string>

namespace zachowanie {

class TOknoTextowReklamowych {
public:
    static constexpr int IleTekstow = kAdvertisementTextCount;
    // The controls' names of text N = 1..10 at index N-1.
    static std::string NazwaLinii1(int indeks);      // "LiniaTextuN1"
    static std::string NazwaLinii2(int indeks);      // "LiniaTextuN2"
    static std::string NazwaZaznaczenia(int indeks); // "ZaznaczZapiszN"
    static std::string NazwaCzasu(int indeks);       // "IleSekundN"
    static const DialogPliku odReklamowe;
    static const DialogPliku zdReklamowe;

    TOknoTextowReklamowych(Widok &widok, Memo &ekranMemo);

    // CzyEfekty clicked: the two groups enabled with it; switched off, both lose their selection.
    void WlaczAtrybuty();
    // The attribute code of the two radio groups (0 when either has no selection).
    int KodAtrybutu() const;
    void ZapiszTexty();  // KlawiszZapisz: send the ticked texts, then hide
    void bOdczytClick(); // "Odczyt z pliku"
    void bZapisClick();  // "Zapis do pliku"
    void Button1Click(); // "Kasuj teksty reklamowe": ask, delete all, then hide
    void Button2Click(); // "Włącz teksty reklamowe"

    // The records and flags of the last writing.
    std::array<TypTekstNaWyswietlacz, IleTekstow> Teksty{};
    std::array<bool, IleTekstow> DoZapisu{};

private:
    std::string Adres() const;
    void Wczytaj(const Profil &profil);
    void Zapisz(Profil &profil) const;

    Widok &widok;
    Memo &ekranMemo;
};

} // namespace zachowanie
