/*
 * Finds or makes the channel for an address and hands it the datagram, tick or command; what the
 * channel reports comes back through the Zglos functions to the host's callbacks. Kanaly_ owns the
 * channels by number, indeks_ finds the same channels by address hash, and doPonowienia_ marks by
 * number those the tick must visit, so the three have to change together. A callback may call back
 * in while a datagram or tick is still being handled, which is why state is read again after calls
 * into a channel. takt_ is the clock by which silent channels are judged for reclaiming. Once
 * zatrzymana_ is set, the Zglos functions return without calling the host.
 */
#include "obiekt_nasluchujacy.h"

#include "interfejs.h"
#include "pamiec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace velquard {

namespace {

// A text for a callback: a zero-filled buffer of 255 bytes, at most 254 bytes of text.
class BuforTekstu {
public:
    explicit BuforTekstu(std::string_view tekst)
    {
        // One byte is held back for the terminator: of a 300-byte text 254 bytes are copied, and
        // the last byte keeps the zero it was initialised with.
        const auto ile = std::min(tekst.size(), TypObiektNasluchujacy::RozmiarBufora - 1);
        std::copy_n(tekst.begin(), ile, bajty_.begin()); // an empty view may have no data pointer
    }
    const char *c_str() const { return bajty_.data(); }

private:
    std::array<char, TypObiektNasluchujacy::RozmiarBufora> bajty_{};
};

} // namespace

TypObiektNasluchujacy::TypObiektNasluchujacy(platforma::Endpoint &gniazdo, const Wywolania &wywolania)
    : gniazdo_(gniazdo), wywolania_(wywolania)
{
    // Numbers therefore start at 1, which lets DoOdzyskania return 0 for "no channel".
    Kanaly_.emplace_back(); // the empty element 0
    // One entry is used per nesting level of OdebranoDane, so up to 16 levels need no allocation
    // while a datagram is handled.
    wObsludze_.reserve(16);
}

bool TypObiektNasluchujacy::CzyPoprawnyAdresIP(std::string_view adres) const
{
    platforma::AddressText kanal;
    return AdresKanalu(adres, kanal);
}

bool TypObiektNasluchujacy::AdresKanalu(std::string_view adres, platforma::AddressText &kanal) const
{
    // A view need not end in a NUL, but plainAddressText takes a C string, hence the copy. Texts
    // of 1 to 255 bytes fit; longer ones fail the test instead of being cut, since a cut text
    // could name another address.
    std::array<char, 256> tekst;
    if (adres.empty() || adres.size() >= tekst.size())
        return false;
    std::memcpy(tekst.data(), adres.data(), adres.size());
    tekst[adres.size()] = '\0';
    return platforma::plainAddressText(tekst.data(), kanal);
}

