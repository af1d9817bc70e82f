// The terminal service: one per running library.  Routes received datagrams to the
// channel of their source address, ticks to every channel and commands to the channel
// of their address; delivers events, replies and errors to the host's callbacks.
#pragma once

#include "kanal_nasluchujacy.h"
#include "platforma/platforma.h"
#include "pula.h"
#include "velquard.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velquard {

struct Wywolania {
    TOnBarcode OnBarcode;
    TOnStatus OnStatus;
    TOnMemory OnMemory;
    TOnDisplay OnDisplay;
    TOnKey OnKey;
    TOnError OnError;
    TOnAcknowledge OnAcknowledge = nullptr; // optional, set after the start
};

class TypObiektNasluchujacy {
public:
    // Callback texts travel in buffers of this size (at most 254 bytes and a NUL).
    static constexpr std::size_t RozmiarBufora = 255;
    // Channels the table holds before it reclaims any: datagrams from forged source
    // addresses must not grow it without end.  At about 800 bytes a channel (measured:
    // 774 resident at 100,000 channels that each took a barcode event, 821 after a
    // request on each), some 215 MB, far beyond any real installation; partial frames
    // add at most BudzetBuforow (4 MB) to that in all.  Past it, a channel that never carried
    // a request and has been silent for CiszaDoOdzyskania ticks (a minute) is reclaimed
    // for a new address, the least recently heard first; when none can be, a datagram
    // from a new address is dropped and counted, and a command's new channel is added
    // all the same (the host names its terminals).  Channels that ever carried a
    // request are never reclaimed: their sequence counters must go on.
    static constexpr std::uint32_t LimitKanalow = 262'144;
    static constexpr std::uint32_t CiszaDoOdzyskania = 60;

    TypObiektNasluchujacy(platforma::Endpoint &gniazdo, const Wywolania &wywolania);
    TypObiektNasluchujacy(const TypObiektNasluchujacy &) = delete;
    TypObiektNasluchujacy &operator=(const TypObiektNasluchujacy &) = delete;

    bool CzyPoprawnyAdresIP(std::string_view adres) const;
    // The address a command's text names, in plain dotted decimal: the form the
    // terminal's datagrams come from, so the name of its channel.  False when the text
    // fails the address test.
    bool AdresKanalu(std::string_view adres, platforma::AddressText &kanal) const;
    TypKanalNasluchujacy &DajKanal(std::string_view adres);
    void OdebranoDane(std::string_view zrodlo, std::string_view dane);
    // The sources of the next datagrams, already read, nearest first: what each will
    // read is fetched into the cache while this one is handled, a step further for
    // the nearer ones (under load with thousands of terminals a channel is rarely
    // still in the cache from its last datagram).  Changes nothing.
    void Nadchodzace(std::span<const platforma::AddressText> zrodla) const;
    void TaktZegara();

    // Command entry points: the address test, then the channel's request builder.
    void OdczytajStatus(std::string_view adres);
    void WpiszTekstStaly(std::string_view adres, std::uint8_t numer, std::string_view tekst);
    void WpiszTekstReklamowy(std::string_view adres, std::uint8_t numer, std::string_view tekst, std::uint8_t czas,
                             std::uint8_t atrybut);
    void WpiszTekstNaWyswietlacz(std::string_view adres, std::string_view tekst, std::uint8_t dzwiek);
    void WpiszTekstNaWyswietlaczBezKasowania(std::string_view adres, std::string_view tekst, std::uint8_t start,
                                             std::uint8_t kursor, std::uint8_t dzwiek);
    void WpiszTekstDoPamieci(std::string_view adres, std::uint8_t bank, std::string_view tekst);
    void OdczytajTekstZPamieci(std::string_view adres, std::uint8_t bank);
    void ObslugaCzytnikaKodow(std::string_view adres, std::uint8_t ustawienie);
    void ZasilanieCzytnikaKodow(std::string_view adres, std::uint8_t ustawienie);
    void WlaczTekstyReklamowe(std::string_view adres);
    void PodswietlenieWyswietlenia(std::string_view adres, std::uint8_t ustawienie);
    void Dzwiek(std::string_view adres, std::uint8_t dzwiek);
    void OdczytajWyswietlacz(std::string_view adres);
    void OdczytajOstatniKlawisz(std::string_view adres);
    void OdczytajOstatniBarkod(std::string_view adres);

    // Deliveries to the host: texts copied into zero-filled 255-byte buffers.
    void ZglosBarkod(std::string_view adres, std::string_view kod, std::uint8_t zrodlo);
    void ZglosStatus(std::string_view adres, std::uint8_t cyfra, std::uint8_t flagi, std::string_view firmware);
    void ZglosPamiec(std::string_view adres, std::string_view tekst);
    void ZglosWyswietlacz(std::string_view adres, std::string_view tekst, std::uint8_t kursor);
    void ZglosKlawisz(std::string_view adres, std::uint8_t klawisz, std::uint8_t zrodlo);
    void ZglosBlad(std::string_view adres, std::uint8_t rodzaj, std::uint8_t kod, std::string_view tekst);
    void ZglosPotwierdzenie(std::string_view adres, std::uint8_t rodzaj);

    void UstawZdarzeniePotwierdzenia(TOnAcknowledge zdarzenie) { wywolania_.OnAcknowledge = zdarzenie; }

    void Wyslij(std::string_view adres, std::string_view ramka) { gniazdo_.send(adres, ramka); }

