#include "profile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace {

std::string_view Przytnij(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only; other bytes must be equal, so a Polish letter matches only in the same
// case.
bool RowneBezWielkosci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto male = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (male(a[i]) != male(b[i]))
            return false;
    return true;
}

// The name of a section header line "[name]", or nothing for other lines.
std::optional<std::string_view> NazwaSekcji(std::string_view linia)
{
    linia = Przytnij(linia);
    if (linia.empty() || linia.front() != '[')
        return std::nullopt;
    linia.remove_prefix(1);
    // Without a closing bracket find gives npos and the rest of the line is the name. Text after
    // the bracket is ignored: "[ abc ] x" names abc.
    const auto koniec = linia.find(']');
    return Przytnij(linia.substr(0, koniec));
}

struct LiniaKlucza {
    std::string_view klucz;
    std::string_view wartosc;
};

// "key=value" with both parts trimmed; comments and lines without "=" are no keys.
std::optional<LiniaKlucza> RozbierzKlucz(std::string_view linia)
{
    const std::string_view przycieta = Przytnij(linia);
    if (przycieta.empty() || przycieta.front() == ';')
        return std::nullopt;
    // The first "=" divides the line, so "a=b=c" has the key a and the value b=c.
    const auto rowna = przycieta.find('=');
    if (rowna == std::string_view::npos)
        return std::nullopt;
    const std::string_view klucz = Przytnij(przycieta.substr(0, rowna));
    if (klucz.empty())
        return std::nullopt;
    return LiniaKlucza{klucz, Przytnij(przycieta.substr(rowna + 1))};
}

// Line indexes of the first section of that name: its header and the line after its end.
struct ZakresSekcji {
    std::size_t naglowek;
    std::size_t koniec;
};

std::optional<ZakresSekcji> ZnajdzSekcje(const std::vector<std::string> &linie, std::string_view sekcja)
{
    for (std::size_t i = 0; i < linie.size(); ++i) {
        const auto nazwa = NazwaSekcji(linie[i]);
        if (!nazwa || !RowneBezWielkosci(*nazwa, sekcja))
            continue;
        std::size_t koniec = i + 1;
        // Only another header or the end of the list closes a section; comments, blank and
        // malformed lines belong to it. `koniec` is one past its last line.
        while (koniec < linie.size() && !NazwaSekcji(linie[koniec]))
            ++koniec;
        // The first match ends the search, so keys in a later section of the same name are not
        // seen.
        return ZakresSekcji{i, koniec};
    }
    return std::nullopt;
}

std::optional<std::size_t> ZnajdzKlucz(const std::vector<std::string> &linie, ZakresSekcji zakres,
                                       std::string_view klucz)
{
    for (std::size_t i = zakres.naglowek + 1; i < zakres.koniec; ++i) {
        const auto linia = RozbierzKlucz(linie[i]);
        if (linia && RowneBezWielkosci(linia->klucz, klucz))
            return i;
    }
    return std::nullopt;
}

// The sign comes before the base prefix: "-$10" gives -16, while "$-10" is refused.
std::optional<std::int32_t> Liczba(std::string_view tekst)
{
    bool ujemna = false;
    if (!tekst.empty() && (tekst.front() == '-' || tekst.front() == '+')) {
        ujemna = tekst.front() == '-';
        tekst.remove_prefix(1);
    }
    int podstawa = 10;
    if (tekst.starts_with('$')) {
        podstawa = 16;
        tekst.remove_prefix(1);
    } else if (tekst.starts_with("0x") || tekst.starts_with("0X")) {
        podstawa = 16;
        tekst.remove_prefix(2);
    }
    // from_chars takes no sign or prefix of its own here: digits only.
    if (tekst.empty() || tekst.front() == '-' || tekst.front() == '+')
        return std::nullopt;
    // With 64 bits, 2147483648 can be read before its sign is applied, so -2147483648 is accepted.
    // A number too long even for 64 bits makes from_chars report an error.
    std::int64_t wartosc = 0;
    const auto [koniec, blad] = std::from_chars(tekst.data(), tekst.data() + tekst.size(), wartosc, podstawa);
    // Both tests are needed: from_chars stops at the first strange character without an error, so
    // "12abc" would otherwise pass as 12.
    if (blad != std::errc() || koniec != tekst.data() + tekst.size())
        return std::nullopt;
    if (ujemna)
        wartosc = -wartosc;
    // "$FFFFFFFF" is 4294967295 and is refused, not taken as -1.
    if (wartosc < std::numeric_limits<std::int32_t>::min() || wartosc > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(wartosc);
}

} // namespace

Profil Profil::ZTekstu(std::string_view tekst)
{
    Profil profil;
    while (!tekst.empty()) {
        const auto lf = tekst.find('\n');
        std::string_view linia = tekst.substr(0, lf);
        if (linia.ends_with('\r'))
            linia.remove_suffix(1);
        profil.linie_.emplace_back(linia);
        if (lf == std::string_view::npos)
            break;
        // A final LF leaves nothing more to read, so a text of "a" and LF gives one line, without
        // an empty second one.
        tekst.remove_prefix(lf + 1);
    }
    return profil;
}

std::string Profil::Tekst() const
{
    std::string tekst;
    for (const auto &linia : linie_) {
        tekst += linia;
        tekst += "\r\n";
    }
    return tekst;
}

