#include "ustawienia_win32.h"

#include "identyfikatory.h"
#include "teksty_okien.h"

using zachowanie::Wg;

TUstawieniaWin32::TUstawieniaWin32(HWND wlasciciel)
{
    Utworz(L"TUstawienia", Wg("Konfiguracja sprawdzarki", "Terminal's configuration"), 444, 262,
           WS_POPUP | WS_CAPTION | WS_SYSMENU, wlasciciel);
    const std::string zapisz = Wg("Zapisz do sprawdzarki", "Write to terminal");
    const std::vector<std::string> pozycje = {"OFF", "ON"};
    // Tab order as the form's: the first button, then the groups with their buttons, eIP.
    Przycisk("bObslugaCzytnika", ID_bObslugaCzytnika, zapisz, {256, 62, 160, 25});
    GrupaOpcji("ObslugaCzytnika", ID_ObslugaCzytnika, Wg("Obsługa czytnika kodów", "Handling scaner"), pozycje, 2,
               {12, 44, 232, 56});
    GrupaOpcji("ZasilanieCzytnika", ID_ZasilanieCzytnika, Wg("Zasilanie czytnika kodów", "Scaner's power supply"),
               pozycje, 2, {12, 108, 232, 56});
    Przycisk("bZasilanieCzytnika", ID_bZasilanieCzytnika, zapisz, {256, 126, 160, 25});
    GrupaOpcji("PodswietlenieWyswietlacza", ID_PodswietlenieWyswietlacza, Wg("Podswietlenie wyswietlacza", "Backlight"),
               pozycje, 2, {12, 172, 232, 56});
    Przycisk("bPodswietlenie", ID_bPodswietlenie, zapisz, {256, 190, 160, 25});
    Edycja("eIP", ID_eIPUstawien, "", {256, 12, 160, 22});
    for (const char *grupa : {"ObslugaCzytnika", "ZasilanieCzytnika", "PodswietlenieWyswietlacza"})
        UstawItemIndex(grupa, 1); // "ON"
    zachowanie_ = std::make_unique<zachowanie::TUstawienia>(*this);
}

void TUstawieniaWin32::Polecenie(int id, int)
{
    switch (id) {
    case ID_bObslugaCzytnika:
        zachowanie_->bObslugaCzytnikaClick();
        break;
    case ID_bZasilanieCzytnika:
        zachowanie_->bZasilanieCzytnikaClick();
        break;
    case ID_bPodswietlenie:
        zachowanie_->bPodswietlenieClick();
        break;
    default:
        break;
    }
}
