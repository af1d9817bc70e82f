// Windows profile (INI) files as the texts files use them: 8-bit text (code page 1250),
// sections "[name]" and lines "key=value".  A profile keeps every line of its file, so
// writing a key changes that one line and leaves sections, comments and other keys as
// they were.  Reading follows the profile-string rules: section and key names match
// without regard to case, a missing section or key gives the default, blanks at both
// ends of a value are dropped.  Lines end in LF or CRLF on reading and CRLF on writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class Profil {
public:
    Profil() = default;
    // The lines of a file's bytes (LF or CRLF line ends).
    static Profil ZTekstu(std::string_view tekst);
    // The file's bytes, every line ended by CRLF.
    std::string Tekst() const;

    std::string CzytajTekst(std::string_view sekcja, std::string_view klucz, std::string_view domyslny) const;
    // Decimal with an optional sign, or hexadecimal after "$", "0x" or "0X"; any other
    // value, one out of the 32-bit range or a missing key gives the default.
    std::int32_t CzytajLiczbe(std::string_view sekcja, std::string_view klucz, std::int32_t domyslna) const;

    // Replaces the first such key of the section in place, else adds it after the
    // section's last line, else adds the section at the end of the file.  Line ends
    // inside a value become spaces: a value is one line.
    void ZapiszTekst(std::string_view sekcja, std::string_view klucz, std::string_view wartosc);
    void ZapiszLiczbe(std::string_view sekcja, std::string_view klucz, std::int32_t wartosc);

private:
    std::vector<std::string> linie_;
};

// The result of reading or writing a profile file.
struct WynikPliku {
    enum Stan { Dobrze, BrakPliku, Blad } stan = Dobrze;
    std::string opis; // what went wrong, for Blad
};

// Reads the file; BrakPliku when it does not exist (the profile stays empty).
WynikPliku CzytajProfilZPliku(const std::filesystem::path &plik, Profil &profil);

// Writes the profile into a new file beside the old one and renames it over the old
// one, so that a failed write leaves the old file whole.  As a text editor saves: an
// existing file that may not be written is refused, a replaced file keeps its
// permissions, and a link's target is replaced (the link stays).
WynikPliku ZapiszProfilDoPliku(const std::filesystem::path &plik, const Profil &profil);
