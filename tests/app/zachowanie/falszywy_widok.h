// A face without a toolkit for the behaviour's tests: controls as named values, the memo
// as a list of lines, boxes and dialogs answered and recorded, pauses recorded (with a
// hook that runs inside them, as a callback would); and a recorder in place of the
// terminal library's table.
#pragma once

#include "biblioteka.h"
#include "okno_glowne.h"
#include "widok.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// One library call: its Polish name and its arguments, texts as bytes, numbers in decimal.
struct Wywolanie {
    std::string nazwa;
    std::vector<std::string> argumenty;
    bool operator==(const Wywolanie &) const = default;
};

inline std::vector<Wywolanie> &Wywolania()
{
    static std::vector<Wywolanie> wywolania;
    return wywolania;
}

class FalszywaBiblioteka {
public:
    // What the start answers: success, or this code and text.
    static inline std::int32_t kodStartu = 0;
    static inline std::string tekstStartu;
    static inline TOnKey onKey = nullptr;

    // The table of recording functions (every one, both editions' fields).
    static biblioteka::Tabela Tabela()
    {
        biblioteka::Tabela t;
        t.UruchomionoObslugeTerminali = Start;
        t.ZatrzymanieObslugiTerminali = [] { Zapisz("ZatrzymanieObslugiTerminali", {}); };
        t.ObsluzZdarzenia = [](std::int32_t) -> std::int32_t { return 0; };
        t.DeskryptorZdarzen = []() -> std::int32_t { return 42; };
        t.OdczytajStatus = [](const char *a) { Zapisz("OdczytajStatus", {a}); };
        t.WpiszTekstStaly = [](const char *a, std::uint8_t n, const char *x) {
            Zapisz("WpiszTekstStaly", {a, std::to_string(n), x});
        };
        t.WpiszTekstReklamowy = [](const char *a, std::uint8_t n, const char *x, std::uint8_t c, std::uint8_t at) {
            Zapisz("WpiszTekstReklamowy", {a, std::to_string(n), x, std::to_string(c), std::to_string(at)});
        };
        t.WpiszTekstNaWyswietlacz = [](const char *a, const char *x, std::uint8_t d) {
            Zapisz("WpiszTekstNaWyswietlacz", {a, x, std::to_string(d)});
        };
        t.WpiszTekstNaWyswietlaczBezKasowania = [](const char *a, const char *x, std::uint8_t s, std::uint8_t k,
                                                   std::uint8_t d) {
            Zapisz("WpiszTekstNaWyswietlaczBezKasowania",
                   {a, x, std::to_string(s), std::to_string(k), std::to_string(d)});
        };
        t.ObslugaCzytnikaKodow = [](const char *a, std::uint8_t u) {
            Zapisz("ObslugaCzytnikaKodow", {a, std::to_string(u)});
        };
        t.ZasilanieCzytnikaKodow = [](const char *a, std::uint8_t u) {
            Zapisz("ZasilanieCzytnikaKodow", {a, std::to_string(u)});
        };
        t.WlaczTekstyReklamowe = [](const char *a) { Zapisz("WlaczTekstyReklamowe", {a}); };
        t.PodswietlenieWyswietlenia = [](const char *a, std::uint8_t u) {
            Zapisz("PodswietlenieWyswietlenia", {a, std::to_string(u)});
        };
        t.OdczytajOstatniKlawisz = [](const char *a) { Zapisz("OdczytajOstatniKlawisz", {a}); };
        t.OdczytajOstatniBarkod = [](const char *a) { Zapisz("OdczytajOstatniBarkod", {a}); };
        t.Dzwiek = [](const char *a, std::uint8_t d) { Zapisz("Dzwiek", {a, std::to_string(d)}); };
        t.OdczytajWyswietlacz = [](const char *a) { Zapisz("OdczytajWyswietlacz", {a}); };
        t.OdczytajTekstZPamieci = [](const char *a, std::uint8_t b) {
            Zapisz("OdczytajTekstZPamieci", {a, std::to_string(b)});
        };
        t.WpiszTekstDoPamieci = [](const char *a, std::uint8_t b, const char *x) {
            Zapisz("WpiszTekstDoPamieci", {a, std::to_string(b), x});
        };
        if (biblioteka::Angielska) // as Wypelnij leaves them
            t.Dzwiek = nullptr, t.OdczytajWyswietlacz = nullptr, t.OdczytajTekstZPamieci = nullptr,
            t.WpiszTekstDoPamieci = nullptr;
        return t;
    }

    static void Zapisz(const char *nazwa, std::vector<std::string> argumenty)
    {
        Wywolania().push_back({nazwa, std::move(argumenty)});
    }

private:
    static std::uint8_t VELQUARD_CALL Start(std::int32_t *kod, char *tekst, TOnBarcode, TOnStatus, TOnMemory,
                                            TOnDisplay, TOnKey key, TOnError)
    {
        Zapisz("UruchomionoObslugeTerminali", {});
        onKey = key;
        *kod = kodStartu;
        std::copy(tekstStartu.begin(), tekstStartu.end(), tekst);
        tekst[tekstStartu.size()] = '\0';
        return kodStartu == 0 ? 1 : 0;
    }
};

class FalszywyMemo : public zachowanie::Memo {
public:
    std::vector<std::string> linie;
    void Wyczysc() override { linie.clear(); }
    void DodajLinie(std::string_view linia) override { linie.emplace_back(linia); }
    std::vector<std::string> Linie() const override { return linie; }
};

