// The library's state for one terminal: received bytes, request slots with their
// sequence counters, retransmission and timeout, and the busy flag.  Knows no socket:
// it sends and delivers through the service.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velquard {

class TypObiektNasluchujacy;

// Kind numbers: the request slots of a channel (reported with busy and timeout errors)
// and, for code 7, the command that was refused.
namespace rodzaj {
inline constexpr std::uint8_t Status = 1;          // status request and reply
inline constexpr std::uint8_t Teksty = 2;          // display and advertisement texts
inline constexpr std::uint8_t TekstStaly = 3;      // fixed texts
inline constexpr std::uint8_t Kod = 4;             // barcode events (never waits)
inline constexpr std::uint8_t Pamiec = 5;          // memory write and read
inline constexpr std::uint8_t Wyswietlanie = 6;    // the display commands with code 7 (no slot)
inline constexpr std::uint8_t Ustawienia = 7;      // scanner, backlight, advertisements on, sound
inline constexpr std::uint8_t Klawisz = 8;         // key events (never waits)
inline constexpr std::uint8_t OstatniKod = 9;      // last barcode request and reply
inline constexpr std::uint8_t OstatniKlawisz = 10; // last key request and reply
inline constexpr std::uint8_t Wyswietlacz = 11;    // display read and reply
} // namespace rodzaj

// Retransmissions of an unanswered request before it times out (three sends in all).
inline constexpr std::uint8_t MaksPowtorzen = 2;

// One request slot.  The frames of a slot always go to the channel's own address, so
// the slot keeps no copy of it; the last accepted frame is kept by the channel for the
// four slots that receive frames worth comparing (see OstatniaRamka).
struct TypStanTransmisji {
    std::uint8_t Rodzaj = 0;       // kind number, reported with busy and timeout errors
    bool Oczekuje = false;         // a request was sent and is not answered yet
    std::uint8_t Sekwencja = 0x80; // sequence byte of the last request, event or reply
    std::uint8_t Powtorzenia = 0;  // retransmissions of the waiting request, 0..2
    // The request went out while an echo of its acknowledgement may still come (see
    // TypKanalNasluchujacy::ObsluzRamke): until it is resent, no acknowledgement settles it.
    bool PoEchu = false;
    std::string Ramka; // frame last sent: a request or an acknowledgement
};

// The last accepted frame of a slot, kept to recognise a repeat.  A frame as short as
// an event's (up to 31 bytes) lies in the object itself, so the comparison reads no
// memory elsewhere; a longer one goes to the heap.
class ZachowanaRamka {
public:
    std::string_view Widok() const
    {
        return dlugosc_ == NaStercie ? std::string_view(dluga_) : std::string_view(krotka_.data(), dlugosc_);
    }
    bool operator==(std::string_view ramka) const { return Widok() == ramka; }
    void assign(std::string_view ramka);

private:
    static constexpr std::uint8_t NaStercie = 0xFF;
    std::array<char, 31> krotka_{};
    std::uint8_t dlugosc_ = 0; // bytes in krotka_, or NaStercie: the frame is dluga_
    std::string dluga_;
};

class TypKanalNasluchujacy {
public:
    // Bytes a channel keeps of frames still waiting for their end byte: room for the
    // longest frame a terminal sends (a callback's 254 bytes of text and the framing).
    // A partial frame that grows past it is no terminal's: its older bytes give way, and
    // what stays starts at a 0x02, where the next frame may begin.
    static constexpr std::size_t MaksBufor = 512;

    // numer: the channel's index in the service's table.
    TypKanalNasluchujacy(TypObiektNasluchujacy &usluga, std::string_view adres, std::uint32_t numer);

    // Takes one datagram's bytes and handles at most one complete frame.
    void PrzetworzDane(std::string_view dane);
    // One tick: retransmits waiting requests, reports the ones out of retries.
    void Ponawianie();
    // Whether a slot waits for an answer (Ponawianie has work).
    bool CzyCosOczekuje() const;