std::uint64_t TypObiektNasluchujacy::Skrot(std::string_view adres)
{
    // Eight bytes at a time, each mixed in by a multiplication; an address text takes
    // two or three rounds.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ adres.size();
    std::size_t i = 0;
    for (; i + 8 <= adres.size(); i += 8) {
        std::uint64_t k;
        // Copied rather than read through a cast pointer, because the text may start at any
        // alignment.
        std::memcpy(&k, adres.data() + i, 8);
        h = (h ^ k) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t k = 0;
    for (std::size_t j = 0; i + j < adres.size(); ++j)
        k |= static_cast<std::uint64_t>(static_cast<unsigned char>(adres[i + j])) << (8 * j);
    h = (h ^ k) * 0xC4CEB9FE1A85EC53ull;
    // Callers keep only the low bits as a position; the shift lets the high bits influence them.
    return h ^ (h >> 29);
}

// Linear probing from the home position, hash & mask. It needs a free entry, or the loop would not
// end, and an address that is not in the index yet, as duplicates are not looked for.
void TypObiektNasluchujacy::Dopisz(std::uint64_t skrot, TypKanalNasluchujacy *kanal)
{
    const std::size_t maska = indeks_.size() - 1;
    std::size_t i = skrot & maska;
    while (indeks_[i].kanal)
        i = (i + 1) & maska;
    indeks_[i] = {skrot, kanal};
}

// The channel must be in the index under this very hash: the search compares pointers and does not
// stop at an empty entry.
void TypObiektNasluchujacy::Usun(std::uint64_t skrot, const TypKanalNasluchujacy *kanal)
{
    const std::size_t maska = indeks_.size() - 1;
    std::size_t i = skrot & maska;
    while (indeks_[i].kanal != kanal)
        i = (i + 1) & maska;
    // The entries behind the hole that would no longer be found move up into it.
    for (std::size_t j = (i + 1) & maska; indeks_[j].kanal; j = (j + 1) & maska) {
        const std::size_t dom = indeks_[j].skrot & maska;
        // An entry stays if its home lies cyclically after the hole i and up to its own place j.
        // With i = 5 and j = 6, home 6 stays and home 5 moves to 5. Across the end of a 64-entry
        // table, with i = 62 and j = 1, home 63 stays and home 62 moves. Without the move, a
        // search starting at that home would stop at the hole and miss the entry.
        const bool zostaje = i < j ? (i < dom && dom <= j) : (i < dom || dom <= j);
        if (!zostaje) {
            indeks_[i] = indeks_[j];
            i = j;
        }
    }
    indeks_[i] = {};
}

// The search may stop at the first empty entry because Usun leaves no hole inside a probe run.
TypKanalNasluchujacy *TypObiektNasluchujacy::Znajdz(std::uint64_t skrot, std::string_view adres) const
{
    if (indeks_.empty())
        return nullptr;
    const std::size_t maska = indeks_.size() - 1;
    for (std::size_t i = skrot & maska; indeks_[i].kanal; i = (i + 1) & maska) {
        // The stored hash is compared first, so a channel's memory is touched only on a likely
        // match; the text then decides, since two addresses can share a hash.
        if (indeks_[i].skrot == skrot && indeks_[i].kanal->AdresIP() == adres)
            return indeks_[i].kanal;
    }
    return nullptr;
}

void TypObiektNasluchujacy::Nadchodzace(std::span<const platforma::AddressText> zrodla) const
{
    if (indeks_.empty())
        return;
    // Two datagrams ahead the index entry, one ahead the channel that entry names,
    // which by then the step before has fetched; a collision in the index just
    // fetches a neighbour.
    const std::size_t maska = indeks_.size() - 1;
    // Counts down from the farthest source. For two sources, the index entry of the second is
    // requested first, then the channel of the first.
    for (std::size_t krok = zrodla.size(); krok-- > 0;) {
        const WpisIndeksu &wpis = indeks_[Skrot(zrodla[krok].view()) & maska];
        if (krok == 1)
            pamiec::Pobierz(&wpis);
        else if (wpis.kanal)
            wpis.kanal->Pobierz();
    }
}

// The address must already be in the form AdresKanalu gives, because channels are matched byte by
// byte; another spelling of it would get a channel of its own. The result of NowyKanal can be
// dereferenced here, as it returns null only for zSieci.
TypKanalNasluchujacy &TypObiektNasluchujacy::DajKanal(std::string_view adres)
{
    const std::uint64_t skrot = Skrot(adres);
    if (auto *kanal = Znajdz(skrot, adres))
        return *kanal;
    return *NowyKanal(skrot, adres, false);
}

// The caller has already searched in vain for the address. At the limit a reclaimed number is
// reused, so the table does not grow; otherwise the channel gets the next number.
TypKanalNasluchujacy *TypObiektNasluchujacy::NowyKanal(std::uint64_t skrot, std::string_view adres, bool zSieci)
{
    // Commands may push the count past the limit, so this is a >= test and not one for equality.
    if (static_cast<std::uint32_t>(LiczbaKanalow()) >= limit_) {
        if (const std::uint32_t numer = DoOdzyskania()) {
            // The channel is made first, so nothing is left half done if it cannot be.
            auto nowy = pula_.Utworz(*this, adres, numer);
            nowy->Uslyszany(takt_);
            auto &miejsce = Kanaly_[numer];
            miejsce->ZwolnijBufor(); // its partial frame leaves the budget with it
            // Must come before the replacement: it needs the old channel's address and pointer,
            // both gone afterwards. One entry leaves and one enters, so the index needs no growth
            // here.
            Usun(Skrot(miejsce->AdresIP()), miejsce.get());
            miejsce = std::move(nowy);
            Dopisz(skrot, miejsce.get());
            ++odzyskane_;
            // The new channel may itself be silent long enough in CiszaDoOdzyskania ticks. Without
            // this, a search that found no later candidate would have left the time at UINT32_MAX
            // and put off all further searches.
            nastepneSzukanie_ = std::min(nastepneSzukanie_, takt_ + CiszaDoOdzyskania);
            return miejsce.get();
        }
        if (zSieci)
            return nullptr;
    }
    // A new channel; the index grows first, so nothing is left half done if it cannot.
    if (2 * (Kanaly_.size() + 1) > indeks_.size()) {
        decltype(indeks_) stary(std::max<std::size_t>(64, indeks_.size() * 2));
        // After the swap `stary` holds the old entries and indeks_ the larger empty table. The
        // mask has changed, so each entry is placed anew, using its stored hash.
        stary.swap(indeks_);
        for (const auto &wpis : stary)
            if (wpis.kanal)
                Dopisz(wpis.skrot, wpis.kanal);
    }
    const auto numer = static_cast<std::uint32_t>(Kanaly_.size());
    // Number 63 needs one word, number 64 a second. The word must exist before the channel can
    // report a waiting slot.
    doPonowienia_.resize(numer / 64 + 1);
    // The number given to the channel must equal its position in Kanaly_, since the retry bits and
    // reclaiming go by it.
    Kanaly_.push_back(pula_.Utworz(*this, adres, numer));
    Kanaly_.back()->Uslyszany(takt_);
    Dopisz(skrot, Kanaly_.back().get());
    nastepneSzukanie_ = std::min(nastepneSzukanie_, takt_ + CiszaDoOdzyskania);
    return Kanaly_.back().get();
}

// Only growth is tested; shrinking or clearing goes through. With a budget of 100 and 90 booked,
// going from 10 to 20 bytes fits exactly, while 10 to 25 is refused: 25 count as dropped and the
// old 10 stay booked.
bool TypObiektNasluchujacy::Buforuj(std::size_t mial, std::size_t ma)
{
    // The min keeps the remaining room at 0, rather than wrapping to a huge number, when the
    // budget is set below what is already booked.
    if (ma > mial && ma - mial > budzet_ - std::min(budzet_, buforowane_)) {
        odrzuconeBajty_ += ma;
        return false;
    }
    buforowane_ = buforowane_ - mial + ma;
    return true;
}

bool TypObiektNasluchujacy::WObsludze(std::uint32_t numer) const
{
    return std::find(wObsludze_.begin(), wObsludze_.end(), numer) != wObsludze_.end();
}

// Heard at tick 40, a channel qualifies from tick 100 on, not at 99. The unsigned difference also
// holds when the tick counter wraps.
bool TypObiektNasluchujacy::CzyDoOdzyskania(const TypKanalNasluchujacy &kanal) const
{
    // A channel that never carried a request waits for nothing and is not busy.
    return !kanal.CzyZapytany() && takt_ - kanal.Slyszany() >= CiszaDoOdzyskania && !WObsludze(kanal.Numer());
}

std::uint32_t TypObiektNasluchujacy::DoOdzyskania()
{
    // The first round uses up what the last search left, and the second takes from a fresh search.
    // Each listed number is used once, whether it still qualifies or not.
    for (int proba = 0; proba < 2; ++proba) {
        while (nastepnyDoOdzyskania_ < doOdzyskania_.size()) {
            const std::uint32_t numer = doOdzyskania_[nastepnyDoOdzyskania_++];
            if (CzyDoOdzyskania(*Kanaly_[numer]))
                return numer;
        }
        // Nothing new can have fallen silent for long enough before then: a flood
        // from new addresses costs no search per datagram.
        if (takt_ < nastepneSzukanie_)
            return 0;
        SzukajDoOdzyskania();
    }
    return 0;
}

void TypObiektNasluchujacy::SzukajDoOdzyskania()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> znalezione; // (heard at, index)
    // Stays at the maximum when no channel is due to qualify later.
    std::uint32_t najwczesniej = UINT32_MAX;
    for (std::uint32_t numer = 1; numer < Kanaly_.size(); ++numer) {
        const auto &kanal = *Kanaly_[numer];
        if (kanal.CzyZapytany())
            continue;
        // A channel that does not qualify yet gives the earliest tick worth another search: the
        // next one if its datagram is being handled, else the end of its silence, such as 110 if
        // it was heard at 50.
        if (CzyDoOdzyskania(kanal))
            znalezione.emplace_back(kanal.Slyszany(), numer);
        else if (WObsludze(numer))
            najwczesniej = std::min(najwczesniej, takt_ + 1);
        else
            najwczesniej = std::min(najwczesniej, kanal.Slyszany() + CiszaDoOdzyskania);
    }
    // Pairs sort by the tick last heard, then by the lower number.
    std::sort(znalezione.begin(), znalezione.end());
    doOdzyskania_.clear();
    nastepnyDoOdzyskania_ = 0;
    for (const auto &z : znalezione)
        doOdzyskania_.push_back(z.second);
    // The list can be nearly as long as the table, so a large earlier one is not kept in memory.
    doOdzyskania_.shrink_to_fit();
    nastepneSzukanie_ = najwczesniej;
}

