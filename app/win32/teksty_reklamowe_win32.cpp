#include "teksty_reklamowe_win32.h"

#include "identyfikatory.h"
#include "teksty_okien.h"

using zachowanie::Wg;
using Reklamowe = zachowanie::TOknoTextowReklamowych;

TOknoTextowReklamowychWin32::TOknoTextowReklamowychWin32(HWND wlasciciel, zachowanie::Memo &ekranMemo)
{
    Utworz(L"TOknoTextowReklamowych", Wg("Obsluga tekstów reklamowych", "Advertisements"), 656, 462,
           WS_POPUP | WS_CAPTION | WS_SYSMENU, wlasciciel);
    // Texts 1 to 5 in the left column, 6 to 10 in the right one.
    for (int kolumna = 0; kolumna < 2; ++kolumna) {
        const int x = 8 + kolumna * 316;
        Etykieta(("Label" + std::to_string(2 * kolumna + 1)).c_str(), 0, Wg("Zapis", "Write"), {x + 212, 6, 40, 16});
        Etykieta(("Label" + std::to_string(2 * kolumna + 2)).c_str(), 0, Wg("Czas [s]", "Time [sec]"),
                 {x + 250, 6, 60, 16});
    }
    for (int i = 0; i < Reklamowe::IleTekstow; ++i) {
        const int x = 8 + (i / 5) * 316, y = 24 + (i % 5) * 50;
        const int id = ID_LiniaTextu11 + 10 * i;
        const std::string numer = std::to_string(i + 1);
        Etykieta(("OpisLinii" + numer).c_str(), 0, Wg("Tekst ", "Text ") + numer, {x, y + 14, 54, 16});
        Edycja(Reklamowe::NazwaLinii1(i).c_str(), id, i == 0 ? "1" : "", {x + 56, y, 150, 22}, 20);
        Edycja(Reklamowe::NazwaLinii2(i).c_str(), id + 1, i == 0 ? "2" : "", {x + 56, y + 24, 150, 22}, 20);
        PoleWyboru(Reklamowe::NazwaZaznaczenia(i).c_str(), id + 2, "", {x + 222, y + 14, 18, 18}, true);
        // IleSekund2 starts at 1: a text 2 without time is not offered.
        PoleLiczby(Reklamowe::NazwaCzasu(i).c_str(), id + 3, {x + 250, y + 12, 56, 22}, i == 1 ? 1 : 0, 99, 1, 2);
    }
    PoleWyboru("CzyEfekty", ID_CzyEfekty, Wg("Włącz atrybuty", "Attributes on"), {8, 284, 200, 20}, false);
    GrupaOpcji("WyborKierunku", ID_WyborKierunku, Wg("Wpisz tekst na wyświetlacz", "Write to display"),
               {Wg(" z prawej", "from right to left"), Wg(" z lewej", "from left to right")}, 1, {8, 308, 210, 70});
    GrupaOpcji("WyborKasuj", ID_WyborKasuj, Wg("Poprzedni tekst reklamowy", "Previous advertisement"),
               {Wg(" nie  usuwaj", "do not clear"), Wg(" usuń", "clear")}, 1, {222, 308, 200, 70});
    UstawDostepne("WyborKierunku", false);
    UstawDostepne("WyborKasuj", false);
    Przycisk("KlawiszZapisz", ID_KlawiszZapisz, Wg("Zapisz teksty do terminala", "Wri&te to terminal"),
             {430, 284, 202, 25});
    Przycisk("bOdczyt", ID_bOdczyt, Wg("Odczyt z pliku", "&Read from file"), {8, 388, 150, 25});
    Przycisk("bZapis", ID_bZapis, Wg("Zapis do pliku", "&Write to file"), {166, 388, 150, 25});
    Przycisk("Button1", ID_ButtonReklam1, Wg("Kasuj teksty reklamowe", "Cle&ar advertisements"), {430, 344, 202, 25});
    Etykieta("Label5", 0, "IP", {430, 392, 20, 16});
    Edycja("eIP", ID_eIPReklam, "", {454, 389, 178, 22});
    Przycisk("Button2", ID_ButtonReklam2, Wg("Włącz teksty reklamowe", "&Switch advertisements ON"),
             {430, 314, 202, 25});
    zachowanie_ = std::make_unique<Reklamowe>(*this, ekranMemo);
}

void TOknoTextowReklamowychWin32::Polecenie(int id, int)
{
    switch (id) {
    case ID_CzyEfekty:
        zachowanie_->WlaczAtrybuty();
        break;
    case ID_KlawiszZapisz:
        zachowanie_->ZapiszTexty();
        break;
    case ID_bOdczyt:
        zachowanie_->bOdczytClick();
        break;
    case ID_bZapis:
        zachowanie_->bZapisClick();
        break;
    case ID_ButtonReklam1:
        zachowanie_->Button1Click();
        break;
    case ID_ButtonReklam2:
        zachowanie_->Button2Click();
        break;
    default:
        break;
    }
}
