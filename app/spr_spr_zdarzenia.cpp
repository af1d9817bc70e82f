// The six callbacks: every terminal event is shown in the screen memo, with the
// reporting terminal's address in the address field.  Texts from the library are code
// page 1250 bytes (the display reply 852): they are copied at once and decoded.
#include "spr_spr.h"

#include "biblioteka.h"
#include "spr_spr_klawiatura.h"
#include "teksty.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace {

// A compile-time constant, so every plain if on it has a fixed outcome in a given build, while
// both branches are still compiled.
constexpr bool Angielska = biblioteka::Angielska;

void Wyczysc() { OknoGlowne->EkranMemo->clear(); }
void Linia(const QString &linia) { DodajLinie(OknoGlowne->EkranMemo, linia); }
// Literals in this file are UTF-8, so this overload decodes them before they reach the QString
// one.
void Linia(const char *linia) { Linia(QString::fromUtf8(linia)); }
void PustaLinia() { Linia(QString()); }
// The closing line: the Polish edition waits for the next barcode, the English adds an empty line.
void LiniaCzekania() { Linia(Angielska ? "" : "Czekam na kod kreskowy..."); }
const char *WlWyl(bool wlaczone) { return wlaczone ? "ON" : "OFF"; }

} // namespace

// The source byte adds a line only for 0 and 1; with another value the code stands alone above the
// closing lines. The English edition leaves through TestKodow and prints neither the source nor
// the closing lines.
void VELQUARD_CALL OnBarcode(const char *adres, const char *kod, std::uint8_t zrodlo)
{
    if (!OknoGlowne)
        return;
    const std::string adresTerminala = TekstZBufora(adres);
    std::string kodKreskowy = TekstZBufora(kod);
    // The result replaces the code before both uses, so the memo line and TestKodow work on the
    // same text.
    if (Angielska)
        kodKreskowy = DopelnienieNapisu(kodKreskowy, 20);
    OknoGlowne->UstawAdresSprawdzarki(adresTerminala);
    Wyczysc();
    Linia(QStringLiteral("Kod kreskowy: ") + ZCp1250(kodKreskowy));
    if (Angielska) {
        TestKodow(kodKreskowy, zrodlo);
        return;
    }
    if (zrodlo == 0)
        Linia("(z terminala)");
    else if (zrodlo == 1)
        Linia("(ostatnio odczytany)");
    PustaLinia();
    LiniaCzekania();
}

// Each bit of flagi is tested on its own. For example 0x15 has bits 0x01, 0x04 and 0x10 set, which
// gives ON, OFF, ON, OFF and then the damaged display line.
void VELQUARD_CALL OnStatus(const char *adres, std::uint8_t, std::uint8_t flagi, const char *firmware)
{
    if (!OknoGlowne)
        return;
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string wersja = TekstZBufora(firmware);
    // The English branch returns before this function touches the address field or the memo;
    // TestStatusu gets the copied texts and the raw flags.
    if (Angielska) {
        TestStatusu(adresTerminala, flagi, wersja);
        return;
    }
    OknoGlowne->UstawAdresSprawdzarki(adresTerminala);
    Wyczysc();
    Linia(QStringLiteral("Terminal nr         : ") + ZCp1250(adresTerminala));
    Linia(QStringLiteral("Wersja firmware        : ") + ZCp1250(wersja));
    Linia(QStringLiteral("Teksty reklamowe:   ") + QLatin1String(WlWyl(flagi & 0x01)));
    Linia(QStringLiteral("Obsługa czytnika:       ") + QLatin1String(WlWyl(flagi & 0x02)));
    Linia(QStringLiteral("Zasilanie czytnika:     ") + QLatin1String(WlWyl(flagi & 0x04)));
    Linia(QStringLiteral("Podświetlenie:           ") + QLatin1String(WlWyl(flagi & 0x08)));
    // Unlike the four ON/OFF lines above, the two fault bits print a line only when they are set.
    if (flagi & 0x10)
        Linia("!USZKODZONY WYŚWIETLACZ");
    if (flagi & 0x20)
        Linia("!NISKIE NAPIĘCIE BATERII PODTRZYMUJĄCEJ CMOS!");
    PustaLinia();
    LiniaCzekania();
}

