// The request builders of the channel: busy rule, frame, slot, send.
#include "interfejs.h"
#include "kanal_nasluchujacy.h"
#include "obiekt_nasluchujacy.h"
#include "ramka.h"
#include "velquard.h"

namespace velquard {

// Common steps: refuse when busy (nothing changes, the counter stays), otherwise build
// the frame with the slot's next sequence byte, keep it for retransmission, mark busy,
// send it and wait.  The channel turns busy only once the frame is stored: a frame that
// cannot be built (no memory) leaves the channel as it was, not busy for good with
// nothing waiting that a tick could time out.
template <class Budowa> void TypKanalNasluchujacy::Zapytanie(std::uint8_t rodzaj, Budowa &&zbuduj)
{
    auto &slot = Slot(rodzaj);
    if (Zajety_) {
        usluga_.ZglosBlad(AdresIP_, rodzaj, VELQUARD_BUSY, OpisBledu(VELQUARD_BUSY));
        return;
    }
    std::uint8_t sekwencja = slot.Sekwencja;
    std::string nowa = zbuduj(ramka::NastepnyNumer(sekwencja));
    slot.Ramka.swap(nowa);
    slot.Sekwencja = sekwencja;
    Zajety_ = true;
    zapytany_ = true;
    usluga_.Wyslij(AdresIP_, slot.Ramka);
    slot.Powtorzenia = 0;
    // An acknowledgement settled a request sent more than once in this tick's period:
    // one like it may still come as an echo (see ObsluzRamke).
    slot.PoEchu = echo_ && echoSekwencja_ == sekwencja && echoTakt_ == usluga_.Takt();
    slot.Oczekuje = true;
    usluga_.DoPonowienia(numer_);
}

void TypKanalNasluchujacy::OdczytajStatus()
{
    Zapytanie(rodzaj::Status, [](std::uint8_t s) { return ramka::ZapytanieStatus(s); });
}

void TypKanalNasluchujacy::WpiszTekstStaly(std::uint8_t numer, std::string_view tekst)
{
    Zapytanie(rodzaj::TekstStaly, [&](std::uint8_t s) { return ramka::ZapytanieTekstStaly(s, numer, tekst); });
}

void TypKanalNasluchujacy::WpiszTekstReklamowy(std::uint8_t numer, std::string_view tekst, std::uint8_t czas,
                                               std::uint8_t atrybut)
{
    Zapytanie(rodzaj::Teksty,
              [&](std::uint8_t s) { return ramka::ZapytanieTekstReklamowy(s, numer, tekst, czas, atrybut); });
}

void TypKanalNasluchujacy::WpiszTekstNaWyswietlacz(std::string_view tekst, std::uint8_t dzwiek)
{
    Zapytanie(rodzaj::Teksty, [&](std::uint8_t s) { return ramka::ZapytanieWyswietlacz(s, tekst, dzwiek); });
}

void TypKanalNasluchujacy::WpiszTekstNaWyswietlaczBezKasowania(std::string_view tekst, std::uint8_t start,
                                                               std::uint8_t kursor, std::uint8_t dzwiek)
{
    Zapytanie(rodzaj::Teksty,
              [&](std::uint8_t s) { return ramka::ZapytanieBezKasowania(s, tekst, start, kursor, dzwiek); });
}

void TypKanalNasluchujacy::WpiszTekstDoPamieci(std::uint8_t bank, std::string_view tekst)
{
    Zapytanie(rodzaj::Pamiec, [&](std::uint8_t s) { return ramka::ZapytanieZapisPamieci(s, bank, tekst); });
}

void TypKanalNasluchujacy::OdczytajTekstZPamieci(std::uint8_t bank)
{
    Zapytanie(rodzaj::Pamiec, [&](std::uint8_t s) { return ramka::ZapytanieOdczytPamieci(s, bank); });
}

void TypKanalNasluchujacy::ObslugaCzytnikaKodow(std::uint8_t ustawienie)
{
    Zapytanie(rodzaj::Ustawienia,
              [&](std::uint8_t s) { return ramka::ZapytanieUstawienie(s, ramka::ObslugaCzytnika, ustawienie); });
}

void TypKanalNasluchujacy::ZasilanieCzytnikaKodow(std::uint8_t ustawienie)
{
    Zapytanie(rodzaj::Ustawienia,
              [&](std::uint8_t s) { return ramka::ZapytanieUstawienie(s, ramka::ZasilanieCzytnika, ustawienie); });
}

void TypKanalNasluchujacy::WlaczTekstyReklamowe()
{
    Zapytanie(rodzaj::Ustawienia, [](std::uint8_t s) { return ramka::ZapytanieWlaczReklamy(s); });
}

void TypKanalNasluchujacy::PodswietlenieWyswietlenia(std::uint8_t ustawienie)
{
    Zapytanie(rodzaj::Ustawienia,
              [&](std::uint8_t s) { return ramka::ZapytanieUstawienie(s, ramka::Podswietlenie, ustawienie); });
}

void TypKanalNasluchujacy::Dzwiek(std::uint8_t dzwiek)
{
    Zapytanie(rodzaj::Ustawienia, [&](std::uint8_t s) { return ramka::ZapytanieDzwiek(s, dzwiek); });
}

void TypKanalNasluchujacy::OdczytajWyswietlacz()
{
    Zapytanie(rodzaj::Wyswietlacz,
              [](std::uint8_t s) { return ramka::ZapytanieBezDanych(s, ramka::OdczytWyswietlacza); });
}

void TypKanalNasluchujacy::OdczytajOstatniKlawisz()
{
    Zapytanie(rodzaj::OstatniKlawisz,
              [](std::uint8_t s) { return ramka::ZapytanieBezDanych(s, ramka::OstatniKlawisz); });
}

void TypKanalNasluchujacy::OdczytajOstatniBarkod()
{
    Zapytanie(rodzaj::OstatniKod, [](std::uint8_t s) { return ramka::ZapytanieBezDanych(s, ramka::OstatniKod); });
}

} // namespace velquard
