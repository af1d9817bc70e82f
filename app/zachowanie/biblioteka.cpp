#include "biblioteka.h"

#include <cstddef>

namespace biblioteka {

Tabela Funkcje;

namespace {

template <typename Wskaznik> void Ustaw(Wskaznik &pole, void (*funkcja)())
{
    // The exported function has the field's type; GetProcAddress knows only its name.
    pole = reinterpret_cast<Wskaznik>(funkcja);
}

} // namespace

bool Wypelnij(Tabela &tabela, const Znajdz &znajdz, std::string *brakujaca, PetlaZdarzen petla)
{
    tabela = Tabela{};
    bool wszystkie = true;
    const auto jedna = [&](auto &pole, const char *polska, const char *angielska) {
        const char *nazwa = Angielska ? angielska : polska;
        if (!nazwa)
            return;
        void (*funkcja)() = znajdz(nazwa);
        if (!funkcja) {
            if (wszystkie && brakujaca)
                *brakujaca = nazwa;
            wszystkie = false;
            return;
        }
        Ustaw(pole, funkcja);
    };
    jedna(tabela.UruchomionoObslugeTerminali, "UruchomionoObslugeTerminali", "TerminalServiceStarted");
    jedna(tabela.ZatrzymanieObslugiTerminali, "ZatrzymanieObslugiTerminali", "TerminalServiceStop");
    if (petla == PetlaZdarzen::Z) {
        jedna(tabela.ObsluzZdarzenia, "ObsluzZdarzenia", "ProcessEvents");
        jedna(tabela.DeskryptorZdarzen, "DeskryptorZdarzen", "EventDescriptor");
    }
    jedna(tabela.OdczytajStatus, "OdczytajStatus", "ReadStatus");
    jedna(tabela.WpiszTekstStaly, "WpiszTekstStaly", "SetFixedText");
    jedna(tabela.WpiszTekstReklamowy, "WpiszTekstReklamowy", "SetAdvertisementText");
    jedna(tabela.WpiszTekstNaWyswietlacz, "WpiszTekstNaWyswietlacz", "DisplayText");
    jedna(tabela.WpiszTekstNaWyswietlaczBezKasowania, "WpiszTekstNaWyswietlaczBezKasowania",
          "DisplayTextWithoutClearing");
    jedna(tabela.ObslugaCzytnikaKodow, "ObslugaCzytnikaKodow", "HandleScanner");
    jedna(tabela.ZasilanieCzytnikaKodow, "ZasilanieCzytnikaKodow", "ScannerPowerSupply");
    jedna(tabela.WlaczTekstyReklamowe, "WlaczTekstyReklamowe", "AdvertisementsOn");
    jedna(tabela.PodswietlenieWyswietlenia, "PodswietlenieWyswietlenia", "BackLight");
    jedna(tabela.OdczytajOstatniKlawisz, "OdczytajOstatniKlawisz", "ReadLastChar");
    jedna(tabela.OdczytajOstatniBarkod, "OdczytajOstatniBarkod", "ReadLastBarcode");
    // The English edition's windows send neither sounds nor memory texts, nor read the display.
    jedna(tabela.Dzwiek, "Dzwiek", nullptr);
    jedna(tabela.OdczytajWyswietlacz, "OdczytajWyswietlacz", nullptr);
    jedna(tabela.OdczytajTekstZPamieci, "OdczytajTekstZPamieci", nullptr);
    jedna(tabela.WpiszTekstDoPamieci, "WpiszTekstDoPamieci", nullptr);
    return wszystkie;
}

bool Start(std::int32_t *kod, char *tekst, TOnBarcode onBarcode, TOnStatus onStatus, TOnMemory onMemory,
           TOnDisplay onDisplay, TOnKey onKey, TOnError onError)
{
    if (!Funkcje.UruchomionoObslugeTerminali)
        return false;
    return Funkcje.UruchomionoObslugeTerminali(kod, tekst, onBarcode, onStatus, onMemory, onDisplay, onKey, onError) !=
           0;
}

void Stop()
{
    if (Funkcje.ZatrzymanieObslugiTerminali)
        Funkcje.ZatrzymanieObslugiTerminali();
}

std::int32_t ObsluzZdarzenia(std::int32_t ms) { return Funkcje.ObsluzZdarzenia ? Funkcje.ObsluzZdarzenia(ms) : -1; }
std::int32_t DeskryptorZdarzen() { return Funkcje.DeskryptorZdarzen ? Funkcje.DeskryptorZdarzen() : -1; }

// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define VQ_WYWOLAJ(funkcja, ...)                                                                                       \
    do {                                                                                                               \
        if (Funkcje.funkcja)                                                                                           \
            Funkcje.funkcja(__VA_ARGS__);                                                                              \
    } while (0)
// NOLINTEND(cppcoreguidelines-macro-usage)

void OdczytajStatus(const char *a) { VQ_WYWOLAJ(OdczytajStatus, a); }
void WpiszTekstStaly(const char *a, std::uint8_t nr, const char *t) { VQ_WYWOLAJ(WpiszTekstStaly, a, nr, t); }
void WpiszTekstReklamowy(const char *a, std::uint8_t nr, const char *t, std::uint8_t czas, std::uint8_t atrybut)
{
    VQ_WYWOLAJ(WpiszTekstReklamowy, a, nr, t, czas, atrybut);
}
void WpiszTekstNaWyswietlacz(const char *a, const char *t, std::uint8_t dzwiek)
{
    VQ_WYWOLAJ(WpiszTekstNaWyswietlacz, a, t, dzwiek);
}
void WpiszTekstNaWyswietlaczBezKasowania(const char *a, const char *t, std::uint8_t start, std::uint8_t kursor,
                                         std::uint8_t dzwiek)
{
    VQ_WYWOLAJ(WpiszTekstNaWyswietlaczBezKasowania, a, t, start, kursor, dzwiek);
}
void ObslugaCzytnikaKodow(const char *a, std::uint8_t u) { VQ_WYWOLAJ(ObslugaCzytnikaKodow, a, u); }
void ZasilanieCzytnikaKodow(const char *a, std::uint8_t u) { VQ_WYWOLAJ(ZasilanieCzytnikaKodow, a, u); }
void WlaczTekstyReklamowe(const char *a) { VQ_WYWOLAJ(WlaczTekstyReklamowe, a); }
void PodswietlenieWyswietlenia(const char *a, std::uint8_t u) { VQ_WYWOLAJ(PodswietlenieWyswietlenia, a, u); }
void OdczytajOstatniKlawisz(const char *a) { VQ_WYWOLAJ(OdczytajOstatniKlawisz, a); }
void OdczytajOstatniBarkod(const char *a) { VQ_WYWOLAJ(OdczytajOstatniBarkod, a); }
void Dzwiek(const char *a, std::uint8_t d) { VQ_WYWOLAJ(Dzwiek, a, d); }
void OdczytajWyswietlacz(const char *a) { VQ_WYWOLAJ(OdczytajWyswietlacz, a); }
void OdczytajTekstZPamieci(const char *a, std::uint8_t bank) { VQ_WYWOLAJ(OdczytajTekstZPamieci, a, bank); }
void WpiszTekstDoPamieci(const char *a, std::uint8_t bank, const char *t)
{
    VQ_WYWOLAJ(WpiszTekstDoPamieci, a, bank, t);
}

#undef VQ_WYWOLAJ

} // namespace biblioteka