// Has no edition branch: the same lines are written in both builds.
void VELQUARD_CALL OnMemory(const char *adres, const char *tekst)
{
    if (!OknoGlowne)
        return;
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string dane = TekstZBufora(tekst);
    OknoGlowne->UstawAdresSprawdzarki(adresTerminala);
    Wyczysc();
    Linia(QStringLiteral("Terminal nr         : ") + ZCp1250(adresTerminala));
    // As received: memory texts are stored in code page 1250, not converted.
    Linia(QStringLiteral("Dane z pamieci        : ") + ZCp1250(dane));
    PustaLinia();
    LiniaCzekania();
}

void VELQUARD_CALL OnDisplay(const char *adres, const char *tekst, std::uint8_t kursor)
{
    if (!OknoGlowne)
        return;
    const std::string adresTerminala = TekstZBufora(adres);
    // Two conversions in a row: TekstZ852 brings the reply to code page 1250, the form that
    // ZCp1250 below expects.
    const std::string wyswietlacz = TekstZ852(TekstZBufora(tekst));
    Wyczysc();
    Linia(QStringLiteral("Adres IP     : ") + ZCp1250(adresTerminala));
    Linia(QStringLiteral("Wyświetlacz  : ") + ZCp1250(wyswietlacz));
    // The byte is promoted to int here, so position 7 prints as the digit 7 and not as a
    // character.
    Linia(QStringLiteral("PozycjaKursora:") + QString::number(kursor));
    OknoGlowne->UstawAdresSprawdzarki(adresTerminala);
}

void VELQUARD_CALL OnKey(const char *adres, std::uint8_t klawisz, std::uint8_t zrodlo)
{
    if (!OknoGlowne)
        return;
    const std::string adresTerminala = TekstZBufora(adres);
    // The key byte becomes a text of length one and is decoded like other library texts, so 65
    // shows as A.
    const QString znak = ZCp1250(std::string(1, static_cast<char>(klawisz)));
    Wyczysc();
    if (Angielska) {
        Linia(QStringLiteral("Key: ") + znak);
        OknoGlowne->UstawAdresSprawdzarki(adresTerminala);
        // The memo line and the address field are set before TestKlawiszy runs; keep that order if
        // it is to find them updated.
        TestKlawiszy(klawisz, zrodlo);
        return;
    }
    Linia(QStringLiteral("Adres IP     : ") + ZCp1250(adresTerminala));
    Linia(QStringLiteral("Klawisz : ") + znak);
    OknoGlowne->UstawAdresSprawdzarki(adresTerminala);
    if (zrodlo == 0)
        Linia("(z klawiatury terminala");
    else if (zrodlo == 1)
        Linia("(test połączenia");
    else if (zrodlo == 2)
        Linia("(ostatnio nacisnięty)");
    // Key events end with the empty line alone, without the waiting line of the other reports.
    PustaLinia();
}

// The memo always gets the error lines, but a message box appears only while a text operation is
// marked in OperacjaNaTekstach. The sending loops of the two text windows set that mark and clear
// it after their last pause, so an error delivered later finds OperacjaBrak and gets no box.
void VELQUARD_CALL OnError(const char *adres, std::uint8_t, std::uint8_t kod, const char *tekst)
{
    if (!OknoGlowne)
        return;
    const std::string adresTerminala = TekstZBufora(adres);
    const std::string opis = TekstZBufora(tekst);
    Wyczysc();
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
    if (komunikat) {
        QMessageBox okno(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), QString::fromUtf8(komunikat),
                         QMessageBox::Ok, OknoGlowne);
        // exec runs its own event loop and returns when the box is closed. The memo was cleared
        // before it, so lines of errors arriving meanwhile are kept and the lines of this one
        // follow them.
        okno.exec();
    }
    Linia(QStringLiteral("Terminal nr : ") + ZCp1250(adresTerminala));
    Linia(QStringLiteral("Błąd nr : ") + QString::number(kod) + QStringLiteral(" (") + ZCp1250(opis) +
          QStringLiteral(")"));
    PustaLinia();
    LiniaCzekania();
}