void TypObiektNasluchujacy::OdebranoDane(std::string_view zrodlo, std::string_view dane)
{
    if (dane.empty() || zatrzymana_)
        return;
    const std::uint64_t skrot = Skrot(zrodlo);
    auto *kanal = Znajdz(skrot, zrodlo);
    if (!kanal) {
        kanal = NowyKanal(skrot, zrodlo, true);
        if (!kanal) {
            ++odrzucone_;
            return;
        }
    }
    // Done before the channel works, so that the time is current if a callback leads to a search
    // for channels to reclaim.
    kanal->Uslyszany(takt_);
    // Marked while its datagram is handled; a callback may run a nested event loop.
    wObsludze_.push_back(kanal->Numer());
    // The mark is removed on an exception too. Nested calls end in reverse order, so each removes
    // its own; a channel handled twice at once stays marked until the outer call ends.
    struct Koniec {
        std::vector<std::uint32_t> &stos;
        ~Koniec() { stos.pop_back(); }
    } koniec{wObsludze_};
    kanal->PrzetworzDane(dane.substr(0, platforma::MaxDatagram));
}

void TypObiektNasluchujacy::TaktZegara()
{
    // Every channel 1..LiczbaKanalow in index order, passing by those with no waiting
    // slot.  The bits are read afresh after each channel: a request that a callback
    // starts on a channel further on is handled in this pass, as it would be by a
    // visit to every channel.  Channels that a callback creates during this tick are
    // first visited at the next.
    ++takt_;
    const auto liczba = static_cast<std::uint32_t>(LiczbaKanalow());
    for (std::uint32_t i = 1; i <= liczba && !zatrzymana_; ++i) {
        // The shift drops the channels before i. With bits 5 and 70 set, i = 1 finds 4 zeros and
        // jumps to 5; at i = 6 the rest of the word is empty, so i goes to 63 and then 64, where 6
        // zeros lead to 70.
        std::uint64_t bity = doPonowienia_[i / 64] >> (i % 64);
        if (bity == 0) {
            i |= 63; // nothing further in this word
            continue;
        }
        i += static_cast<std::uint32_t>(std::countr_zero(bity));
        // The bit may belong to a channel created during this tick, in the same word but past
        // `liczba`.
        if (i > liczba)
            break;
        auto &kanal = Kanal(static_cast<std::int32_t>(i));
        kanal.Ponawianie();
        // Asked only after Ponawianie, since a callback in it may have started another request,
        // whose bit must survive. The word is looked up again because the vector may have grown
        // meanwhile.
        if (!kanal.CzyCosOczekuje())
            doPonowienia_[i / 64] &= ~(std::uint64_t{1} << (i % 64));
    }
}

