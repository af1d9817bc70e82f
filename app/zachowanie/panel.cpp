// The command panel: one button per library command, each sent at once to the address
// that stands in the address field.  The English edition binds neither the sound, the
// display read nor the memory commands: those buttons are never shown there, and the
// table holds no function for them.
#include "okno_glowne.h"

#include "biblioteka.h"
#include "code_page.h"

namespace zachowanie {

namespace {

std::uint8_t Bajt(int wartosc) { return static_cast<std::uint8_t>(wartosc); }

} // namespace

void TOknoGlowne::DajStatus()
{
    EkranMemo().Wyczysc();
    EkranMemo().DodajLinie("Czekam na status z terminala nr " + widok.Tekst("LiniaAdresuSprawdzarki") + "...");
    biblioteka::OdczytajStatus(AdresSprawdzarki().c_str());
}

void TOknoGlowne::Button1Click() { biblioteka::OdczytajWyswietlacz(AdresSprawdzarki().c_str()); }

void TOknoGlowne::Button2Click() { biblioteka::OdczytajOstatniBarkod(AdresSprawdzarki().c_str()); }

void TOknoGlowne::Button3Click() { biblioteka::OdczytajOstatniKlawisz(AdresSprawdzarki().c_str()); }

void TOknoGlowne::bDzwiekClick()
{
    const std::uint8_t dzwiek = Bajt(widok.Wartosc("seDzwiek"));
    biblioteka::Dzwiek(AdresSprawdzarki().c_str(), dzwiek);
}

void TOknoGlowne::Button4Click()
{
    const std::string tekst = TekstNa852(widok.Tekst("TWysw"));
    const std::uint8_t dzwiek = Bajt(widok.Wartosc("seDzwiek"));
    biblioteka::WpiszTekstNaWyswietlacz(AdresSprawdzarki().c_str(), tekst.c_str(), dzwiek);
}

void TOknoGlowne::TWyswZapisClick()
{
    const std::string tekst = TekstNa852(widok.Tekst("TWysw"));
    const std::uint8_t start = Bajt(widok.Wartosc("seStart"));
    const std::uint8_t kursor = Bajt(widok.Wartosc("seKursor"));
    const std::uint8_t dzwiek = Bajt(widok.Wartosc("seDzwiek"));
    biblioteka::WpiszTekstNaWyswietlaczBezKasowania(AdresSprawdzarki().c_str(), tekst.c_str(), start, kursor, dzwiek);
}

void TOknoGlowne::bOdczytajPamiecClick()
{
    const std::uint8_t bank = Bajt(widok.Wartosc("seBank"));
    biblioteka::OdczytajTekstZPamieci(AdresSprawdzarki().c_str(), bank);
}

void TOknoGlowne::bPamiecClick()
{
    // At most 128 characters as typed, filled with spaces to 128; code page 1250, not 852.
    std::string tekst = widok.Tekst("mZapisDoPamieci");
    tekst.resize(128, ' ');
    const std::uint8_t bank = Bajt(widok.Wartosc("seBank"));
    biblioteka::WpiszTekstDoPamieci(AdresSprawdzarki().c_str(), bank, tekst.c_str());
}

} // namespace zachowanie
