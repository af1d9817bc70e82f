#include "test_klawiatury.h"

#include "biblioteka.h"
#include "code_page.h"
#include "okno_glowne.h"
#include "teksty_okien.h"

std::array<std::string, 3> EkranyMenu;
std::uint8_t PozycjaMenu = 1;
bool TrybTestuKlawiszy = false;
bool TrybTestuKodow = false;
void (*CzekanieTestu)(int rundy) = nullptr;

namespace {

// A text of this program (UTF-8 in the source) as the terminal's display takes it.
std::string Na852(const char *tekst) { return TekstNa852(zachowanie::Cp(tekst)); }

} // namespace

void UstawTestKlawiaturyNaStart()
{
    EkranyMenu = {Na852("        MENU        1 KEY TEST          "), Na852("        MENU        2 BARCODE TEST      "),
                  Na852("        MENU        3 TERMINAL STATUS   ")};
    PozycjaMenu = 1;
    TrybTestuKlawiszy = false;
    TrybTestuKodow = false;
}

namespace {

// Every command goes to the address in the address field at the moment it is sent.
std::string Adres() { return zachowanie::OknoGlowne ? zachowanie::OknoGlowne->AdresSprawdzarki() : std::string(); }

void PokazEkran(const std::string &ekran, std::uint8_t dzwiek)
{
    biblioteka::WpiszTekstNaWyswietlacz(Adres().c_str(), ekran.c_str(), dzwiek);
}

void WpiszLinie(const std::string &linia, std::uint8_t start)
{
    biblioteka::WpiszTekstNaWyswietlaczBezKasowania(Adres().c_str(), linia.c_str(), start, 0, 0);
}

void PokazMenu() { PokazEkran(EkranyMenu[PozycjaMenu - 1], 1); }

void Czekaj(int rundy)
{
    if (CzekanieTestu)
        CzekanieTestu(rundy);
    else if (zachowanie::OknoGlowne)
        zachowanie::OknoGlowne->WidokOkna().CzekajRundy(rundy);
}

} // namespace

void TestKlawiszy(std::uint8_t klawisz, std::uint8_t zrodlo)
{
    if (!biblioteka::Angielska)
        return;
    if (TrybTestuKodow) {
        if (klawisz != 'c')
            return;
        TrybTestuKodow = false;
    }
    if (TrybTestuKlawiszy) {
        if (klawisz == '=') {
            WpiszLinie(Na852("SPECIAL KEY   "), 21);
        } else if (klawisz == 'c') {
            TrybTestuKlawiszy = false;
            PokazMenu();
        } else {
            WpiszLinie(TekstNa852(std::string("KEY:  ") + static_cast<char>(klawisz)) + std::string(9, ' '), 21);
        }
        return;
    }
    if (zrodlo != 0)
        return;
    switch (klawisz) {
    case 'a':
        PozycjaMenu = PozycjaMenu <= 1 ? 3 : PozycjaMenu - 1;
        PokazMenu();
        break;
    case 'd':
        PozycjaMenu = PozycjaMenu >= 3 ? 1 : PozycjaMenu + 1;
        PokazMenu();
        break;
    case 'f':
        if (PozycjaMenu == 3) {
            biblioteka::OdczytajStatus(Adres().c_str());
        } else if (PozycjaMenu == 1) {
            TrybTestuKlawiszy = true;
            PokazEkran("   KEY   TEST       ", 1);
        } else {
            TrybTestuKodow = true;
            PokazEkran(Na852("    BARCODE TEST    "), 1);
        }
        break;
    default:
        PokazMenu();
        break;
    }
}

void TestKodow(const std::string &kodDopelniony, std::uint8_t zrodlo)
{
    if (biblioteka::Angielska && TrybTestuKodow && zrodlo == 0)
        WpiszLinie(kodDopelniony, 21);
}

void TestStatusu(const std::string &adres, std::uint8_t flagi, const std::string &firmware)
{
    if (!biblioteka::Angielska)
        return;
    PokazEkran(TekstNa852("IP: " + adres + '\n' + firmware), 0);
    Czekaj(999);
    WpiszLinie(Na852(flagi & 0x01 ? "TEKSTY REKLAMOWE: ON" : "TEKSTY REKLAMOWE:OFF"), 1);
    Czekaj(49);
    WpiszLinie(Na852(flagi & 0x02 ? "OBSŁUGA CZYTNIKA: ON" : "OBSŁUGA CZYTNIKA:OFF"), 21);
    Czekaj(999);
    WpiszLinie(Na852(flagi & 0x04 ? "ZASIL. CZYTNIKA:  ON" : "ZASIL. CZYTNIKA: OFF"), 1);
    Czekaj(49);
    WpiszLinie(Na852(flagi & 0x08 ? "PODŚWIETLENIE:    ON" : "PODŚWIETLENIE:   OFF"), 21);
    Czekaj(950);
    PokazEkran(EkranyMenu[PozycjaMenu - 1], 0);
}
