// The request builders of the channel: busy rule, frame, slot, send.
#include "interfejs.h"
#include "kanal_nasluchujacy.h"
#include "obiekt_nasluchujacy.h"
#include "ramka.h"

namespace velquard {

// Common steps: refuse when busy (nothing changes, the counter stays), otherwise mark
// busy, build the frame with the slot's next sequence byte, keep it for
// retransmission, send it and wait.
template <class Budowa> void TypKanalNasluchujacy::Zapytanie(std::uint8_t rodzaj, Budowa &&zbuduj)
{
    auto &slot = Slot(rodzaj);
    if (Zajety_) {
        usluga_.ZglosBlad(AdresIP_, rodzaj, 10, OpisBledu(10));
        return;
    }
    Zajety_ = true;
    slot.Ramka = zbuduj(ramka::NastepnyNumer(slot.Sekwencja));
    usluga_.Wyslij(AdresIP_, slot.Ramka);
    slot.Powtorzenia = 0;
    slot.Oczekuje = true;
    usluga_.DoPonowienia(numer_);
}

void TypKanalNasluchujacy::OdczytajStatus()
{
    Zapytanie(1, [](std::uint8_t s) { return ramka::ZapytanieStatus(s); });
}

void TypKanalNasluchujacy::WpiszTekstStaly(std::uint8_t numer, std::string_view tekst)
{
    Zapytanie(3, [&](std::uint8_t s) { return ramka::ZapytanieTekstStaly(s, numer, tekst); });
}

void TypKanalNasluchujacy::WpiszTekstReklamowy(std::uint8_t numer, std::string_view tekst, std::uint8_t czas,
                                               std::uint8_t atrybut)
{
    Zapytanie(2, [&](std::uint8_t s) { return ramka::ZapytanieTekstReklamowy(s, numer, tekst, czas, atrybut); });
}

void TypKanalNasluchujacy::WpiszTekstNaWyswietlacz(std::string_view tekst, std::uint8_t dzwiek)
{
    Zapytanie(2, [&](std::uint8_t s) { return ramka::ZapytanieWyswietlacz(s, tekst, dzwiek); });
}

void TypKanalNasluchujacy::WpiszTekstNaWyswietlaczBezKasowania(std::string_view tekst, std::uint8_t start,
                                                               std::uint8_t kursor, std::uint8_t dzwiek)
{
    Zapytanie(2, [&](std::uint8_t s) { return ramka::ZapytanieBezKasowania(s, tekst, start, kursor, dzwiek); });
}

void TypKanalNasluchujacy::WpiszTekstDoPamieci(std::uint8_t bank, std::string_view tekst)
{
    Zapytanie(5, [&](std::uint8_t s) { return ramka::ZapytanieZapisPamieci(s, bank, tekst); });
}

void TypKanalNasluchujacy::OdczytajTekstZPamieci(std::uint8_t bank)
{
    Zapytanie(5, [&](std::uint8_t s) { return ramka::ZapytanieOdczytPamieci(s, bank); });
}

void TypKanalNasluchujacy::ObslugaCzytnikaKodow(std::uint8_t ustawienie)
{
    Zapytanie(7, [&](std::uint8_t s) { return ramka::ZapytanieUstawienie(s, ramka::ObslugaCzytnika, ustawienie); });
}

void TypKanalNasluchujacy::ZasilanieCzytnikaKodow(std::uint8_t ustawienie)
{
    Zapytanie(7, [&](std::uint8_t s) { return ramka::ZapytanieUstawienie(s, ramka::ZasilanieCzytnika, ustawienie); });
}

void TypKanalNasluchujacy::WlaczTekstyReklamowe()
{
    Zapytanie(7, [](std::uint8_t s) { return ramka::ZapytanieWlaczReklamy(s); });
}

void TypKanalNasluchujacy::PodswietlenieWyswietlenia(std::uint8_t ustawienie)
{
    Zapytanie(7, [&](std::uint8_t s) { return ramka::ZapytanieUstawienie(s, ramka::Podswietlenie, ustawienie); });
}

void TypKanalNasluchujacy::Dzwiek(std::uint8_t dzwiek)
{
    Zapytanie(7, [&](std::uint8_t s) { return ramka::ZapytanieDzwiek(s, dzwiek); });
}

void TypKanalNasluchujacy::OdczytajWyswietlacz()
{
    Zapytanie(11, [](std::uint8_t s) { return ramka::ZapytanieBezDanych(s, ramka::OdczytWyswietlacza); });
}

void TypKanalNasluchujacy::OdczytajOstatniKlawisz()
{
    Zapytanie(10, [](std::uint8_t s) { return ramka::ZapytanieBezDanych(s, ramka::OstatniKlawisz); });
}

void TypKanalNasluchujacy::OdczytajOstatniBarkod()
{
    Zapytanie(9, [](std::uint8_t s) { return ramka::ZapytanieBezDanych(s, ramka::OstatniKod); });
}

} // namespace velquard
