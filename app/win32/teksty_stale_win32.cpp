#include "teksty_stale_win32.h"

#include "identyfikatory.h"
#include "teksty_okien.h"

using zachowanie::Wg;
using Stale = zachowanie::TOknoTextowStalych;

TOknoTextowStalychWin32::TOknoTextowStalychWin32(HWND wlasciciel, zachowanie::Memo &ekranMemo)
{
    Utworz(L"TOknoTextowStalych", Wg("Obsługa tekstów stałych", "Fixed texts"), 436, 312,
           WS_POPUP | WS_CAPTION | WS_SYSMENU, wlasciciel);
    Ramka("GroupBox1", 0, "", {8, 4, 412, 78});
    Ramka("GroupBox2", 0, "", {8, 88, 412, 78});
    const auto &teksty = Stale::TekstyPoczatkowe();
    const std::string etykiety[] = {Wg("Tekst 0", "Text 0"), Wg("Tekst 1", "Text 1"), Wg("Tekst 2", "Text 2"),
                                    Wg("Tekst 3", "Text 3")};
    const int y[] = {24, 50, 108, 134};
    for (int i = 0; i < Stale::IleTekstow; ++i)
        Etykieta(("Label" + std::to_string(i + 1)).c_str(), 0, etykiety[i], {18, y[i] + 3, 52, 16});
    // Tab order as the form's: texts 0 to 2, Zapisz2, text 3, the buttons, eIP, Zapisz1.
    Edycja(Stale::NazwyTekstow[0], ID_TextStaly1 + 0, teksty[0], {72, y[0], 212, 22}, 20);
    Edycja(Stale::NazwyTekstow[1], ID_TextStaly1 + 1, teksty[1], {72, y[1], 212, 22}, 20);
    Edycja(Stale::NazwyTekstow[2], ID_TextStaly1 + 2, teksty[2], {72, y[2], 212, 22}, 20);
    const std::string zapisz = Wg("Zapisz", "Write");
    PoleWyboru("Zapisz2", ID_Zapisz2, zapisz, {300, y[2] + 1, 100, 20}, true);
    Edycja(Stale::NazwyTekstow[3], ID_TextStaly1 + 3, teksty[3], {72, y[3], 212, 22}, 20);
    Przycisk("Button1", ID_ButtonStale1, Wg("Zapisz teksty do terminala", "Wri&te to terminal"), {212, 178, 208, 25});
    Przycisk("Button2", ID_ButtonStale2, Wg("Zapisz do pliku", "&Write to file"), {212, 209, 208, 25});
    Przycisk("Button3", ID_ButtonStale3, Wg("Odczytaj z pliku", "&Read from file"), {212, 240, 208, 25});
    Przycisk("Button4", ID_ButtonStale4, Wg("Domyślne", "&Default"), {8, 209, 160, 25});
    Etykieta("Label5", 0, "IP", {10, 182, 20, 16});
    Edycja("eIP", ID_eIPStalych, "0.0.0.0", {34, 179, 150, 22});
    PoleWyboru("Zapisz1", ID_Zapisz1, zapisz, {300, y[0] + 1, 100, 20}, true);
    zachowanie_ = std::make_unique<Stale>(*this, ekranMemo);
}

void TOknoTextowStalychWin32::Polecenie(int id, int)
{
    switch (id) {
    case ID_ButtonStale1:
        zachowanie_->Button1Click();
        break;
    case ID_ButtonStale2:
        zachowanie_->Button2Click();
        break;
    case ID_ButtonStale3:
        zachowanie_->Button3Click();
        break;
    case ID_ButtonStale4:
        zachowanie_->Button4Click();
        break;
    default:
        break;
    }
}
