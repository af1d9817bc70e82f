#include "code_page.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <utility>

namespace {

// The Polish letters: code page 1250 byte, code page 852 byte.
constexpr std::array<std::pair<unsigned char, unsigned char>, 18> kPolskieLitery{{
    {0xA5, 0xA4},
    {0xB9, 0xA5}, // Ą ą
    {0xC6, 0x8F},
    {0xE6, 0x86}, // Ć ć
    {0xCA, 0xA8},
    {0xEA, 0xA9}, // Ę ę
    {0xA3, 0x9D},
    {0xB3, 0x88}, // Ł ł
    {0xD1, 0xE3},
    {0xF1, 0xE4}, // Ń ń
    {0xD3, 0xE0},
    {0xF3, 0xA2}, // Ó ó
    {0x8C, 0x97},
    {0x9C, 0x98}, // Ś ś
    {0x8F, 0x8D},
    {0x9F, 0xAB}, // Ź ź
    {0xAF, 0xBD},
    {0xBF, 0xBE}, // Ż ż
}};

// Runs iconv over the whole input; unconvertible characters become '?'.
std::string Przekoduj(const char *z, const char *na, std::string_view wejscie)
{
    iconv_t cd = iconv_open(na, z);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(wejscie);
    std::string wyjscie;
    wyjscie.resize(wejscie.size() * 4 + 4);
    char *we = const_cast<char *>(wejscie.data());
    std::size_t weZostalo = wejscie.size();
    char *wy = wyjscie.data();
    std::size_t wyZostalo = wyjscie.size();
    while (weZostalo > 0) {
        if (iconv(cd, &we, &weZostalo, &wy, &wyZostalo) != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            break; // cannot happen with four bytes per input byte
        // EILSEQ or EINVAL: skip one input character, write '?'
        // The character that failed: its first byte and the continuation bytes that
        // follow it (at most three), so one bad character gives one '?' and a broken
        // sequence never swallows the character after it.
        std::size_t pominac = 1;
        if (std::string_view(z) == "UTF-8")
            while (pominac < 4 && pominac < weZostalo && (static_cast<unsigned char>(we[pominac]) & 0xC0) == 0x80)
                ++pominac;
        we += pominac;
        weZostalo -= pominac;
        if (wyZostalo > 0) {
            *wy++ = '?';
            --wyZostalo;
        }
    }
    iconv_close(cd);
    wyjscie.resize(wyjscie.size() - wyZostalo);
    return wyjscie;
}

} // namespace

unsigned char ZnakNa852(unsigned char znak)
{
    for (const auto &[cp1250, cp852] : kPolskieLitery)
        if (znak == cp1250)
            return cp852;
    return znak;
}

unsigned char ZnakZ852(unsigned char znak)
{
    for (const auto &[cp1250, cp852] : kPolskieLitery)
        if (znak == cp852)
            return cp1250;
    return znak;
}

std::string TekstNa852(std::string_view tekst)
{
    std::string wynik(tekst);
    for (auto &znak : wynik)
        znak = static_cast<char>(ZnakNa852(static_cast<unsigned char>(znak)));
    return wynik;
}

std::string TekstZ852(std::string_view tekst)
{
    std::string wynik(tekst);
    for (auto &znak : wynik)
        znak = static_cast<char>(ZnakZ852(static_cast<unsigned char>(znak)));
    return wynik;
}

std::string Utf8NaCp1250(std::string_view utf8) { return Przekoduj("UTF-8", "CP1250", utf8); }

std::string Cp1250NaUtf8(std::string_view cp1250) { return Przekoduj("CP1250", "UTF-8", cp1250); }
