#include "pliki_tekstow.h"

#include "biblioteka.h"
#include "code_page.h"
#include "teksty_okien.h"

namespace zachowanie {

namespace {

// The file's name as the error box shows it: with the platform's separators, in code
// page 1250 (a character that it lacks shows as '?').
std::string NazwaPliku(const std::filesystem::path &plik)
{
    std::filesystem::path wlasciwa = plik;
    wlasciwa.make_preferred();
    const std::u8string utf8 = wlasciwa.u8string();
    return Utf8NaCp1250(std::string_view(reinterpret_cast<const char *>(utf8.data()), utf8.size()));
}

std::string Opis(const char *polski, const char *angielski, const std::filesystem::path &plik, const std::string &opis)
{
    return Wg(polski, angielski) + " " + NazwaPliku(plik) + ":\n" + Utf8NaCp1250(opis);
}

} // namespace

std::string OpisBleduZapisu(const std::filesystem::path &plik, const std::string &opis)
{
    return Opis("Nie można zapisać pliku", "Cannot write the file", plik, opis);
}

std::string OpisBleduOdczytu(const std::filesystem::path &plik, const std::string &opis)
{
    return Opis("Nie można odczytać pliku", "Cannot read the file", plik, opis);
}

void ZapiszPlikTekstow(Widok &okno, const DialogPliku &dialog, const std::function<void(Profil &)> &zapisz)
{
    const auto plik = okno.WybierzPlik(dialog);
    if (!plik || plik->empty())
        return;
    // The keys of the window change; everything else in an existing file stays.  An
    // existing file that cannot be read is not written.
    Profil profil;
    WynikPliku wynik = CzytajProfilZPliku(*plik, profil);
    if (wynik.stan != WynikPliku::Blad) {
        zapisz(profil);
        wynik = ZapiszProfilDoPliku(*plik, profil);
    }
    if (wynik.stan == WynikPliku::Blad)
        okno.BladPliku(OpisBleduZapisu(*plik, wynik.opis));
}

void WczytajPlikTekstow(Widok &okno, const DialogPliku &dialog, const std::function<void(const Profil &)> &wczytaj)
{
    const auto plik = okno.WybierzPlik(dialog);
    if (!plik || plik->empty())
        return;
    Profil profil;
    const WynikPliku wynik = CzytajProfilZPliku(*plik, profil);
    if (wynik.stan == WynikPliku::BrakPliku)
        return;
    if (wynik.stan == WynikPliku::Blad) {
        okno.BladPliku(OpisBleduOdczytu(*plik, wynik.opis));
        return;
    }
    wczytaj(profil);
}

void PauzaPoZapisieTekstu(Widok &okno) { okno.CzekajRundy(biblioteka::Angielska ? 50 : 49); }

void PauzaPoKasowaniuTekstu(Widok &okno) { okno.CzekajRundy(50); }

} // namespace zachowanie
