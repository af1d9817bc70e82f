/*
 * Turns request arguments into frames for a terminal and takes received bytes apart again. Each
 * request builder first collects its command's data, encoded by the small field and text helpers,
 * and then has Ramka put the framing around it. On the way in, WydzielRamke cuts one frame off the
 * buffer, CzyKompletna decides whether it may be read, and the readers pick fields by position.
 * The text readers return views into the frame they were given, so that frame must stay alive and
 * unchanged while a result is in use.
 */
#include "ramka.h"

#include <algorithm>

namespace velquard::ramka {

namespace {

void Otworz(std::string &ramka, std::uint8_t s, Rozkaz rozkaz)
{
    ramka.push_back(STX);
    ramka.push_back(static_cast<char>(s));
    ramka.push_back(static_cast<char>(rozkaz));
}

std::string Ramka(std::uint8_t s, Rozkaz rozkaz, std::string_view dane = {})
{
    std::string ramka;
    // Four bytes frame the data: STX, sequence, command and ETX.
    ramka.reserve(4 + dane.size());
    Otworz(ramka, s, rozkaz);
    ramka.append(dane);
    ramka.push_back(ETX);
    return ramka;
}

// The text up to, not including, the first 0x0D (and the stop bytes the caller gives).
std::string_view DoPierwszego(std::string_view pole, std::string_view stop)
{
    // Plain loops: find_first_of calls memchr on the stop bytes once for every byte.
    for (std::size_t koniec = 0; koniec < pole.size(); ++koniec)
        for (const char b : stop)
            if (pole[koniec] == b)
                return pole.substr(0, koniec);
    return pole;
}

// The cursor position of a display reply: two characters, leading blanks skipped, an
// optional sign, then digits to the end; anything else is no number and gives 0.
std::uint8_t CzytajLiczbe(std::string_view tekst)
{
    // Examples: " 7" gives 7, "12" gives 12, and "5 " gives 0 because a blank behind the digit is
    // not skipped.
    std::size_t i = 0;
    while (i < tekst.size() && tekst[i] == ' ')
        ++i;
    bool ujemna = false;
    if (i < tekst.size() && (tekst[i] == '+' || tekst[i] == '-')) {
        ujemna = tekst[i] == '-';
        ++i;
    }
    if (i == tekst.size())
        return 0;
    int wartosc = 0;
    for (; i < tekst.size(); ++i) {
        if (tekst[i] < '0' || tekst[i] > '9')
            return 0;
        wartosc = wartosc * 10 + (tekst[i] - '0');
    }
    // A negative number wraps modulo 256: "-5" comes out as 251.
    return static_cast<std::uint8_t>(ujemna ? -wartosc : wartosc);
}

} // namespace

std::uint8_t BajtCyfry(std::uint8_t v) { return static_cast<std::uint8_t>(0x30 + v); }

// The hundreds digit appears only from 100 on: 7 gives "07", while 123 gives "1", then 12 % 10 =
// "2", then "3".
void DopiszDwieCyfry(std::string &cel, std::uint8_t v)
{
    if (v >= 100)
        cel.push_back(static_cast<char>('0' + v / 100));
    cel.push_back(static_cast<char>('0' + v / 10 % 10));
    cel.push_back(static_cast<char>('0' + v % 10));
}

// The two markers agree below 0x80 and differ from there on: 0x85 stays 0x85 with OR but wraps to
// 0x05 with the addition. They are not interchangeable.
std::uint8_t ZnacznikOr(std::uint8_t v) { return static_cast<std::uint8_t>(v | 0x80); }
std::uint8_t ZnacznikAdd(std::uint8_t v) { return static_cast<std::uint8_t>(v + 0x80); }

std::uint8_t NastepnyNumer(std::uint8_t &licznik)
{
    // 0xFF wraps to 0 and is lifted to 0x80, so the numbers run in a circle from 0x80 to 0xFF.
    // None of them can equal STX or ETX, which matters because WydzielRamke looks for the end byte
    // right behind the STX.
    licznik = static_cast<std::uint8_t>(licznik + 1);
    if (licznik < 0x80)
        licznik = 0x80;
    return licznik;
}

std::string RegulaA(std::string_view tekst)
{
    std::string wynik(tekst);
    // An LF already at the end is not doubled; an empty text becomes a single LF.
    if (wynik.empty() || wynik.back() != LF)
        wynik.push_back(LF);
    return wynik;
}

std::string RegulaB(std::string_view tekst)
{
    if (tekst.empty())
        return std::string(2, LF);
    return RegulaA(tekst);
}

std::string RegulaC(std::string_view tekst)
{
    // The length counts the LF just added: 19 bytes go out with two LFs, 20 with one.
    std::string wynik = RegulaB(tekst);
    // An empty text arrives here as two LFs and leaves as three. A text that brings its own final
    // LF is counted as it stands.
    if (wynik.size() <= 20)
        wynik.push_back(LF);
    return wynik;
}

void ZbudujPotwierdzenie(std::string &cel, std::uint8_t sekwencja)
{
    cel.clear();
    cel.push_back(STX);
    cel.push_back(static_cast<char>(sekwencja));
    cel.push_back(ACK);
    cel.push_back(ETX);
}

std::string ZapytanieStatus(std::uint8_t s) { return Ramka(s, Status); }

std::string ZapytanieTekstStaly(std::uint8_t s, std::uint8_t numer, std::string_view tekst)
{
    std::string dane(1, static_cast<char>(BajtCyfry(numer)));
    dane += RegulaA(tekst);
    return Ramka(s, TekstStaly, dane);
}

std::string ZapytanieTekstReklamowy(std::uint8_t s, std::uint8_t numer, std::string_view tekst, std::uint8_t czas,
                                    std::uint8_t atrybut)
{
    // The fields have no separators, so their order is the format. Number 1, time 5, attribute 2
    // and text "A" give 31 30 35 82 41 0A.
    std::string dane(1, static_cast<char>(BajtCyfry(numer)));
    DopiszDwieCyfry(dane, czas);
    dane.push_back(static_cast<char>(ZnacznikAdd(atrybut)));
    dane += RegulaB(tekst);
    return Ramka(s, TekstReklamowy, dane);
}

std::string ZapytanieWyswietlacz(std::uint8_t s, std::string_view tekst, std::uint8_t dzwiek)
{
    std::string dane = RegulaC(tekst);
    // The sound goes last, behind a text whose length is not sent. The set top bit keeps it apart
    // from the end byte: sound 3 goes out as 0x83.
    dane.push_back(static_cast<char>(ZnacznikOr(dzwiek)));
    return Ramka(s, Wyswietlacz, dane);
}

std::string ZapytanieBezKasowania(std::uint8_t s, std::string_view tekst, std::uint8_t start, std::uint8_t kursor,
                                  std::uint8_t dzwiek)
{
    std::string dane;
    DopiszDwieCyfry(dane, start);
    DopiszDwieCyfry(dane, kursor);
    // The text goes in unchanged here, without the LF rules of the other display request; an empty
    // one adds nothing.
    dane.append(tekst);
    dane.push_back(static_cast<char>(ZnacznikOr(dzwiek)));
    return Ramka(s, TekstBezKasowania, dane);
}

std::string ZapytanieZapisPamieci(std::uint8_t s, std::uint8_t bank, std::string_view tekst)
{
    std::string dane;
    DopiszDwieCyfry(dane, bank);
    dane.append(tekst);
    return Ramka(s, ZapisPamieci, dane);
}

std::string ZapytanieOdczytPamieci(std::uint8_t s, std::uint8_t bank)
{
    std::string dane;
    DopiszDwieCyfry(dane, bank);
    return Ramka(s, OdczytPamieci, dane);
}

std::string ZapytanieUstawienie(std::uint8_t s, Rozkaz rozkaz, std::uint8_t ustawienie)
{
    return Ramka(s, rozkaz, std::string(1, static_cast<char>(BajtCyfry(ustawienie))));
}

std::string ZapytanieWlaczReklamy(std::uint8_t s) { return Ramka(s, WlaczReklamy, "1"); }

std::string ZapytanieDzwiek(std::uint8_t s, std::uint8_t dzwiek)
{
    return Ramka(s, DzwiekRozkaz, std::string(1, static_cast<char>(ZnacznikAdd(dzwiek))));
}

std::string ZapytanieBezDanych(std::uint8_t s, Rozkaz rozkaz) { return Ramka(s, rozkaz); }

void WydzielRamke(std::string &bufor, std::string &ramka)
{
    ramka.clear();
    // Without an STX nothing in the buffer can become a frame, so all of it is dropped.
    const auto poczatek = bufor.find(STX);
    if (poczatek == std::string::npos) {
        bufor.clear();
        return;
    }
    bufor.erase(0, poczatek);
    // A second STX inside does not restart the frame. From 41 02 80 06 03 02 81 the first call
    // cuts 02 80 06 03 and leaves 02 81, which the next call returns as partial.
    const auto koniec = bufor.find(ETX, 1);
    if (koniec == std::string::npos) {
        ramka.assign(bufor); // partial: waits in the buffer for more bytes
        return;
    }
    ramka.assign(bufor, 0, koniec + 1);
    bufor.erase(0, koniec + 1);
}

// False has two meanings: a partial frame is still in the buffer, while a short one such as 02 03
// has already been taken off it.
bool CzyKompletna(std::string_view ramka) { return ramka.size() >= 3 && ramka.back() == ETX; }

// Neither of these two checks the length, so CzyKompletna must have accepted the frame first.
std::uint8_t Sekwencja(std::string_view ramka) { return static_cast<std::uint8_t>(ramka[1]); }
std::uint8_t RodzajRamki(std::string_view ramka) { return static_cast<std::uint8_t>(ramka[2]); }

std::string_view KodKreskowy(std::string_view ramka)
{
    // The minimum keeps substr from throwing on a frame shorter than three bytes.
    return DoPierwszego(ramka.substr(std::min<std::size_t>(3, ramka.size())), std::string_view("\x03\x0D", 2));
}

std::uint8_t Klawisz(std::string_view ramka) { return ramka.size() > 3 ? static_cast<std::uint8_t>(ramka[3]) : 0; }

// Fields that a short frame lacks stay zero or empty. For 02 80 38 31 85 followed by "1.2" and 03,
// the digit is 1, the flags are 5 with the top bit masked off, and the firmware is 9 - 6 = 3 bytes
// long.
DaneStatusu CzytajStatus(std::string_view ramka)
{
    DaneStatusu wynik{0, 0, {}};
    if (ramka.size() > 3)
        wynik.cyfra = static_cast<std::uint8_t>(static_cast<std::uint8_t>(ramka[3]) - 0x30);
    if (ramka.size() > 4)
        wynik.flagi = static_cast<std::uint8_t>(ramka[4]) & 0x7F;
    // From position 6 to the first CR; without a CR it stops before the end byte.
    if (ramka.size() > 5)
        wynik.firmware = DoPierwszego(ramka.substr(5, ramka.size() - 1 - 5), std::string_view("\x0D", 1));
    return wynik;
}

std::string_view TekstPamieci(std::string_view ramka)
{
    // Below four bytes the length computed further down would wrap around; at four there is no
    // text between command and end byte.
    if (ramka.size() <= 4)
        return {};
    return DoPierwszego(ramka.substr(3, ramka.size() - 1 - 3), std::string_view("\x0D", 1));
}

// The cursor is found from the end: two characters before the ETX. The text is what lies between
// it and the three leading bytes, so 02 80 37 "AB" "12" 03 has 8 - 6 = 2 bytes of text and cursor
// 12.
DaneWyswietlacza CzytajWyswietlacz(std::string_view ramka)
{
    DaneWyswietlacza wynik{{}, 0};
    if (ramka.size() >= 6)
        wynik.tekst = DoPierwszego(ramka.substr(3, ramka.size() - 3 - 3), std::string_view("\x0D", 1));
    if (ramka.size() >= 4)
        wynik.kursor = CzytajLiczbe(ramka.substr(ramka.size() - 3, 2));
    return wynik;
}

} // namespace velquard::ramka
