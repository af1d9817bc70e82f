// The terminal configuration dialog TUstawienia without its toolkit: scanner handling
// (ObslugaCzytnika), scanner power supply (ZasilanieCzytnika) and display backlight
// (PodswietlenieWyswietlacza) of the terminal in eIP, each radio group ("OFF", "ON";
// "ON" at start) sent by its own button.
#pragma once

#include "widok.h"

namespace zachowanie {

class TUstawienia {
public:
    explicit TUstawienia(Widok &widok);

    void bObslugaCzytnikaClick();
    void bZasilanieCzytnikaClick();
    void bPodswietlenieClick();

private:
    Widok &widok;
};

} // namespace zachowanie
