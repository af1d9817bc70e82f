// TOknoTextowStalych's Win32 face: the four fixed texts in two framed pairs with their
// "Zapisz" check boxes, the address, the buttons, the *.sta dialogs.  The behaviour
// (zachowanie::TOknoTextowStalych) sends, saves, loads and sets the defaults.
#pragma once

#include "okno.h"
#include "teksty_stale.h"

#include <memory>

class TOknoTextowStalychWin32 final : public OknoWin32 {
public:
    TOknoTextowStalychWin32(HWND wlasciciel, zachowanie::Memo &ekranMemo);

private:
    void Polecenie(int id, int kod) override;
    std::unique_ptr<zachowanie::TOknoTextowStalych> zachowanie_;
};