// The command runs before this returns, so the callers' lambdas can capture their arguments by
// reference. A text that fails the test creates no channel, and its error carries the text as the
// host wrote it; rodzajPolecenia serves only that error.
template <class Polecenie>
void TypObiektNasluchujacy::NaKanal(std::string_view adres, std::uint8_t rodzajPolecenia, Polecenie &&polecenie)
{
    // "198.18.00.10" and "0xC6.18.0.10" name the terminal whose answers come from
    // "198.18.0.10": one channel for all of them, named in that form.
    platforma::AddressText kanal;
    if (AdresKanalu(adres, kanal))
        polecenie(DajKanal(kanal.view()));
    else
        ZglosBlad(adres, rodzajPolecenia, VELQUARD_BAD_ADDRESS, OpisBledu(VELQUARD_BAD_ADDRESS));
}

void TypObiektNasluchujacy::OdczytajStatus(std::string_view adres)
{
    NaKanal(adres, rodzaj::Status, [&](TypKanalNasluchujacy &k) { k.OdczytajStatus(); });
}

void TypObiektNasluchujacy::WpiszTekstStaly(std::string_view adres, std::uint8_t numer, std::string_view tekst)
{
    NaKanal(adres, rodzaj::TekstStaly, [&](TypKanalNasluchujacy &k) { k.WpiszTekstStaly(numer, tekst); });
}

