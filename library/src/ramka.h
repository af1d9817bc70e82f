// The datagram format spoken with the terminals: framing bytes, field encodings, the
// request frames the library sends, cutting frames out of received bytes and reading
// the frames a terminal sends.  Pure: bytes in, bytes or values out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velquard::ramka {

inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char ACK = 0x06;
inline constexpr char LF = 0x0A;
inline constexpr char CR = 0x0D;

// Command bytes of the frames.
enum Rozkaz : std::uint8_t {
    Potwierdzenie = 0x06,
    ZdarzenieKod = 0x31,     // barcode scanned
    ZdarzenieKlawisz = 0x32, // key pressed
    TekstBezKasowania = 0x35,
    Wyswietlacz = 0x34,
    DzwiekRozkaz = 0x36,
    OdczytWyswietlacza = 0x37,
    Status = 0x38,
    TekstReklamowy = 0x39,
    TekstStaly = 0x41,
    WlaczReklamy = 0x42,
    ObslugaCzytnika = 0x43,
    ZasilanieCzytnika = 0x44,
    Podswietlenie = 0x45,
    ZapisPamieci = 0x46,
    OdczytPamieci = 0x47,
    OstatniKlawisz = 0x48,
    OstatniKod = 0x49,
};

// Field encodings.
std::uint8_t BajtCyfry(std::uint8_t v);                 // 0x30 + v, modulo 256
void DopiszDwieCyfry(std::string &cel, std::uint8_t v); // "00".."99", "100".."255"
std::uint8_t ZnacznikOr(std::uint8_t v);                // v OR 0x80
std::uint8_t ZnacznikAdd(std::uint8_t v);               // (v + 0x80) modulo 256

// Advances a slot's sequence counter in place: +1, and below 0x80 becomes 0x80.
std::uint8_t NastepnyNumer(std::uint8_t &licznik);

// Text normalisation of the requests that carry a text.
std::string RegulaA(std::string_view tekst); // fixed text
std::string RegulaB(std::string_view tekst); // advertisement text
std::string RegulaC(std::string_view tekst); // display text

// Acknowledgement 02 s 06 03, written into an existing string (keeps its capacity).
void ZbudujPotwierdzenie(std::string &cel, std::uint8_t sekwencja);

// Request frames, each with the given sequence byte.
std::string ZapytanieStatus(std::uint8_t s);
std::string ZapytanieTekstStaly(std::uint8_t s, std::uint8_t numer, std::string_view tekst);
std::string ZapytanieTekstReklamowy(std::uint8_t s, std::uint8_t numer, std::string_view tekst, std::uint8_t czas,
                                    std::uint8_t atrybut);
std::string ZapytanieWyswietlacz(std::uint8_t s, std::string_view tekst, std::uint8_t dzwiek);
std::string ZapytanieBezKasowania(std::uint8_t s, std::string_view tekst, std::uint8_t start, std::uint8_t kursor,
                                  std::uint8_t dzwiek);
std::string ZapytanieZapisPamieci(std::uint8_t s, std::uint8_t bank, std::string_view tekst);
std::string ZapytanieOdczytPamieci(std::uint8_t s, std::uint8_t bank);
std::string ZapytanieUstawienie(std::uint8_t s, Rozkaz rozkaz, std::uint8_t ustawienie); // C, D, E
std::string ZapytanieWlaczReklamy(std::uint8_t s);
std::string ZapytanieDzwiek(std::uint8_t s, std::uint8_t dzwiek);
std::string ZapytanieBezDanych(std::uint8_t s, Rozkaz rozkaz); // 7, H, I

// Cuts the next frame out of the buffer: bytes before a 0x02 are dropped; a frame runs
// from a 0x02 to the first 0x03 after it.  A complete frame is taken off the buffer,
// and every byte behind it stays there.  Without a 0x03 the frame holds the partial
// frame and the buffer is left as it is, waiting for more bytes.
void WydzielRamke(std::string &bufor, std::string &ramka);

// True when a cut frame is to be handled: at least three bytes, ending in 0x03.
bool CzyKompletna(std::string_view ramka);

// Readers of a complete frame (positions count from 1 as on the wire).
std::uint8_t Sekwencja(std::string_view ramka);
std::uint8_t RodzajRamki(std::string_view ramka);
std::string_view KodKreskowy(std::string_view ramka); // 0x31, 0x49: from 4 to the first 0x03 or 0x0D
std::uint8_t Klawisz(std::string_view ramka);         // 0x32, 0x48: the byte at 4

struct DaneStatusu {
    std::uint8_t cyfra;
    std::uint8_t flagi;
    std::string_view firmware;
};
DaneStatusu CzytajStatus(std::string_view ramka);

std::string_view TekstPamieci(std::string_view ramka); // 0x47

struct DaneWyswietlacza {
    std::string_view tekst;
    std::uint8_t kursor;
};
DaneWyswietlacza CzytajWyswietlacz(std::string_view ramka);

} // namespace velquard::ramka