    // Request builders, one per command.
    void OdczytajStatus();
    void WpiszTekstStaly(std::uint8_t numer, std::string_view tekst);
    void WpiszTekstReklamowy(std::uint8_t numer, std::string_view tekst, std::uint8_t czas, std::uint8_t atrybut);
    void WpiszTekstNaWyswietlacz(std::string_view tekst, std::uint8_t dzwiek);
    void WpiszTekstNaWyswietlaczBezKasowania(std::string_view tekst, std::uint8_t start, std::uint8_t kursor,
                                             std::uint8_t dzwiek);
    void WpiszTekstDoPamieci(std::uint8_t bank, std::string_view tekst);
    void OdczytajTekstZPamieci(std::uint8_t bank);
    void ObslugaCzytnikaKodow(std::uint8_t ustawienie);
    void ZasilanieCzytnikaKodow(std::uint8_t ustawienie);
    void WlaczTekstyReklamowe();
    void PodswietlenieWyswietlenia(std::uint8_t ustawienie);
    void Dzwiek(std::uint8_t dzwiek);
    void OdczytajWyswietlacz();
    void OdczytajOstatniKlawisz();
    void OdczytajOstatniBarkod();

    // Starts fetching into the cache what an event reads (see
    // TypObiektNasluchujacy::Nadchodzace): the channel's first three lines.
    void Pobierz() const;

    const std::string &AdresIP() const { return AdresIP_; }
    std::uint32_t Numer() const { return numer_; }
    // Whether a request ever went out from this channel: its counters must go on, so
    // the service never reclaims it (see TypObiektNasluchujacy::OdebranoDane).
    bool CzyZapytany() const { return zapytany_; }
    // The service's tick count when a datagram last came from the terminal.
    std::uint32_t Slyszany() const { return slyszany_; }
    void Uslyszany(std::uint32_t takt) { slyszany_ = takt; }
    bool Zajety() const { return Zajety_; }
    const std::string &Bufor() const { return Bufor_; }
    // Gives the buffer's bytes and memory back (the channel is being reclaimed).
    void ZwolnijBufor();
    const std::string &OstatniKod() const { return OstatniKod_; }
    // The slot of a kind number (1, 2, 3, 4, 5, 7, 8, 9, 10, 11).
    TypStanTransmisji &Slot(std::uint8_t rodzaj);
    const TypStanTransmisji &Slot(std::uint8_t rodzaj) const;

private:
    template <class Budowa> void Zapytanie(std::uint8_t rodzaj, Budowa &&zbuduj);
    void Potwierdz(TypStanTransmisji &slot, std::uint8_t sekwencja);
    void ObsluzRamke(std::string_view ramka);
    // Keeps what waits for the next datagram, bounded (MaksBufor, the service's budget).
    void Zachowaj(std::string_view reszta);
    // The last accepted received frame of a slot of kind 8, 9 or 10, for duplicate
    // suppression (kind 4 keeps its own, ostatnieZdarzenie_); no other slot receives
    // frames that are kept.
    std::string &OstatniaRamka(std::uint8_t rodzaj);

    // What a barcode event reads and writes, by far the commonest datagram, comes
    // first and fills the first three cache lines of the channel (which starts on a
    // line): the service and the address; the counters and flags; the buffer, empty
    // between datagrams; the event's slot; the last code and the kept event frame.
    TypObiektNasluchujacy &usluga_;
    std::string AdresIP_;
    std::uint32_t numer_;
    std::uint32_t slyszany_ = 0;
    bool Zajety_ = false;
    bool zapytany_ = false;
    // The last acknowledgement that settled a request sent more than once: its
    // sequence byte and the tick in which it came (echo_: there was one).  Lies in
    // what would be padding.
    bool echo_ = false;
    std::uint8_t echoSekwencja_ = 0;
    std::uint32_t echoTakt_ = 0;
    std::string Bufor_;
    TypStanTransmisji zdarzenie_; // the slot of kind 4: events never wait, so no tick looks at it
    std::string OstatniKod_;
    ZachowanaRamka ostatnieZdarzenie_;         // the kept frame of kind 4
    std::array<TypStanTransmisji, 9> sloty_;   // kinds 1, 3, 2, 5, 7, 8, 9, 10, 11, in the tick's order
    std::array<std::string, 3> ostatnieRamki_; // OstatniaRamka of kinds 8, 9, 10
};

} // namespace velquard
