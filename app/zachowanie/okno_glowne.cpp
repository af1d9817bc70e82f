#include "okno_glowne.h"

#include "biblioteka.h"
#include "teksty_okien.h"
#include "test_klawiatury.h"

#include <vector>

namespace zachowanie {

TOknoGlowne *OknoGlowne = nullptr;

TOknoGlowne::TOknoGlowne(WidokOknaGlownego &widok_) : widok(widok_)
{
    OknoGlowne = this;
    UstawTestKlawiaturyNaStart(); // program-wide state of the keypad test
}

TOknoGlowne::~TOknoGlowne()
{
    if (OknoGlowne == this)
        OknoGlowne = nullptr;
}

bool TOknoGlowne::PokazNaStarcie(bool jestZasobnik) { return biblioteka::Angielska || !jestZasobnik; }

void TOknoGlowne::FormCreate()
{
    if (biblioteka::Angielska)
        return;
    widok.PokazIkone(Cp("Obsługa VELQUARD NET KORVALD"));
}

void TOknoGlowne::FormActivate()
{
    if (startWykonany)
        return;
    startWykonany = true;
    SprawdzarkiStart();
    if (biblioteka::Angielska) {
        EkranMemo().DodajLinie("To start test press any key ");
        EkranMemo().DodajLinie("on terminal's keypad....");
    }
}

void TOknoGlowne::SprawdzarkiStart()
{
    EkranMemo().Wyczysc();
    std::vector<char> bufor(255, '\0');
    std::int32_t kod = 0;
    if (biblioteka::Start(&kod, bufor.data(), ::OnBarcode, ::OnStatus, ::OnMemory, ::OnDisplay, ::OnKey, ::OnError)) {
        // Datagrams and ticks reach the program through the library's descriptor (or the
        // face's timer), so the callbacks run on this thread from the message loop,
        // nested loops included.
        widok.ObserwujZdarzenia(biblioteka::DeskryptorZdarzen());
        obserwowane = true;
        EkranMemo().DodajLinie(biblioteka::Angielska ? "" : "Czekam na kod kreskowy...");
    } else {
        EkranMemo().DodajLinie(Cp("Uruchamianie obsługi terminali:"));
        EkranMemo().DodajLinie(Cp("Błąd nr : ") + std::to_string(kod) + " (" + TekstZBufora(bufor.data()) + ")");
    }
}

void TOknoGlowne::ZdarzeniaBiblioteki()
{
    if (biblioteka::ObsluzZdarzenia(0) < 0 && obserwowane) {
        obserwowane = false;
        widok.PrzestanObserwowac();
    }
}

void TOknoGlowne::SprawdzarkiStop()
{
    // The descriptor belongs to the service: stop watching it before it is closed.
    obserwowane = false;
    widok.PrzestanObserwowac();
    biblioteka::Stop();
    EkranMemo().Wyczysc();
    EkranMemo().DodajLinie(Cp("Zatrzymano obsługę terminali..."));
}

void TOknoGlowne::KoniecProgramu()
{
    if (zakonczono)
        return;
    zakonczono = true;
    SprawdzarkiStop();
    widok.UsunIkone();
}

void TOknoGlowne::TrayMessage(PowodIkony powod)
{
    switch (powod) {
    case PowodIkony::LewyPrzycisk: // toggle the window
        try {
            if (widok.Widoczne())
                widok.Ukryj();
            else
                widok.Pokaz();
        } catch (...) {
            // dropped without a message
        }
        break;
    case PowodIkony::PrawyPrzycisk:
        widok.PokazMenuZasobnika();
        break;
    case PowodIkony::Inny:
        break;
    }
}

void TOknoGlowne::Tekstyreklamowe1Click() { widok.PokazOkno(Okno::TekstyReklamowe); }
void TOknoGlowne::Tekstystae1Click() { widok.PokazOkno(Okno::TekstyStale); }
void TOknoGlowne::Inneustawienia1Click() { widok.PokazOkno(Okno::Ustawienia); }
void TOknoGlowne::Oprogramie1Click() { widok.PokazOkno(Okno::AboutBox); }
void TOknoGlowne::mOtworzClick() { widok.Pokaz(); }
void TOknoGlowne::Ukryj1Click() { widok.Ukryj(); }
void TOknoGlowne::mZakonczClick() { widok.Zakoncz(); }

std::string TOknoGlowne::AdresSprawdzarki() const { return widok.Tekst("LiniaAdresuSprawdzarki"); }

void TOknoGlowne::UstawAdresSprawdzarki(const std::string &adresCp1250)
{
    widok.UstawTekst("LiniaAdresuSprawdzarki", adresCp1250);
}

} // namespace zachowanie

// The library's callbacks: no exception may cross into the library.
void VELQUARD_CALL OnBarcode(const char *adres, const char *kod, std::uint8_t zrodlo)
{
    try {
        if (zachowanie::OknoGlowne)
            zachowanie::OknoGlowne->OnBarcode(adres, kod, zrodlo);
    } catch (...) {
    }
}

void VELQUARD_CALL OnStatus(const char *adres, std::uint8_t status, std::uint8_t flagi, const char *firmware)
{
    try {
        if (zachowanie::OknoGlowne)
            zachowanie::OknoGlowne->OnStatus(adres, status, flagi, firmware);
    } catch (...) {
    }
}

void VELQUARD_CALL OnMemory(const char *adres, const char *tekst)
{
    try {
        if (zachowanie::OknoGlowne)
            zachowanie::OknoGlowne->OnMemory(adres, tekst);
    } catch (...) {
    }
}

void VELQUARD_CALL OnDisplay(const char *adres, const char *tekst, std::uint8_t kursor)
{
    try {
        if (zachowanie::OknoGlowne)
            zachowanie::OknoGlowne->OnDisplay(adres, tekst, kursor);
    } catch (...) {
    }
}

void VELQUARD_CALL OnKey(const char *adres, std::uint8_t klawisz, std::uint8_t zrodlo)
{
    try {
        if (zachowanie::OknoGlowne)
            zachowanie::OknoGlowne->OnKey(adres, klawisz, zrodlo);
    } catch (...) {
    }
}

void VELQUARD_CALL OnError(const char *adres, std::uint8_t rodzaj, std::uint8_t kod, const char *tekst)
{
    try {
        if (zachowanie::OknoGlowne)
            zachowanie::OknoGlowne->OnError(adres, rodzaj, kod, tekst);
    } catch (...) {
    }
}
