#include "teksty_stale.h"

#include "biblioteka.h"
#include "pliki_tekstow.h"
#include "teksty_okien.h"
#include "texts_file.h"

namespace zachowanie {

const DialogPliku TOknoTextowStalych::odStale{DialogPliku::Rodzaj::Otwarcie, Cp("Plik tekstów stałych"), "sta"};
// The save dialog's description ends in a blank, as it always has.
const DialogPliku TOknoTextowStalych::zdStale{DialogPliku::Rodzaj::Zapis, Cp("Plik tekstów stałych "), "sta"};

const std::array<std::string, TOknoTextowStalych::IleTekstow> &TOknoTextowStalych::TekstyPoczatkowe()
{
    static const std::array<std::string, IleTekstow> teksty = {
        biblioteka::Angielska ? "   SPRAWDZARKA CEN  " : "    VELQUARD NET    ", "WERSJA PROG. SPRx.xx",
        "  BRAK KOMUNIKACJI  ", "     Z SERWEREM"};
    return teksty;
}

const std::array<std::string, TOknoTextowStalych::IleTekstow> &TOknoTextowStalych::TekstyDomyslne()
{
    // The same in both editions.
    static const std::array<std::string, IleTekstow> teksty = {"   VELQUARD NET     ", "WERSJA PROGRAMU x.xx",
                                                               " SERWER USZKODZONY  ", "                    "};
    return teksty;
}

TOknoTextowStalych::TOknoTextowStalych(Widok &widok_, Memo &ekranMemo_) : widok(widok_), ekranMemo(ekranMemo_) {}

void TOknoTextowStalych::Button1Click()
{
    UsunOstatniaLinie(ekranMemo);
    ekranMemo.DodajLinie(Wg("Zapisuję teksty stałe do terminala nr", "Zapisuję teksty stałe do sprzewdzarki nr") +
                         widok.Tekst("eIP") + "...");
    OperacjaNaTekstach = OperacjaTekstyStale;

    const bool para1 = widok.Zaznaczone("Zapisz1");
    const bool para2 = widok.Zaznaczone("Zapisz2");
    DoZapisu = {para1, para1, para2, para2};
    std::array<std::string, IleTekstow> teksty;
    for (int i = 0; i < IleTekstow; ++i)
        teksty[i] = widok.Tekst(NazwyTekstow[i]);
    Teksty = PrepareFixedTexts(teksty);

    for (const TextRequest &zadanie : FixedTextRequests(Teksty, DoZapisu)) {
        // The address as it stands when each text goes (a callback in the pause may not change it).
        const std::string adres = widok.Tekst("eIP");
        biblioteka::WpiszTekstStaly(adres.c_str(), zadanie.number, zadanie.text.c_str());
        PauzaPoZapisieTekstu(widok);
    }

    OperacjaNaTekstach = OperacjaBrak;
    widok.Ukryj();
}

void TOknoTextowStalych::Button4Click()
{
    for (int i = 0; i < IleTekstow; ++i)
        widok.UstawTekst(NazwyTekstow[i], TekstyDomyslne()[i]);
}

void TOknoTextowStalych::Zapisz(Profil &profil) const
{
    FixedTextsFile plik;
    plik.address = widok.Tekst("eIP");
    for (int i = 0; i < IleTekstow; ++i)
        plik.texts[i] = widok.Tekst(NazwyTekstow[i]);
    WriteFixedTexts(profil, plik);
}

void TOknoTextowStalych::Wczytaj(const Profil &profil)
{
    const FixedTextsFile plik = ReadFixedTexts(profil);
    widok.UstawTekst("eIP", plik.address);
    for (int i = 0; i < IleTekstow; ++i)
        widok.UstawTekst(NazwyTekstow[i], plik.texts[i]);
}

void TOknoTextowStalych::Button2Click()
{
    ZapiszPlikTekstow(widok, zdStale, [this](Profil &profil) { Zapisz(profil); });
}

void TOknoTextowStalych::Button3Click()
{
    WczytajPlikTekstow(widok, odStale, [this](const Profil &profil) { Wczytaj(profil); });
}

} // namespace zachowanie