void TypObiektNasluchujacy::WpiszTekstReklamowy(std::string_view adres, std::uint8_t numer, std::string_view tekst,
                                                std::uint8_t czas, std::uint8_t atrybut)
{
    NaKanal(adres, rodzaj::Teksty,
            [&](TypKanalNasluchujacy &k) { k.WpiszTekstReklamowy(numer, tekst, czas, atrybut); });
}

void TypObiektNasluchujacy::WpiszTekstNaWyswietlacz(std::string_view adres, std::string_view tekst, std::uint8_t dzwiek)
{
    NaKanal(adres, rodzaj::Wyswietlanie, [&](TypKanalNasluchujacy &k) { k.WpiszTekstNaWyswietlacz(tekst, dzwiek); });
}

// A bad address is reported with the same kind as for WpiszTekstNaWyswietlacz, so the host cannot
// tell the two apart by it.
void TypObiektNasluchujacy::WpiszTekstNaWyswietlaczBezKasowania(std::string_view adres, std::string_view tekst,
                                                                std::uint8_t start, std::uint8_t kursor,
                                                                std::uint8_t dzwiek)
{
    NaKanal(adres, rodzaj::Wyswietlanie,
            [&](TypKanalNasluchujacy &k) { k.WpiszTekstNaWyswietlaczBezKasowania(tekst, start, kursor, dzwiek); });
}

void TypObiektNasluchujacy::WpiszTekstDoPamieci(std::string_view adres, std::uint8_t bank, std::string_view tekst)
{
    NaKanal(adres, rodzaj::Pamiec, [&](TypKanalNasluchujacy &k) { k.WpiszTekstDoPamieci(bank, tekst); });
}

// Reading shares its error kind with writing to the memory.
void TypObiektNasluchujacy::OdczytajTekstZPamieci(std::string_view adres, std::uint8_t bank)
{
    NaKanal(adres, rodzaj::Pamiec, [&](TypKanalNasluchujacy &k) { k.OdczytajTekstZPamieci(bank); });
}

void TypObiektNasluchujacy::ObslugaCzytnikaKodow(std::string_view adres, std::uint8_t ustawienie)
{
    NaKanal(adres, rodzaj::Ustawienia, [&](TypKanalNasluchujacy &k) { k.ObslugaCzytnikaKodow(ustawienie); });
}

void TypObiektNasluchujacy::ZasilanieCzytnikaKodow(std::string_view adres, std::uint8_t ustawienie)
{
    NaKanal(adres, rodzaj::Ustawienia, [&](TypKanalNasluchujacy &k) { k.ZasilanieCzytnikaKodow(ustawienie); });
}

void TypObiektNasluchujacy::WlaczTekstyReklamowe(std::string_view adres)
{
    NaKanal(adres, rodzaj::Ustawienia, [&](TypKanalNasluchujacy &k) { k.WlaczTekstyReklamowe(); });
}

