// The callbacks' work: every terminal event is shown in the screen memo, with the
// reporting terminal's address in the address field.  Texts from the library are code
// page 1250 bytes (the display reply 852): they are copied at once.
#include "okno_glowne.h"

#include "biblioteka.h"
#include "code_page.h"
#include "display_text.h"
#include "teksty_okien.h"
#include "test_klawiatury.h"

namespace zachowanie {

namespace {

constexpr bool Angielska = biblioteka::Angielska;

// The closing line: the Polish edition waits for the next barcode, the English adds an empty line.
const char *LiniaCzekania() { return Angielska ? "" : "Czekam na kod kreskowy..."; }
const char *WlWyl(bool wlaczone) { return wlaczone ? "ON" : "OFF"; }

} // namespace

void TOknoGlowne::OnBarcode(const char *adres, const char *kod, std::uint8_t zrodlo)
{
    const std::string adresTerminala = TekstZBufora(adres);
    std::string kodKreskowy = TekstZBufora(kod);
    if (Angielska)
        kodKreskowy = DopelnienieNapisu(kodKreskowy, 20);
    UstawAdresSprawdzarki(adresTerminala);
    Memo &memo = EkranMemo();
    memo.Wyczysc();
    memo.DodajLinie("Kod kreskowy: " + kodKreskowy);
    if (Angielska) {
        TestKodow(kodKreskowy, zrodlo);
        return;
    }
    if (zrodlo == 0)
        memo.DodajLinie("(z terminala)");
    else if (zrodlo == 1)
        memo.DodajLinie("(ostatnio odczytany)");
    memo.DodajLinie("");
    memo.DodajLinie(LiniaCzekania());
}

void TOknoGlowne::OnStatus(const char *adres, std::uint8_t, std::uint8_t flagi, const char *firmware)
{
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string wersja = TekstZBufora(firmware);
    if (Angielska) {
        TestStatusu(adresTerminala, flagi, wersja);
        return;
    }
    UstawAdresSprawdzarki(adresTerminala);
    Memo &memo = EkranMemo();
    memo.Wyczysc();
    memo.DodajLinie("Terminal nr         : " + adresTerminala);
    memo.DodajLinie("Wersja firmware        : " + wersja);
    memo.DodajLinie(std::string("Teksty reklamowe:   ") + WlWyl(flagi & 0x01));
    memo.DodajLinie(Cp("Obsługa czytnika:       ") + WlWyl(flagi & 0x02));
    memo.DodajLinie(std::string("Zasilanie czytnika:     ") + WlWyl(flagi & 0x04));
    memo.DodajLinie(Cp("Podświetlenie:           ") + WlWyl(flagi & 0x08));
    if (flagi & 0x10)
        memo.DodajLinie(Cp("!USZKODZONY WYŚWIETLACZ"));
    if (flagi & 0x20)
        memo.DodajLinie(Cp("!NISKIE NAPIĘCIE BATERII PODTRZYMUJĄCEJ CMOS!"));
    memo.DodajLinie("");
    memo.DodajLinie(LiniaCzekania());
}

void TOknoGlowne::OnMemory(const char *adres, const char *tekst)
{
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string dane = TekstZBufora(tekst);
    UstawAdresSprawdzarki(adresTerminala);
    Memo &memo = EkranMemo();
    memo.Wyczysc();
    memo.DodajLinie("Terminal nr         : " + adresTerminala);
    // As received: memory texts are stored in code page 1250, not converted.
    memo.DodajLinie("Dane z pamieci        : " + dane);
    memo.DodajLinie("");
    memo.DodajLinie(LiniaCzekania());
}

void TOknoGlowne::OnDisplay(const char *adres, const char *tekst, std::uint8_t kursor)
{
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string wyswietlacz = TekstZ852(TekstZBufora(tekst));
    Memo &memo = EkranMemo();
    memo.Wyczysc();
    memo.DodajLinie("Adres IP     : " + adresTerminala);
    memo.DodajLinie(Cp("Wyświetlacz  : ") + wyswietlacz);
    memo.DodajLinie("PozycjaKursora:" + std::to_string(kursor));
    UstawAdresSprawdzarki(adresTerminala);
}

void TOknoGlowne::OnKey(const char *adres, std::uint8_t klawisz, std::uint8_t zrodlo)
{
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string znak(1, static_cast<char>(klawisz));
    Memo &memo = EkranMemo();
    memo.Wyczysc();
    if (Angielska) {
        memo.DodajLinie("Key: " + znak);
        UstawAdresSprawdzarki(adresTerminala);
        TestKlawiszy(klawisz, zrodlo);
        return;
    }
    memo.DodajLinie("Adres IP     : " + adresTerminala);
    memo.DodajLinie("Klawisz : " + znak);
    UstawAdresSprawdzarki(adresTerminala);
    if (zrodlo == 0)
        memo.DodajLinie("(z klawiatury terminala");
    else if (zrodlo == 1)
        memo.DodajLinie(Cp("(test połączenia"));
    else if (zrodlo == 2)
        memo.DodajLinie(Cp("(ostatnio nacisnięty)"));
    memo.DodajLinie("");
}

void TOknoGlowne::OnError(const char *adres, std::uint8_t, std::uint8_t kod, const char *tekst)
{
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string opis = TekstZBufora(tekst);
    Memo &memo = EkranMemo();
    memo.Wyczysc();
    const char *komunikat = nullptr;
    switch (OperacjaNaTekstach) {
    case OperacjaTekstyStale:
        komunikat = "Błąd zapisu tekstów stałych: ";
        break;
    case OperacjaTekstyReklamowe:
        komunikat = "Błąd zapisu tekstów reklamowych: ";
        break;
    case OperacjaKasowanieReklam:
        komunikat = "Błąd kasowania tekstów reklamowych: ";
        break;
    default:
        break;
    }
    // Read and cleared before the box: further errors of the same operation, also those
    // that arrive while the box is open, add their memo lines only.
    OperacjaNaTekstach = OperacjaBrak;
    if (komunikat)
        widok.Komunikat(Cp(komunikat));
    memo.DodajLinie("Terminal nr : " + adresTerminala);
    memo.DodajLinie(Cp("Błąd nr : ") + std::to_string(kod) + " (" + opis + ")");
    memo.DodajLinie("");
    memo.DodajLinie(LiniaCzekania());
}

} // namespace zachowanie
