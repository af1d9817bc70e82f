// TUstawienia's Win32 face: three radio groups ("OFF", "ON") with a button each and the
// address eIP; the behaviour (zachowanie::TUstawienia) sends each setting.
#pragma once

#include "okno.h"
#include "ustawienia.h"

#include <memory>

class TUstawieniaWin32 final : public OknoWin32 {
public:
    explicit TUstawieniaWin32(HWND wlasciciel);

private:
    void Polecenie(int id, int kod) override;
    std::unique_ptr<zachowanie::TUstawienia> zachowanie_;
};
