#include "teksty_reklamowe.h"

#include "biblioteka.h"
#include "pliki_tekstow.h"
#include "teksty_okien.h"
#include "texts_file.h"

namespace zachowanie {

const DialogPliku TOknoTextowReklamowych::odReklamowe{DialogPliku::Rodzaj::Otwarcie, Cp("Plik tekstów reklamowych"),
                                                      "rek"};
const DialogPliku TOknoTextowReklamowych::zdReklamowe{DialogPliku::Rodzaj::Zapis, Cp("Plik tekstów reklamowych"),
                                                      "rek"};

std::string TOknoTextowReklamowych::NazwaLinii1(int i) { return "LiniaTextu" + std::to_string(i + 1) + "1"; }
std::string TOknoTextowReklamowych::NazwaLinii2(int i) { return "LiniaTextu" + std::to_string(i + 1) + "2"; }
std::string TOknoTextowReklamowych::NazwaZaznaczenia(int i) { return "ZaznaczZapisz" + std::to_string(i + 1); }
std::string TOknoTextowReklamowych::NazwaCzasu(int i) { return "IleSekund" + std::to_string(i + 1); }

TOknoTextowReklamowych::TOknoTextowReklamowych(Widok &widok_, Memo &ekranMemo_) : widok(widok_), ekranMemo(ekranMemo_)
{
}

std::string TOknoTextowReklamowych::Adres() const { return widok.Tekst("eIP"); }

void TOknoTextowReklamowych::WlaczAtrybuty()
{
    const bool wlaczone = widok.Zaznaczone("CzyEfekty");
    if (!wlaczone) {
        widok.UstawItemIndex("WyborKierunku", -1);
        widok.UstawItemIndex("WyborKasuj", -1);
    }
    widok.UstawDostepne("WyborKierunku", wlaczone);
    widok.UstawDostepne("WyborKasuj", wlaczone);
}

int TOknoTextowReklamowych::KodAtrybutu() const
{
    const int kierunek = widok.ItemIndex("WyborKierunku");
    const int kasuj = widok.ItemIndex("WyborKasuj");
    if (kierunek < 0 || kasuj < 0 || kierunek > 1 || kasuj > 1)
        return 0;
    // from the right / from the left, keep / clear the previous text
    static constexpr int Kody[2][2] = {{1, 3}, {4, 2}};
    return Kody[kierunek][kasuj];
}

void TOknoTextowReklamowych::ZapiszTexty()
{
    UsunOstatniaLinie(ekranMemo);
    ekranMemo.DodajLinie(Cp("Zapisuję teksty ") + "reklamowe" + " do terminala nr " + Adres() + "...");

    Teksty = {};
    DoZapisu = {};
    int atrybut = 0;
    OperacjaNaTekstach = OperacjaTekstyReklamowe;

    std::array<AdvertisementInput, IleTekstow> wejscie{};
    for (int i = 0; i < IleTekstow; ++i) {
        if (i == 0)
            atrybut = KodAtrybutu();
        DoZapisu[i] = widok.Zaznaczone(NazwaZaznaczenia(i));
        if (DoZapisu[i])
            wejscie[i] = {widok.Tekst(NazwaLinii1(i)), widok.Tekst(NazwaLinii2(i)), true,
                          static_cast<std::uint8_t>(widok.Wartosc(NazwaCzasu(i)))};
        else
            wejscie[i].send = false;
    }
    Teksty = PrepareAdvertisementTexts(wejscie, widok.Zaznaczone("CzyEfekty"), static_cast<std::uint8_t>(atrybut));

    for (const TextRequest &zadanie : AdvertisementTextRequests(Teksty, DoZapisu)) {
        const std::string adres = Adres();
        biblioteka::WpiszTekstReklamowy(adres.c_str(), zadanie.number, zadanie.text.c_str(), zadanie.seconds,
                                        zadanie.attribute);
        PauzaPoZapisieTekstu(widok);
    }

    OperacjaNaTekstach = OperacjaBrak;
    if constexpr (!biblioteka::Angielska)
        Button2Click();
    widok.Ukryj();
}

void TOknoTextowReklamowych::Button1Click()
{
    const std::string pytanie = "Czy skasowa wszystkie teksty reklamowe w terminalu " + Adres() + "?";
    if (!widok.Pytanie("Uwaga", pytanie))
        return;

    OperacjaNaTekstach = OperacjaKasowanieReklam;
    ekranMemo.DodajLinie(Cp("Kasowanie tekstów reklamowych..."));
    const std::string adres = Adres();
    for (const TextRequest &zadanie : ClearAdvertisementRequests()) {
        biblioteka::WpiszTekstReklamowy(adres.c_str(), zadanie.number, zadanie.text.c_str(), zadanie.seconds,
                                        zadanie.attribute);
        PauzaPoKasowaniuTekstu(widok);
    }
    OperacjaNaTekstach = OperacjaBrak;
    widok.Ukryj();
}

void TOknoTextowReklamowych::Button2Click() { biblioteka::WlaczTekstyReklamowe(Adres().c_str()); }

void TOknoTextowReklamowych::Zapisz(Profil &profil) const
{
    AdvertisementTextsFile plik;
    plik.address = Adres();
    for (int i = 0; i < IleTekstow; ++i) {
        plik.line1[i] = widok.Tekst(NazwaLinii1(i));
        plik.line2[i] = widok.Tekst(NazwaLinii2(i));
        plik.seconds[i] = widok.Wartosc(NazwaCzasu(i));
    }
    WriteAdvertisementTexts(profil, plik);
}

void TOknoTextowReklamowych::Wczytaj(const Profil &profil)
{
    const AdvertisementTextsFile plik = ReadAdvertisementTexts(profil);
    widok.UstawTekst("eIP", plik.address);
    for (int i = 0; i < IleTekstow; ++i) {
        widok.UstawTekst(NazwaLinii1(i), plik.line1[i]);
        widok.UstawTekst(NazwaLinii2(i), plik.line2[i]);
    }
    // The face keeps each value within its field's range.
    for (int i = 0; i < IleTekstow; ++i)
        widok.UstawWartosc(NazwaCzasu(i), plik.seconds[i]);
}

void TOknoTextowReklamowych::bZapisClick()
{
    ZapiszPlikTekstow(widok, zdReklamowe, [this](Profil &profil) { Zapisz(profil); });
}

void TOknoTextowReklamowych::bOdczytClick()
{
    WczytajPlikTekstow(widok, odReklamowe, [this](const Profil &profil) { Wczytaj(profil); });
}

} // namespace zachowanie
