// TAboutBox in Win32: a dialog-bordered window with the program's icon, the product
// line, the maker and the contact, and the default button "OK" (OKButtonClick hides it).
#pragma once

#include "okno.h"

class TAboutBoxWin32 final : public OknoWin32 {
public:
    explicit TAboutBoxWin32(HWND wlasciciel);

private:
    void Polecenie(int id, int kod) override;
    void OKButtonClick() { Ukryj(); }
};
