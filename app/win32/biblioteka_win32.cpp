#include "biblioteka_win32.h"

#include <cstddef>

FunkcjeBiblioteki Biblioteka;

namespace {

// One function to bind: where its pointer goes and its two names (no English name:
// the English edition does not bind it).
struct Wiazanie {
    void **cel;
    const char *polska;
    const char *angielska;
};

template <typename T> void **Cel(T &wskaznik) { return reinterpret_cast<void **>(&wskaznik); }

} // namespace

bool ZwiazBiblioteke(bool angielska, std::string &brak)
{
    FunkcjeBiblioteki &b = Biblioteka;
    const Wiazanie wiazania[] = {
        {Cel(b.UruchomionoObslugeTerminali), "UruchomionoObslugeTerminali", "TerminalServiceStarted"},
        {Cel(b.ZatrzymanieObslugiTerminali), "ZatrzymanieObslugiTerminali", "TerminalServiceStop"},
        {Cel(b.OdczytajStatus), "OdczytajStatus", "ReadStatus"},
        {Cel(b.WpiszTekstStaly), "WpiszTekstStaly", "SetFixedText"},
        {Cel(b.WpiszTekstReklamowy), "WpiszTekstReklamowy", "SetAdvertisementText"},
        {Cel(b.WpiszTekstNaWyswietlacz), "WpiszTekstNaWyswietlacz", "DisplayText"},
        {Cel(b.WpiszTekstNaWyswietlaczBezKasowania), "WpiszTekstNaWyswietlaczBezKasowania",
         "DisplayTextWithoutClearing"},
        {Cel(b.OdczytajTekstZPamieci), "OdczytajTekstZPamieci", nullptr},
        {Cel(b.WpiszTekstDoPamieci), "WpiszTekstDoPamieci", nullptr},
        {Cel(b.ObslugaCzytnikaKodow), "ObslugaCzytnikaKodow", "HandleScanner"},
        {Cel(b.ZasilanieCzytnikaKodow), "ZasilanieCzytnikaKodow", "ScannerPowerSupply"},
        {Cel(b.WlaczTekstyReklamowe), "WlaczTekstyReklamowe", "AdvertisementsOn"},
        {Cel(b.PodswietlenieWyswietlenia), "PodswietlenieWyswietlenia", "BackLight"},
        {Cel(b.Dzwiek), "Dzwiek", nullptr},
        {Cel(b.OdczytajWyswietlacz), "OdczytajWyswietlacz", nullptr},
        {Cel(b.OdczytajOstatniKlawisz), "OdczytajOstatniKlawisz", "ReadLastChar"},
        {Cel(b.OdczytajOstatniBarkod), "OdczytajOstatniBarkod", "ReadLastBarcode"},
    };
    // The program's own folder is searched first: the DLL of the kit beside the program.
    const HMODULE modul = ::LoadLibraryW(L"VELQUARD.DLL");
    if (!modul) {
        brak = "VELQUARD.DLL";
        return false;
    }
    for (const Wiazanie &w : wiazania) {
        const char *nazwa = angielska ? w.angielska : w.polska;
        if (!nazwa)
            continue;
        const FARPROC funkcja = ::GetProcAddress(modul, nazwa);
        if (!funkcja) {
            brak = nazwa;
            Biblioteka = {};
            ::FreeLibrary(modul);
            return false;
        }
        *w.cel = reinterpret_cast<void *>(funkcja);
    }
    return true;
}
