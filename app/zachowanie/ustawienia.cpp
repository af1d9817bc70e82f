#include "ustawienia.h"

#include "biblioteka.h"

#include <cstdint>
#include <string>

namespace zachowanie {

namespace {

// The setting is the index of the selected item: 0 "OFF", 1 "ON".
std::uint8_t Ustawienie(const Widok &widok, std::string_view grupa)
{
    return static_cast<std::uint8_t>(widok.ItemIndex(grupa));
}

} // namespace

TUstawienia::TUstawienia(Widok &widok_) : widok(widok_) {}

void TUstawienia::bObslugaCzytnikaClick()
{
    const std::string adres = widok.Tekst("eIP");
    biblioteka::ObslugaCzytnikaKodow(adres.c_str(), Ustawienie(widok, "ObslugaCzytnika"));
}

void TUstawienia::bZasilanieCzytnikaClick()
{
    const std::string adres = widok.Tekst("eIP");
    biblioteka::ZasilanieCzytnikaKodow(adres.c_str(), Ustawienie(widok, "ZasilanieCzytnika"));
}

void TUstawienia::bPodswietlenieClick()
{
    const std::string adres = widok.Tekst("eIP");
    biblioteka::PodswietlenieWyswietlenia(adres.c_str(), Ustawienie(widok, "PodswietlenieWyswietlacza"));
}

} // namespace zachowanie