std::string Profil::CzytajTekst(std::string_view sekcja, std::string_view klucz, std::string_view domyslny) const
{
    const auto zakres = ZnajdzSekcje(linie_, sekcja);
    if (!zakres)
        return std::string(domyslny);
    const auto nr = ZnajdzKlucz(linie_, *zakres, klucz);
    if (!nr)
        return std::string(domyslny);
    // ZnajdzKlucz has already parsed this line with success, so the optional holds a value.
    return std::string(RozbierzKlucz(linie_[*nr])->wartosc);
}

std::int32_t Profil::CzytajLiczbe(std::string_view sekcja, std::string_view klucz, std::int32_t domyslna) const
{
    // The temporary string lasts to the end of the expression, so the view given to Liczba stays
    // valid.
    return Liczba(CzytajTekst(sekcja, klucz, "")).value_or(domyslna);
}

void Profil::ZapiszTekst(std::string_view sekcja, std::string_view klucz, std::string_view wartosc)
{
    std::string jednaLinia(wartosc);
    for (auto &znak : jednaLinia)
        if (znak == '\r' || znak == '\n')
            znak = ' ';

    const auto zakres = ZnajdzSekcje(linie_, sekcja);
    if (!zakres) {
        // Sets the new section off with a blank line, unless the profile has no lines or already
        // ends in a blank one.
        if (!linie_.empty() && !Przytnij(linie_.back()).empty())
            linie_.emplace_back();
        linie_.push_back(std::string("[").append(sekcja).append("]"));
        linie_.push_back(std::string(klucz) + "=" + jednaLinia);
        return;
    }
    // The new line is built in full before it is assigned, so the key's view into the old line is
    // still good while it is copied.
    if (const auto nr = ZnajdzKlucz(linie_, *zakres, klucz)) {
        // The key keeps its spelling in the file; only the value changes.
        linie_[*nr] = std::string(RozbierzKlucz(linie_[*nr])->klucz) + "=" + jednaLinia;
        return;
    }
    // After the section's last line that is not blank, so a blank line before the
    // next section stays where it was.
    std::size_t gdzie = zakres->koniec;
    // With the header at 0, a key at 1, a blank at 2 and the next header at 3, `gdzie` goes from 3
    // to 2 and the new key lands there. The bound keeps it behind the section's own header.
    while (gdzie > zakres->naglowek + 1 && Przytnij(linie_[gdzie - 1]).empty())
        --gdzie;
    linie_.insert(linie_.begin() + static_cast<std::ptrdiff_t>(gdzie), std::string(klucz) + "=" + jednaLinia);
}

void Profil::ZapiszLiczbe(std::string_view sekcja, std::string_view klucz, std::int32_t wartosc)
{
    ZapiszTekst(sekcja, klucz, std::to_string(wartosc));
}

WynikPliku CzytajProfilZPliku(const std::filesystem::path &plik, Profil &profil)
{
    // Emptied first, so that an early return does not leave the lines of an earlier file.
    profil = Profil();
    std::error_code blad;
    const auto stan = std::filesystem::status(plik, blad);
    if (!std::filesystem::exists(stan))
        return {WynikPliku::BrakPliku, {}};
    if (std::filesystem::is_directory(stan))
        return {WynikPliku::Blad, "is a directory"};
    // Binary mode brings the line ends in unchanged; ZTekstu takes them off.
    std::ifstream file(plik, std::ios::binary);
    if (!file)
        return {WynikPliku::Blad, std::strerror(errno)};
    std::ostringstream bajty;
    bajty << file.rdbuf();
    if (file.bad())
        return {WynikPliku::Blad, "read error"};
    profil = Profil::ZTekstu(bajty.str());
    return {};
}

WynikPliku ZapiszProfilDoPliku(const std::filesystem::path &plikWybrany, const Profil &profil)
{
    // A link is followed: its target is replaced and the link stays.
    std::error_code blad;
    std::filesystem::path plik = plikWybrany;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(plikWybrany, blad))) {
        const auto cel = std::filesystem::weakly_canonical(plikWybrany, blad);
        if (!blad)
            plik = cel;
    }
    // An existing file that may not be written is not replaced either, and a replaced
    // file keeps its permissions.
    const auto stan = std::filesystem::status(plik, blad);
    const bool istnieje = std::filesystem::exists(stan);
    if (istnieje) {
        if (std::filesystem::is_directory(stan))
            return {WynikPliku::Blad, "is a directory"};
        std::ofstream doZapisu(plik, std::ios::binary | std::ios::app);
        if (!doZapisu)
            return {WynikPliku::Blad, std::strerror(errno)};
    }

    // A new file beside the old one, renamed over it once it is whole: a failed
    // write leaves the old file as it was.
    std::filesystem::path tymczasowy = plik;
    tymczasowy += ".tmp" + std::to_string(::getpid());
    const std::string tekst = profil.Tekst();
    {
        std::ofstream file(tymczasowy, std::ios::binary | std::ios::trunc);
        if (!file)
            return {WynikPliku::Blad, std::strerror(errno)};
        file.write(tekst.data(), static_cast<std::streamsize>(tekst.size()));
        file.flush();
        if (!file) {
            const std::string opis = std::strerror(errno);
            std::filesystem::remove(tymczasowy, blad);
            return {WynikPliku::Blad, opis};
        }
    }
    if (istnieje)
        std::filesystem::permissions(tymczasowy, stan.permissions(), blad); // best effort
    std::filesystem::rename(tymczasowy, plik, blad);
    if (blad) {
        std::error_code usuniecie;
        std::filesystem::remove(tymczasowy, usuniecie);
        return {WynikPliku::Blad, blad.message()};
    }
    return {};
}