class FalszywyWidok : public virtual zachowanie::Widok {
public:
    struct Pole {
        int wartosc = 0, minimum = 0, maksimum = 99;
        std::string wpis; // typed and not yet taken; empty: none
    };
    std::map<std::string, std::string, std::less<>> teksty;
    std::map<std::string, bool, std::less<>> zaznaczone;
    std::map<std::string, Pole, std::less<>> pola;
    std::map<std::string, int, std::less<>> grupy;
    std::map<std::string, bool, std::less<>> dostepne;
    bool widoczne = false;

    std::vector<std::string> komunikaty, bledy;
    std::vector<std::pair<std::string, std::string>> pytania;
    bool odpowiedz = true;
    std::vector<zachowanie::DialogPliku> dialogi;
    std::optional<std::filesystem::path> wybranyPlik;
    std::vector<int> pauzy;
    std::function<void()> wPauzie; // runs once, inside the next pause

    template <typename Mapa> static auto &Wpis(Mapa &mapa, std::string_view nazwa)
    {
        const auto it = mapa.find(nazwa);
        if (it == mapa.end())
            throw std::logic_error("no control " + std::string(nazwa));
        return it->second;
    }

    std::string Tekst(std::string_view k) const override { return Wpis(const_cast<FalszywyWidok *>(this)->teksty, k); }
    void UstawTekst(std::string_view k, std::string_view t) override { Wpis(teksty, k) = std::string(t); }
    bool Zaznaczone(std::string_view k) const override
    {
        return Wpis(const_cast<FalszywyWidok *>(this)->zaznaczone, k);
    }
    void UstawZaznaczone(std::string_view k, bool z) override { Wpis(zaznaczone, k) = z; }
    int Wartosc(std::string_view k) override
    {
        Pole &pole = Wpis(pola, k);
        if (!pole.wpis.empty()) {
            pole.wartosc = zachowanie::WartoscPola(pole.wpis, pole.minimum, pole.maksimum);
            pole.wpis.clear();
        }
        return pole.wartosc;
    }
    void UstawWartosc(std::string_view k, int w) override
    {
        Pole &pole = Wpis(pola, k);
        pole.wartosc = std::clamp(w, pole.minimum, pole.maksimum);
    }
    int ItemIndex(std::string_view g) const override { return Wpis(const_cast<FalszywyWidok *>(this)->grupy, g); }
    void UstawItemIndex(std::string_view g, int i) override { Wpis(grupy, g) = i; }
    void UstawDostepne(std::string_view k, bool d) override { dostepne[std::string(k)] = d; }
    void Pokaz() override { widoczne = true; }
    void Ukryj() override { widoczne = false; }
    bool Widoczne() const override { return widoczne; }
    void Komunikat(std::string_view t) override { komunikaty.emplace_back(t); }
    bool Pytanie(std::string_view tytul, std::string_view t) override
    {
        pytania.emplace_back(tytul, t);
        return odpowiedz;
    }
    void BladPliku(std::string_view t) override { bledy.emplace_back(t); }
    std::optional<std::filesystem::path> WybierzPlik(const zachowanie::DialogPliku &d) override
    {
        dialogi.push_back(d);
        return wybranyPlik;
    }
    void CzekajRundy(int rundy) override
    {
        pauzy.push_back(rundy);
        if (wPauzie)
            std::exchange(wPauzie, nullptr)();
    }
};

class FalszywyWidokGlowny final : public FalszywyWidok, public zachowanie::WidokOknaGlownego {
public:
    FalszywyWidokGlowny()
    {
        teksty = {{"LiniaAdresuSprawdzarki", ""}, {"TWysw", ""}, {"mZapisDoPamieci", ""}};
        pola = {{"seDzwiek", {0, 0, 127, {}}},
                {"seStart", {1, 0, 40, {}}},
                {"seKursor", {0, 0, 40, {}}},
                {"seBank", {0, 0, 99, {}}}};
    }
    FalszywyMemo memo;
    int obserwowany = -2;           // the watched descriptor, -2 none
    std::vector<std::string> ikona; // tool tips of the icons put in
    bool ikonaJest = false, menuZasobnika = false, zakonczono = false;
    std::vector<zachowanie::Okno> otwarte;

    zachowanie::Memo &EkranMemo() override { return memo; }
    void ObserwujZdarzenia(int d) override { obserwowany = d; }
    void PrzestanObserwowac() override { obserwowany = -2; }
    void PokazIkone(std::string_view p) override
    {
        ikona.emplace_back(p);
        ikonaJest = true;
    }
    void UsunIkone() override { ikonaJest = false; }
    void PokazMenuZasobnika() override { menuZasobnika = true; }
    void PokazOkno(zachowanie::Okno o) override { otwarte.push_back(o); }
    void Zakoncz() override { zakonczono = true; }
};

// A fresh recorder in the library's place.
inline void NowaBiblioteka()
{
    Wywolania().clear();
    FalszywaBiblioteka::kodStartu = 0;
    FalszywaBiblioteka::tekstStartu.clear();
    biblioteka::Funkcje = FalszywaBiblioteka::Tabela();
}

inline Wywolanie W(const char *nazwa, std::vector<std::string> argumenty) { return {nazwa, std::move(argumenty)}; }
