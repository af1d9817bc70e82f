// The fixed texts window TOknoTextowStalych without its toolkit: the terminal's four
// fixed texts (TextStaly1..4) sent in two ticked pairs (Zapisz1, Zapisz2) to eIP, reset
// to the defaults, saved to and loaded from *.sta files.
#pragma once

#include "text_requests.h"
#include "widok.h"

#include <array>

namespace zachowanie {

class TOknoTextowStalych {
public:
    static constexpr int IleTekstow = kFixedTextCount;
    // The controls' names, text 0..3.
    static constexpr const char *NazwyTekstow[IleTekstow] = {"TextStaly1", "TextStaly2", "TextStaly3", "TextStaly4"};
    // The texts at start (code page 1250), by edition; and those that "Domyślne" sets.
    static const std::array<std::string, IleTekstow> &TekstyPoczatkowe();
    static const std::array<std::string, IleTekstow> &TekstyDomyslne();
    // The dialogs of Button3 (open) and Button2 (save).
    static const DialogPliku odStale;
    static const DialogPliku zdStale;

    TOknoTextowStalych(Widok &widok, Memo &ekranMemo);

    void Button1Click(); // "Zapisz teksty do terminala": send, then hide
    void Button2Click(); // "Zapisz do pliku"
    void Button3Click(); // "Odczytaj z pliku"
    void Button4Click(); // "Domyślne"

    // The records and flags of the last sending.
    std::array<TypTekstNaWyswietlacz, IleTekstow> Teksty{};
    std::array<bool, IleTekstow> DoZapisu{};

private:
    void Wczytaj(const Profil &profil);
    void Zapisz(Profil &profil) const;

    Widok &widok;
    Memo &ekranMemo;
};

} // namespace zachowanie
