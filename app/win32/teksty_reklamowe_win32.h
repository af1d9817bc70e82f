// TOknoTextowReklamowych's Win32 face: ten texts of two display lines in two columns,
// each with its send tick and time, the attribute choice, the address, the buttons and
// the *.rek dialogs.  The behaviour (zachowanie::TOknoTextowReklamowych) does the work.
#pragma once

#include "okno.h"
#include "teksty_reklamowe.h"

#include <memory>

class TOknoTextowReklamowychWin32 final : public OknoWin32 {
public:
    TOknoTextowReklamowychWin32(HWND wlasciciel, zachowanie::Memo &ekranMemo);

private:
    void Polecenie(int id, int kod) override;
    std::unique_ptr<zachowanie::TOknoTextowReklamowych> zachowanie_;
};
