/*
 * Runs a small state machine on the terminal's keys and answers on its display. With no test
 * active, keys change PozycjaMenu or start the chosen item; the two flags then decide how the next
 * key or barcode is taken, and 'c' leads back. The status item only sends a request, and
 * TestStatusu shows the answer when it arrives. The Polish edition has empty handlers.
 */
#include "spr_spr_klawiatura.h"

#include "czekanie.h"
#include "spr_spr.h"
#include "teksty.h"

#ifdef VELQTEST_ANGIELSKA
#include "biblioteka.h"
#endif

#include <QString>

std::array<std::string, 3> EkranyMenu;
std::uint8_t PozycjaMenu = 1;
bool TrybTestuKlawiszy = false;
bool TrybTestuKodow = false;
void (*CzekanieTestu)(int rundy) = CzekajRundy;

namespace {

// A text of this program (UTF-8 in the source) as the terminal's display takes it.
std::string Na852(const char *tekst) { return TekstNa852(NaCp1250(QString::fromUtf8(tekst))); }

} // namespace

void UstawTestKlawiaturyNaStart()
{
    // Each screen is 40 characters, two lines of 20, so the padding must be kept when a text
    // changes.
    EkranyMenu = {Na852("        MENU        1 KEY TEST          "), Na852("        MENU        2 BARCODE TEST      "),
                  Na852("        MENU        3 TERMINAL STATUS   ")};
    PozycjaMenu = 1;
    TrybTestuKlawiszy = false;
    TrybTestuKodow = false;
}

// Only the English edition runs the test (and binds the English display names).
#ifdef VELQTEST_ANGIELSKA

namespace {

// Every command goes to the address in the address field at the moment it is sent.
std::string Adres() { return OknoGlowne ? OknoGlowne->AdresSprawdzarki() : std::string(); }

void PokazEkran(const std::string &ekran, std::uint8_t dzwiek)
{
    biblioteka::WpiszTekstNaWyswietlacz(Adres().c_str(), ekran.c_str(), dzwiek);
}

// Nothing is cleared, so a text must be long enough to cover what it replaces. Position 1 begins
// the first line and 21 the second.
void WpiszLinie(const std::string &linia, std::uint8_t start)
{
    biblioteka::WpiszTekstNaWyswietlaczBezKasowania(Adres().c_str(), linia.c_str(), start, 0, 0);
}

// PozycjaMenu must stay within 1..3, as it is used as an index without a check.
void PokazMenu() { PokazEkran(EkranyMenu[PozycjaMenu - 1], 1); }

} // namespace

void TestKlawiszy(std::uint8_t klawisz, std::uint8_t zrodlo)
{
    if (TrybTestuKodow) {
        if (klawisz != 'c')
            return;
        // The 'c' goes on to the switch below, whose default branch redraws the menu if zrodlo is
        // 0.
        TrybTestuKodow = false;
    }
    if (TrybTestuKlawiszy) {
        if (klawisz == '=') {
            WpiszLinie(Na852("SPECIAL KEY   "), 21);
        } else if (klawisz == 'c') {
            TrybTestuKlawiszy = false;
            PokazMenu();
        } else {
            // Six characters, the key and nine spaces make 16, enough to wipe the 14 of "SPECIAL
            // KEY   ".
            WpiszLinie(TekstNa852(std::string("KEY:  ") + static_cast<char>(klawisz)) + std::string(9, ' '), 21);
        }
        return;
    }
    if (zrodlo != 0)
        return;
    switch (klawisz) {
    case 'a':
        // Wraps round: up from 1 gives 3, and down from 3 gives 1.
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
    // Barcodes outside the test, or with a nonzero zrodlo, leave the display alone.
    if (TrybTestuKodow && zrodlo == 0)
        WpiszLinie(kodDopelniony, 21);
}

void TestStatusu(const std::string &adres, std::uint8_t flagi, const std::string &firmware)
{
    PokazEkran(TekstNa852("IP: " + adres + '\n' + firmware), 0);
    CzekanieTestu(999);
    // Bits 0 to 3 each choose one line: flagi 0x05 gives ON, OFF, ON, OFF. Both variants fill 20
    // characters, so they overwrite the line fully.
    WpiszLinie(Na852(flagi & 0x01 ? "TEKSTY REKLAMOWE: ON" : "TEKSTY REKLAMOWE:OFF"), 1);
    CzekanieTestu(49);
    WpiszLinie(Na852(flagi & 0x02 ? "OBSŁUGA CZYTNIKA: ON" : "OBSŁUGA CZYTNIKA:OFF"), 21);
    CzekanieTestu(999);
    WpiszLinie(Na852(flagi & 0x04 ? "ZASIL. CZYTNIKA:  ON" : "ZASIL. CZYTNIKA: OFF"), 1);
    CzekanieTestu(49);
    WpiszLinie(Na852(flagi & 0x08 ? "PODŚWIETLENIE:    ON" : "PODŚWIETLENIE:   OFF"), 21);
    CzekanieTestu(950);
    // The waits add up to 3046 rounds, over three seconds, in which keys are still handled; the
    // menu item is therefore read only now.
    PokazEkran(EkranyMenu[PozycjaMenu - 1], 0);
}

#else

void TestKlawiszy(std::uint8_t, std::uint8_t) {}
void TestKodow(const std::string &, std::uint8_t) {}
void TestStatusu(const std::string &, std::uint8_t, const std::string &) {}

#endif
