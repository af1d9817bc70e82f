#include "kanal_nasluchujacy.h"

#include "interfejs.h"
#include "obiekt_nasluchujacy.h"
#include "pamiec.h"
#include "ramka.h"
#include "velquard.h"

#include <algorithm>

namespace velquard {

void ZachowanaRamka::assign(std::string_view ramka)
{
    if (ramka.size() > krotka_.size()) {
        dluga_.assign(ramka);
        dlugosc_ = NaStercie;
        return;
    }
    if (dlugosc_ == NaStercie)
        std::string().swap(dluga_); // the heap's copy is no longer needed
    std::copy(ramka.begin(), ramka.end(), krotka_.begin());
    dlugosc_ = static_cast<std::uint8_t>(ramka.size());
}

namespace {

// The slots of the array in the order the channel keeps (and ticks) them; the slot of
// kind 4 lies apart (TypKanalNasluchujacy::zdarzenie_).
constexpr std::array<std::uint8_t, 9> KolejnoscSlotow{rodzaj::Status,     rodzaj::TekstStaly,     rodzaj::Teksty,
                                                      rodzaj::Pamiec,     rodzaj::Ustawienia,     rodzaj::Klawisz,
                                                      rodzaj::OstatniKod, rodzaj::OstatniKlawisz, rodzaj::Wyswietlacz};

// Index of a kind number in KolejnoscSlotow; kind 4 lies apart, kind 6 has no slot.
constexpr std::array<std::int8_t, 12> IndeksSlotu{-1, 0, 2, 1, -1, 3, -1, 4, 5, 6, 7, 8};

// Index of a kind number among the slots that keep their last accepted frame.
constexpr std::array<std::int8_t, 12> IndeksOstatniej{-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, -1};

// An acknowledgement settles the first waiting slot of these whose counter matches.
constexpr std::array<std::uint8_t, 4> KolejnoscPotwierdzen{rodzaj::TekstStaly, rodzaj::Teksty, rodzaj::Ustawienia,
                                                           rodzaj::Pamiec};

} // namespace

TypKanalNasluchujacy::TypKanalNasluchujacy(TypObiektNasluchujacy &usluga, std::string_view adres, std::uint32_t numer)
    : usluga_(usluga), AdresIP_(adres), numer_(numer)
{
    zdarzenie_.Rodzaj = rodzaj::Kod;
    for (std::size_t i = 0; i < sloty_.size(); ++i)
        sloty_[i].Rodzaj = KolejnoscSlotow[i];
}

TypStanTransmisji &TypKanalNasluchujacy::Slot(std::uint8_t rodzaj)
{
    return rodzaj == rodzaj::Kod ? zdarzenie_ : sloty_[static_cast<std::size_t>(IndeksSlotu.at(rodzaj))];
}

const TypStanTransmisji &TypKanalNasluchujacy::Slot(std::uint8_t rodzaj) const
{
    return rodzaj == rodzaj::Kod ? zdarzenie_ : sloty_[static_cast<std::size_t>(IndeksSlotu.at(rodzaj))];
}

std::string &TypKanalNasluchujacy::OstatniaRamka(std::uint8_t rodzaj)
{
    return ostatnieRamki_[static_cast<std::size_t>(IndeksOstatniej.at(rodzaj))];
}

void TypKanalNasluchujacy::Pobierz() const
{
    pamiec::Pobierz(this); // not &usluga_: a reference, that would read the line to fetch it
    pamiec::Pobierz(&zdarzenie_);
    pamiec::Pobierz(&ostatnieZdarzenie_);
}

void TypKanalNasluchujacy::Potwierdz(TypStanTransmisji &slot, std::uint8_t sekwencja)
{
    ramka::ZbudujPotwierdzenie(slot.Ramka, sekwencja);
    usluga_.Wyslij(AdresIP_, slot.Ramka);
}

void TypKanalNasluchujacy::PrzetworzDane(std::string_view dane)
{
    // Nearly every datagram is one whole frame while nothing waits in the buffer.  The
    // frame is then handled where it lies, as if it had been cut from the buffer, which
    // it would leave empty: no copy, and the buffer takes no memory.
    if (Bufor_.empty()) {
        const auto poczatek = dane.find(ramka::STX);
        if (poczatek != std::string_view::npos && dane.find(ramka::ETX, poczatek + 1) == dane.size() - 1) {
            const auto ramka = dane.substr(poczatek);
            if (ramka::CzyKompletna(ramka))
                ObsluzRamke(ramka);
            return;
        }
    }

    // The kept bytes and the datagram's, one after the other in the service's work
    // string: the buffer itself never holds more than it may keep.  The frame is cut
    // there and the rest kept before the frame is handled: a callback below may bring
    // the next datagram of this channel (nested event loop) before this call has
    // returned, and nothing is read after delivery.
    std::string &bajty = usluga_.RoboczaRamka();
    bajty.assign(Bufor_);
    bajty.append(dane);
    std::string_view widok(bajty);
    const auto poczatek = widok.find(ramka::STX);
    if (poczatek == std::string_view::npos) {
        Zachowaj({});
        return;
    }
    widok.remove_prefix(poczatek);
    const auto koniec = widok.find(ramka::ETX, 1);
    if (koniec == std::string_view::npos) {
        Zachowaj(widok); // a partial frame waits for more bytes
        return;
    }
    const auto ramka = widok.substr(0, koniec + 1);
    Zachowaj(widok.substr(koniec + 1));
    if (ramka::CzyKompletna(ramka))
        ObsluzRamke(ramka);
}

void TypKanalNasluchujacy::Zachowaj(std::string_view reszta)
{
    // Bytes before a 0x02 would be dropped by the next cut anyway.
    auto odStartu = [](std::string_view b) {
        const auto p = b.find(ramka::STX);
        return p == std::string_view::npos ? std::string_view() : b.substr(p);
    };
    reszta = odStartu(reszta);
    if (reszta.size() > MaksBufor)
        reszta = odStartu(reszta.substr(reszta.size() - MaksBufor));
    if (reszta.empty() || !usluga_.Buforuj(Bufor_.size(), reszta.size())) {
        ZwolnijBufor();
        return;
    }
    // The capacity stays the size kept (the budget counts the size): a string of its
    // own size, or the object's own room for a few bytes.
    static const std::size_t wObiekcie = std::string().capacity();
    if (Bufor_.capacity() == std::max(reszta.size(), wObiekcie))
        Bufor_.assign(reszta);
    else
        std::string(reszta).swap(Bufor_);
}

void TypKanalNasluchujacy::ZwolnijBufor()
{
    usluga_.Buforuj(Bufor_.size(), 0);
    std::string().swap(Bufor_); // an empty buffer takes no memory
}

void TypKanalNasluchujacy::ObsluzRamke(std::string_view ramka)
{
    const std::uint8_t s = ramka::Sekwencja(ramka);
    switch (ramka::RodzajRamki(ramka)) {
    case ramka::Potwierdzenie: {
        // Every slot counts its sequence on its own, so requests of two slots often
        // carry the same byte.  A request sent more than once may be acknowledged more
        // than once: when one of these acknowledgements settled it, the next identical
        // one may be the echo of a copy, not the answer to a request sent after it.
        // Such a request is therefore settled only by the answer to its own resend
        // (one resend more, never a false success); the echo is ignored whole.
        std::uint8_t rozliczony = 0; // the slot this acknowledgement settles, if any
        for (const std::uint8_t rodzaj : KolejnoscPotwierdzen) {
            auto &slot = Slot(rodzaj);
            if (slot.Oczekuje && slot.Sekwencja == s) {
                if (slot.PoEchu && slot.Powtorzenia == 0)
                    return;
                if (slot.Powtorzenia > 0) {
                    echo_ = true;
                    echoSekwencja_ = s;
                    echoTakt_ = usluga_.Takt();
                }
                slot.Oczekuje = false;
                rozliczony = rodzaj;
                break;
            }
        }
        Zajety_ = false;
        if (rozliczony != 0)
            usluga_.ZglosPotwierdzenie(AdresIP_, rozliczony);
        return;
    }

    case ramka::ZdarzenieKod: {
        auto &slot = zdarzenie_;
        if (ostatnieZdarzenie_ == ramka)
            return; // the terminal repeats an event we acknowledged already
        ostatnieZdarzenie_.assign(ramka);
        OstatniKod_.assign(ramka::KodKreskowy(ramka));
        slot.Sekwencja = s;
        Potwierdz(slot, s);
        slot.Powtorzenia = 0;
        usluga_.ZglosBarkod(AdresIP_, OstatniKod_, 0);
        return;
    }

    case ramka::ZdarzenieKlawisz: {
        auto &slot = Slot(rodzaj::Klawisz);
        OstatniaRamka(rodzaj::Klawisz).assign(ramka);
        slot.Sekwencja = s;
        Potwierdz(slot, s);
        slot.Powtorzenia = 0;
        const std::uint8_t klawisz = ramka::Klawisz(ramka);
        usluga_.ZglosKlawisz(AdresIP_, klawisz, klawisz == 'X' ? 1 : 0);
        return;
    }

    case ramka::Status: {
        auto &slot = Slot(rodzaj::Status);
        slot.Oczekuje = false;
        const auto status = ramka::CzytajStatus(ramka);
        Potwierdz(slot, slot.Sekwencja);
        Zajety_ = false;
        usluga_.ZglosStatus(AdresIP_, status.cyfra, status.flagi, status.firmware);
        return;
    }

    case ramka::OdczytPamieci: {
        auto &slot = Slot(rodzaj::Pamiec);
        slot.Oczekuje = false;
        const auto tekst = ramka::TekstPamieci(ramka);
        Potwierdz(slot, slot.Sekwencja);
        Zajety_ = false;
        usluga_.ZglosPamiec(AdresIP_, tekst);
        return;
    }

    case ramka::OdczytWyswietlacza: {
        auto &slot = Slot(rodzaj::Wyswietlacz);
        slot.Oczekuje = false;
        const auto wyswietlacz = ramka::CzytajWyswietlacz(ramka);
        Potwierdz(slot, slot.Sekwencja);
        Zajety_ = false;
        usluga_.ZglosWyswietlacz(AdresIP_, wyswietlacz.tekst, wyswietlacz.kursor);
        return;
    }

    case ramka::OstatniKlawisz: {
        auto &slot = Slot(rodzaj::OstatniKlawisz);
        auto &ostatnia = OstatniaRamka(rodzaj::OstatniKlawisz);
        if (ramka == ostatnia)
            return;
        ostatnia.assign(ramka);
        slot.Sekwencja = s;
        Potwierdz(slot, s);
        Zajety_ = false;
        slot.Powtorzenia = 0;
        slot.Oczekuje = false;
        usluga_.ZglosKlawisz(AdresIP_, ramka::Klawisz(ramka), 2);
        return;
    }

    case ramka::OstatniKod: {
        auto &slot = Slot(rodzaj::OstatniKod);
        OstatniaRamka(rodzaj::OstatniKod).assign(ramka);
        OstatniKod_.assign(ramka::KodKreskowy(ramka));
        slot.Sekwencja = s;
        Potwierdz(slot, s);
        Zajety_ = false;
        slot.Powtorzenia = 0;
        slot.Oczekuje = false;
        usluga_.ZglosBarkod(AdresIP_, OstatniKod_, 1);
        return;
    }

    default:
        return; // a kind the terminals do not send: dropped without an acknowledgement
    }
}

bool TypKanalNasluchujacy::CzyCosOczekuje() const
{
    for (const auto &slot : sloty_)
        if (slot.Oczekuje)
            return true;
    return false;
}

void TypKanalNasluchujacy::Ponawianie()
{
    // Slots never move: a request started from a timeout's callback on a later slot is
    // treated by the rest of this pass like any waiting request.
    for (auto &slot : sloty_) {
        if (usluga_.Zatrzymana())
            return;
        if (!slot.Oczekuje)
            continue;
        if (slot.Powtorzenia < MaksPowtorzen) {
            ++slot.Powtorzenia;
            usluga_.Wyslij(AdresIP_, slot.Ramka);
        } else {
            slot.Oczekuje = false;
            Zajety_ = false;
            usluga_.ZglosBlad(AdresIP_, slot.Rodzaj, VELQUARD_TIMEOUT, OpisBledu(VELQUARD_TIMEOUT));
        }
    }
}

} // namespace velquard