void TypObiektNasluchujacy::PodswietlenieWyswietlenia(std::string_view adres, std::uint8_t ustawienie)
{
    NaKanal(adres, rodzaj::Ustawienia, [&](TypKanalNasluchujacy &k) { k.PodswietlenieWyswietlenia(ustawienie); });
}

void TypObiektNasluchujacy::Dzwiek(std::string_view adres, std::uint8_t dzwiek)
{
    NaKanal(adres, rodzaj::Ustawienia, [&](TypKanalNasluchujacy &k) { k.Dzwiek(dzwiek); });
}

void TypObiektNasluchujacy::OdczytajWyswietlacz(std::string_view adres)
{
    NaKanal(adres, rodzaj::Wyswietlacz, [&](TypKanalNasluchujacy &k) { k.OdczytajWyswietlacz(); });
}

void TypObiektNasluchujacy::OdczytajOstatniKlawisz(std::string_view adres)
{
    NaKanal(adres, rodzaj::OstatniKlawisz, [&](TypKanalNasluchujacy &k) { k.OdczytajOstatniKlawisz(); });
}

void TypObiektNasluchujacy::OdczytajOstatniBarkod(std::string_view adres)
{
    NaKanal(adres, rodzaj::OstatniKod, [&](TypKanalNasluchujacy &k) { k.OdczytajOstatniBarkod(); });
}

// The copies live on the stack until the callback returns, so a nested datagram that reuses the
// shared work string does not change them. The host must copy whatever it wants to keep longer.
void TypObiektNasluchujacy::ZglosBarkod(std::string_view adres, std::string_view kod, std::uint8_t zrodlo)
{
    if (zatrzymana_)
        return;
    const BuforTekstu a(adres), k(kod);
    wywolania_.OnBarcode(a.c_str(), k.c_str(), zrodlo);
}

void TypObiektNasluchujacy::ZglosStatus(std::string_view adres, std::uint8_t cyfra, std::uint8_t flagi,
                                        std::string_view firmware)
{
    if (zatrzymana_)
        return;
    const BuforTekstu a(adres), f(firmware);
    wywolania_.OnStatus(a.c_str(), cyfra, flagi, f.c_str());
}

void TypObiektNasluchujacy::ZglosPamiec(std::string_view adres, std::string_view tekst)
{
    if (zatrzymana_)
        return;
    const BuforTekstu a(adres), t(tekst);
    wywolania_.OnMemory(a.c_str(), t.c_str());
}

void TypObiektNasluchujacy::ZglosWyswietlacz(std::string_view adres, std::string_view tekst, std::uint8_t kursor)
{
    if (zatrzymana_)
        return;
    const BuforTekstu a(adres), t(tekst);
    wywolania_.OnDisplay(a.c_str(), t.c_str(), kursor);
}

void TypObiektNasluchujacy::ZglosKlawisz(std::string_view adres, std::uint8_t klawisz, std::uint8_t zrodlo)
{
    if (zatrzymana_)
        return;
    const BuforTekstu a(adres);
    wywolania_.OnKey(a.c_str(), klawisz, zrodlo);
}

void TypObiektNasluchujacy::ZglosBlad(std::string_view adres, std::uint8_t rodzaj, std::uint8_t kod,
                                      std::string_view tekst)
{
    if (zatrzymana_)
        return;
    const BuforTekstu a(adres), t(tekst);
    // Blocks the calling thread for at least 1 ms, so a host that repeats a refused command in a
    // tight loop gets at most about 1000 such errors a second.
    if (kod == VELQUARD_BUSY)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wywolania_.OnError(a.c_str(), rodzaj, kod, t.c_str());
}

void TypObiektNasluchujacy::ZglosPotwierdzenie(std::string_view adres, std::uint8_t rodzaj)
{
    // The one callback tested for null, as the host may leave it unset.
    if (zatrzymana_ || !wywolania_.OnAcknowledge)
        return;
    const BuforTekstu a(adres);
    wywolania_.OnAcknowledge(a.c_str(), rodzaj);
}

} // namespace velquard