    // A slot of the channel at this table index has begun to wait: the tick visits it.
    void DoPonowienia(std::uint32_t numer) { doPonowienia_[numer / 64] |= std::uint64_t{1} << (numer % 64); }

    // After a stop nothing more reaches the host, also from a pass still running
    // further up the stack; the object itself is freed when that pass has returned.
    void Zatrzymaj() { zatrzymana_ = true; }
    bool Zatrzymana() const { return zatrzymana_; }

    std::int32_t LiczbaKanalow() const { return static_cast<std::int32_t>(Kanaly_.size()) - 1; }
    // Datagrams from new addresses dropped because the table was full; channels reclaimed.
    std::uint64_t OdrzuconeDatagramy() const { return odrzucone_; }
    std::uint64_t OdzyskaneKanaly() const { return odzyskane_; }
    // For tests: a smaller limit than LimitKanalow.
    void UstawLimitKanalow(std::uint32_t limit) { limit_ = limit; }
    // The channel at a table index 1..LiczbaKanalow.
    TypKanalNasluchujacy &Kanal(std::int32_t indeks) { return *Kanaly_[static_cast<std::size_t>(indeks)]; }

    // Work string into which channels cut frames (see TypKanalNasluchujacy::PrzetworzDane).
    std::string &RoboczaRamka() { return roboczaRamka_; }

    // Ticks since the start.
    std::uint32_t Takt() const { return takt_; }

    // Bytes of partial frames that all channels together keep between datagrams, at
    // most BudzetBuforow: forged sources that never end a frame cost a bounded few MB,
    // however many channels they fill.  A channel's bytes beyond it are dropped and
    // counted.
    static constexpr std::size_t BudzetBuforow = std::size_t{4} * 1024 * 1024;
    // Whether a channel that keeps `mial` bytes may keep `ma` instead; if so they are
    // booked, otherwise the `ma` bytes count as dropped.
    bool Buforuj(std::size_t mial, std::size_t ma);
    std::size_t Buforowane() const { return buforowane_; }
    std::uint64_t OdrzuconeBajty() const { return odrzuconeBajty_; }
    // For tests: a smaller budget than BudzetBuforow.
    void UstawBudzetBuforow(std::size_t budzet) { budzet_ = budzet; }

private:
    template <class Polecenie>
    void NaKanal(std::string_view adres, std::uint8_t rodzajPolecenia, Polecenie &&polecenie);

    // Address text -> channel, open addressing: finding a channel reads one entry
    // and the channel itself, however large the table is.  An empty entry has no
    // channel; the capacity is a power of two and at most half of it is used.
    struct WpisIndeksu {
        std::uint64_t skrot = 0;
        TypKanalNasluchujacy *kanal = nullptr;
    };
    static std::uint64_t Skrot(std::string_view adres);
    void Dopisz(std::uint64_t skrot, TypKanalNasluchujacy *kanal);
    void Usun(std::uint64_t skrot, const TypKanalNasluchujacy *kanal);
    TypKanalNasluchujacy *Znajdz(std::uint64_t skrot, std::string_view adres) const;
    // A new channel for the address; past the limit a reclaimed one, or null for a
    // datagram (zSieci) when none can be reclaimed.
    TypKanalNasluchujacy *NowyKanal(std::uint64_t skrot, std::string_view adres, bool zSieci);
    bool CzyDoOdzyskania(const TypKanalNasluchujacy &kanal) const;
    bool WObsludze(std::uint32_t numer) const;
    // The table index of a channel to reclaim, or 0 when there is none.
    std::uint32_t DoOdzyskania();
    void SzukajDoOdzyskania();

    platforma::Endpoint &gniazdo_;
    Wywolania wywolania_;
    // Index 0 stays empty, so table indices run 1..LiczbaKanalow.  The channels are
    // never moved (callbacks may grow the table while a channel is working).
    Pula<TypKanalNasluchujacy> pula_; // before the channels: it outlives them
    std::vector<Pula<TypKanalNasluchujacy>::Wskaznik> Kanaly_;
    std::vector<WpisIndeksu, DuzaPamiec<WpisIndeksu>> indeks_;
    // One bit per table index: the channels that may have a waiting slot.  Only a
    // request makes a slot wait, and it sets the bit; the tick clears it once the
    // channel has no waiting slot left.  Channels without one have nothing to do on a
    // tick, so the tick passes them by.
    std::vector<std::uint64_t> doPonowienia_;
    std::string roboczaRamka_;
    bool zatrzymana_ = false;

    std::uint32_t takt_ = 0;
    std::uint32_t limit_ = LimitKanalow;
    std::uint64_t odrzucone_ = 0;
    std::uint64_t odzyskane_ = 0;
    std::size_t budzet_ = BudzetBuforow;
    std::size_t buforowane_ = 0;
    std::uint64_t odrzuconeBajty_ = 0;
    // Channels whose datagram is being handled further up the stack (a callback's
    // nested event loop): never reclaimed under their own feet.
    std::vector<std::uint32_t> wObsludze_;
    // Reclaimable channels found by the last search, least recently heard first, and
    // the tick before which a new search cannot find more.  A channel is checked again
    // when its turn comes (it may have been heard since).
    std::vector<std::uint32_t> doOdzyskania_;
    std::size_t nastepnyDoOdzyskania_ = 0;
    std::uint32_t nastepneSzukanie_ = 0;
};

} // namespace velquard
