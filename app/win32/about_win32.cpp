#include "about_win32.h"

#include "identyfikatory.h"
#include "teksty_okien.h"

using zachowanie::Wg;

TAboutBoxWin32::TAboutBoxWin32(HWND wlasciciel)
{
    Utworz(L"TAboutBox", Wg("O programie", "About"), 322, 214, WS_POPUP | WS_CAPTION | WS_SYSMENU, wlasciciel);
    // A dialog's border (no icon in the caption, not sizeable).
    ::SetWindowLongPtrW(Uchwyt(), GWL_EXSTYLE, ::GetWindowLongPtrW(Uchwyt(), GWL_EXSTYLE) | WS_EX_DLGMODALFRAME);
    ::SetWindowPos(Uchwyt(), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    Ramka("Panel1", 0, "", {8, 4, 298, 128});
    // The icon 33 x 33, stretched.
    IkonaProgramu("ProgramIcon", {16, 20, 33, 33});
    Etykieta("ProductName", 0, Wg("Test obsługi VELQUARD NET", "Test of VELQUARD NET"), {64, 24, 236, 18}, true);
    Etykieta("Copyright", 0, "KORVALD", {16, 70, 284, 16});
    Etykieta("Comments", 0, Wg("Kontakt: zob. README.md projektu", "Contact: see README.md of the project"),
             {16, 92, 284, 32});
    Przycisk("OKButton", ID_OKButton, "OK", {118, 144, 75, 25}, true);
}

void TAboutBoxWin32::Polecenie(int id, int)
{
    if (id == ID_OKButton || id == IDOK || id == IDCANCEL)
        OKButtonClick();
}
