// The Polish edition's behaviour on a face without a toolkit: the memo lines of the
// callbacks, the address rule, the start and stop, the error report's message box, the
// command panel, the texts windows' rules and files, and the configuration dialog.
#include "falszywy_widok.h"

#include "code_page.h"
#include "teksty_okien.h"
#include "teksty_reklamowe.h"
#include "teksty_stale.h"
#include "ustawienia.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

using zachowanie::Cp;
using Linie = std::vector<std::string>;

namespace {

class OknoGlownePl : public ::testing::Test {
protected:
    void SetUp() override
    {
        NowaBiblioteka();
        OperacjaNaTekstach = OperacjaBrak;
    }
    FalszywyWidokGlowny widok;
    zachowanie::TOknoGlowne okno{widok};
};

TEST_F(OknoGlownePl, StartsOnceAtTheFirstActivationAndStopsAtTheEnd)
{
    EXPECT_FALSE(zachowanie::TOknoGlowne::PokazNaStarcie(true)); // waits in the notification area
    EXPECT_TRUE(zachowanie::TOknoGlowne::PokazNaStarcie(false));
    okno.FormCreate();
    EXPECT_EQ(widok.ikona, Linie{Cp("Obsługa VELQUARD NET KORVALD")});
    okno.FormActivate();
    okno.FormActivate();
    EXPECT_EQ(Wywolania(), std::vector{W("UruchomionoObslugeTerminali", {})});
    EXPECT_EQ(widok.obserwowany, 42);
    EXPECT_EQ(widok.memo.linie, Linie{"Czekam na kod kreskowy..."});

    okno.KoniecProgramu();
    okno.KoniecProgramu(); // once
    EXPECT_EQ(Wywolania().size(), 2u);
    EXPECT_EQ(Wywolania().back().nazwa, "ZatrzymanieObslugiTerminali");
    EXPECT_EQ(widok.obserwowany, -2); // no longer watched before the service closed it
    EXPECT_FALSE(widok.ikonaJest);
    EXPECT_EQ(widok.memo.linie, Linie{Cp("Zatrzymano obsługę terminali...")});
}

TEST_F(OknoGlownePl, AFailedStartShowsItsCodeAndText)
{
    FalszywaBiblioteka::kodStartu = 3;
    FalszywaBiblioteka::tekstStartu = "port zaj\xEAty"; // ę in code page 1250
    okno.FormActivate();
    EXPECT_EQ(widok.memo.linie, (Linie{Cp("Uruchamianie obsługi terminali:"), Cp("Błąd nr : 3 (port zajęty)")}));
    EXPECT_EQ(widok.obserwowany, -2);
}

TEST_F(OknoGlownePl, EveryCallbackButTheErrorSetsTheAddressField)
{
    struct Przypadek {
        const char *nazwa;
        std::function<void()> wywolaj;
        Linie linie;
        bool ustawiaAdres;
    };
    const std::vector<Przypadek> przypadki = {
        {"barcode from the terminal",
         [] { OnBarcode("10.0.0.2", "5901234", 0); },
         {"Kod kreskowy: 5901234", "(z terminala)", "", "Czekam na kod kreskowy..."},
         true},
        {"last barcode",
         [] { OnBarcode("10.0.0.2", "77", 1); },
         {"Kod kreskowy: 77", "(ostatnio odczytany)", "", "Czekam na kod kreskowy..."},
         true},
        {"barcode of another source",
         [] { OnBarcode("10.0.0.2", "77", 5); },
         {"Kod kreskowy: 77", "", "Czekam na kod kreskowy..."},
         true},
        {"status",
         [] { OnStatus("10.0.0.2", 0, 0x01 | 0x08 | 0x10 | 0x20, "v1.2"); },
         {"Terminal nr         : 10.0.0.2", "Wersja firmware        : v1.2", "Teksty reklamowe:   ON",
          Cp("Obsługa czytnika:       OFF"), "Zasilanie czytnika:     OFF", Cp("Podświetlenie:           ON"),
          Cp("!USZKODZONY WYŚWIETLACZ"), Cp("!NISKIE NAPIĘCIE BATERII PODTRZYMUJĄCEJ CMOS!"), "",
          "Czekam na kod kreskowy..."},
         true},
        {"memory, as stored (code page 1250)",
         [] { OnMemory("10.0.0.2", "Zaz\xF3\xB3\xE6"); },
         {"Terminal nr         : 10.0.0.2", "Dane z pamieci        : Zaz\xF3\xB3\xE6", "", "Czekam na kod kreskowy..."},
         true},
        {"display, from code page 852",
         [] { OnDisplay("10.0.0.2", "\xA5\x86", 7); },
         {"Adres IP     : 10.0.0.2", Cp("Wyświetlacz  : ąć"), "PozycjaKursora:7"},
         true},
        {"key of the keypad",
         [] { OnKey("10.0.0.2", '5', 0); },
         {"Adres IP     : 10.0.0.2", "Klawisz : 5", "(z klawiatury terminala", ""},
         true},
        {"key of the link test",
         [] { OnKey("10.0.0.2", 'a', 1); },
         {"Adres IP     : 10.0.0.2", "Klawisz : a", Cp("(test połączenia"), ""},
         true},
        {"last key",
         [] { OnKey("10.0.0.2", 'f', 2); },
         {"Adres IP     : 10.0.0.2", "Klawisz : f", Cp("(ostatnio nacisnięty)"), ""},
         true},
        {"error",
         [] { OnError("10.0.0.2", 1, 8, "brak odpowiedzi"); },
         {"Terminal nr : 10.0.0.2", Cp("Błąd nr : 8 (brak odpowiedzi)"), "", "Czekam na kod kreskowy..."},
         false},
    };
    for (const auto &p : przypadki) {
        SCOPED_TRACE(p.nazwa);
        widok.teksty["LiniaAdresuSprawdzarki"] = "1.1.1.1";
        widok.memo.linie = {"old"};
        p.wywolaj();
        EXPECT_EQ(widok.memo.linie, p.linie);
        EXPECT_EQ(widok.Tekst("LiniaAdresuSprawdzarki"), p.ustawiaAdres ? "10.0.0.2" : "1.1.1.1");
    }
    EXPECT_TRUE(widok.komunikaty.empty()); // no text operation ran
}

TEST_F(OknoGlownePl, TheErrorOfATextOperationShowsItsBoxOnceAndClearsTheIndicator)
{
    const std::vector<std::pair<std::uint8_t, const char *>> przypadki = {
        {OperacjaTekstyStale, "Błąd zapisu tekstów stałych: "},
        {OperacjaTekstyReklamowe, "Błąd zapisu tekstów reklamowych: "},
        {OperacjaKasowanieReklam, "Błąd kasowania tekstów reklamowych: "},
    };
    for (const auto &[operacja, tekst] : przypadki) {
        widok.komunikaty.clear();
        OperacjaNaTekstach = operacja;
        OnError("10.0.0.3", 3, 8, "x");
        OnError("10.0.0.3", 3, 8, "x"); // the same operation's next error: memo lines only
        EXPECT_EQ(widok.komunikaty, Linie{Cp(tekst)});
        EXPECT_EQ(OperacjaNaTekstach, OperacjaBrak);
    }
}

TEST_F(OknoGlownePl, CallbacksWithoutAMainWindowOrWithAFailingFaceReturnQuietly)
{
    widok.teksty.erase("LiniaAdresuSprawdzarki"); // the face throws on this control
    EXPECT_NO_THROW(OnBarcode("10.0.0.2", "1", 0));
    {
        FalszywyWidokGlowny drugi;
        auto *tymczasowe = new zachowanie::TOknoGlowne(drugi);
        delete tymczasowe;
    }
    EXPECT_EQ(zachowanie::OknoGlowne, nullptr);
    EXPECT_NO_THROW(OnKey("10.0.0.2", '1', 0));
    EXPECT_NO_THROW(OnError(nullptr, 0, 0, nullptr));
}

TEST_F(OknoGlownePl, PanelCommandsGoToTheAddressAsItStandsWithTheirFieldsTaken)
{
    widok.teksty["LiniaAdresuSprawdzarki"] = "10.0.0.9";
    widok.teksty["TWysw"] = Cp("Zażółć");
    widok.pola["seDzwiek"].wpis = "300"; // typed beyond the range: the maximum
    widok.pola["seStart"].wpis = "x";    // no number: the minimum
    widok.pola["seKursor"].wartosc = 12;
    widok.pola["seBank"].wartosc = 4;
    widok.teksty["mZapisDoPamieci"] = std::string(130, 'm');

    okno.DajStatus();
    EXPECT_EQ(widok.memo.linie, Linie{"Czekam na status z terminala nr 10.0.0.9..."});
    okno.Button1Click();
    okno.Button2Click();
    widok.teksty["LiniaAdresuSprawdzarki"] = "10.0.0.10"; // typed by the operator: the next commands go there
    okno.Button3Click();
    okno.bDzwiekClick();
    okno.Button4Click();
    okno.TWyswZapisClick();
    okno.bOdczytajPamiecClick();
    okno.bPamiecClick();
    widok.teksty["mZapisDoPamieci"] = "abc";
    okno.bPamiecClick();

    const std::string zazolc852 = TekstNa852(Cp("Zażółć"));
    EXPECT_EQ(Wywolania(), (std::vector{
                               W("OdczytajStatus", {"10.0.0.9"}),
                               W("OdczytajWyswietlacz", {"10.0.0.9"}),
                               W("OdczytajOstatniBarkod", {"10.0.0.9"}),
                               W("OdczytajOstatniKlawisz", {"10.0.0.10"}),
                               W("Dzwiek", {"10.0.0.10", "127"}),
                               W("WpiszTekstNaWyswietlacz", {"10.0.0.10", zazolc852, "127"}),
                               W("WpiszTekstNaWyswietlaczBezKasowania", {"10.0.0.10", zazolc852, "0", "12", "127"}),
                               W("OdczytajTekstZPamieci", {"10.0.0.10", "4"}),
                               W("WpiszTekstDoPamieci", {"10.0.0.10", "4", std::string(128, 'm')}),
                               W("WpiszTekstDoPamieci", {"10.0.0.10", "4", "abc" + std::string(125, ' ')}),
                           }));
}

TEST_F(OknoGlownePl, TheTrayIconTogglesTheWindowAndTheMenuOpensTheWindows)
{
    okno.TrayMessage(zachowanie::PowodIkony::LewyPrzycisk);
    EXPECT_TRUE(widok.widoczne);
    okno.TrayMessage(zachowanie::PowodIkony::LewyPrzycisk);
    EXPECT_FALSE(widok.widoczne);
    okno.TrayMessage(zachowanie::PowodIkony::Inny);
    EXPECT_FALSE(widok.menuZasobnika);
    okno.TrayMessage(zachowanie::PowodIkony::PrawyPrzycisk);
    EXPECT_TRUE(widok.menuZasobnika);
    okno.mOtworzClick();
    EXPECT_TRUE(widok.widoczne);
    okno.Ukryj1Click();
    EXPECT_FALSE(widok.widoczne);
    okno.Tekstyreklamowe1Click();
    okno.Tekstystae1Click();
    okno.Inneustawienia1Click();
    okno.Oprogramie1Click();
    EXPECT_EQ(widok.otwarte, (std::vector{zachowanie::Okno::TekstyReklamowe, zachowanie::Okno::TekstyStale,
                                          zachowanie::Okno::Ustawienia, zachowanie::Okno::AboutBox}));
    okno.mZakonczClick();
    EXPECT_TRUE(widok.zakonczono);
}

// The texts windows on their own faces, writing into a main window's memo.
class OknaTekstowPl : public ::testing::Test {
protected:
    void SetUp() override
    {
        NowaBiblioteka();
        OperacjaNaTekstach = OperacjaBrak;
        stale.teksty = {{"eIP", "10.0.0.5"}};
        for (int i = 0; i < 4; ++i)
            stale.teksty[zachowanie::TOknoTextowStalych::NazwyTekstow[i]] =
                zachowanie::TOknoTextowStalych::TekstyPoczatkowe()[i];
        stale.zaznaczone = {{"Zapisz1", true}, {"Zapisz2", true}};
        stale.widoczne = true;

        reklamy.teksty = {{"eIP", "10.0.0.6"}};
        reklamy.zaznaczone = {{"CzyEfekty", false}};
        reklamy.grupy = {{"WyborKierunku", -1}, {"WyborKasuj", -1}};
        for (int i = 0; i < 10; ++i) {
            reklamy.teksty[zachowanie::TOknoTextowReklamowych::NazwaLinii1(i)] = "";
            reklamy.teksty[zachowanie::TOknoTextowReklamowych::NazwaLinii2(i)] = "";
            reklamy.zaznaczone[zachowanie::TOknoTextowReklamowych::NazwaZaznaczenia(i)] = true;
            reklamy.pola[zachowanie::TOknoTextowReklamowych::NazwaCzasu(i)] = {1, i == 1 ? 1 : 0, 99, {}};
        }
        reklamy.widoczne = true;
        memo.linie = {"Czekam na kod kreskowy..."};
        katalog = std::filesystem::temp_directory_path() /
                  ("velqtest_zachowanie_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(katalog);
    }
    void TearDown() override { std::filesystem::remove_all(katalog); }

    static std::string Plik(const std::filesystem::path &plik)
    {
        std::ifstream f(plik, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    FalszywyMemo memo;
    FalszywyWidok stale, reklamy;
    zachowanie::TOknoTextowStalych oknoStale{stale, memo};
    zachowanie::TOknoTextowReklamowych oknoReklam{reklamy, memo};
    std::filesystem::path katalog;
};

TEST_F(OknaTekstowPl, FixedTextsGoInTickedPairsEachToTheAddressAsItStandsWithAPauseAfterEach)
{
    stale.zaznaczone["Zapisz1"] = false;
    stale.teksty["TextStaly3"] = "AB";
    stale.wPauzie = [this] { stale.teksty["eIP"] = "10.0.0.7"; }; // changed while the first one waits
    oknoStale.Button1Click();
    EXPECT_EQ(Wywolania(),
              (std::vector{W("WpiszTekstStaly", {"10.0.0.5", "2", std::string(9, ' ') + "AB" + std::string(9, ' ')}),
                           W("WpiszTekstStaly", {"10.0.0.7", "3", "       Z SERWEREM   "})}));
    EXPECT_EQ(stale.pauzy, (std::vector{49, 49}));
    // The memo's last line gives way to the writing line.
    EXPECT_EQ(memo.linie, Linie{Cp("Zapisuję teksty stałe do terminala nr10.0.0.5...")});
    EXPECT_EQ(OperacjaNaTekstach, OperacjaBrak);
    EXPECT_FALSE(stale.widoczne);
}

TEST_F(OknaTekstowPl, TheIndicatorStandsDuringTheSendingOfTexts)
{
    std::vector<std::uint8_t> wskaznik;
    stale.wPauzie = [&] { wskaznik.push_back(OperacjaNaTekstach); };
    oknoStale.Button1Click();
    reklamy.wPauzie = [&] { wskaznik.push_back(OperacjaNaTekstach); };
    oknoReklam.ZapiszTexty();
    reklamy.wPauzie = [&] { wskaznik.push_back(OperacjaNaTekstach); };
    oknoReklam.Button1Click();
    EXPECT_EQ(wskaznik,
              (std::vector<std::uint8_t>{OperacjaTekstyStale, OperacjaTekstyReklamowe, OperacjaKasowanieReklam}));
    EXPECT_EQ(OperacjaNaTekstach, OperacjaBrak);
}

TEST_F(OknaTekstowPl, DefaultsAndAFixedTextsFileSavedKeepingOtherKeysAndLoadedBack)
{
    oknoStale.Button4Click();
    EXPECT_EQ(stale.Tekst("TextStaly2"), "WERSJA PROGRAMU x.xx");
    stale.teksty["TextStaly1"] = std::string(25, 'd'); // longer than typing allows: kept whole

    const auto plik = katalog / "a.sta";
    {
        std::ofstream f(plik, std::ios::binary);
        f << "; mine\r\n[inne]\r\nk=v\r\n";
    }
    stale.wybranyPlik = plik;
    oknoStale.Button2Click();
    EXPECT_EQ(stale.dialogi.back().rodzaj, zachowanie::DialogPliku::Rodzaj::Zapis);
    EXPECT_EQ(stale.dialogi.back().rozszerzenie, "sta");
    const std::string zapisany = Plik(plik);
    EXPECT_EQ(zapisany.rfind("; mine\r\n[inne]\r\nk=v\r\n", 0), 0u) << zapisany;
    EXPECT_NE(zapisany.find("tekst0=" + std::string(25, 'd') + "\r\n"), std::string::npos) << zapisany;

    for (const char *nazwa : zachowanie::TOknoTextowStalych::NazwyTekstow)
        stale.teksty[nazwa] = "";
    stale.teksty["eIP"] = "";
    oknoStale.Button3Click();
    EXPECT_EQ(stale.dialogi.back().rodzaj, zachowanie::DialogPliku::Rodzaj::Otwarcie);
    EXPECT_EQ(stale.Tekst("TextStaly1"), std::string(25, 'd'));
    EXPECT_EQ(stale.Tekst("TextStaly4"), ""); // a profile string loses its blanks at both ends
    EXPECT_EQ(stale.Tekst("TextStaly2"), "WERSJA PROGRAMU x.xx");
    EXPECT_EQ(stale.Tekst("eIP"), "10.0.0.5");
    EXPECT_TRUE(stale.bledy.empty());
}

TEST_F(OknaTekstowPl, FilesThatCannotBeUsedShowTheirBoxAndChangeNothing)
{
    // Cancelled: nothing at all.
    stale.wybranyPlik.reset();
    oknoStale.Button2Click();
    oknoStale.Button3Click();
    // Missing on loading: nothing either.
    stale.wybranyPlik = katalog / "missing.sta";
    oknoStale.Button3Click();
    EXPECT_TRUE(stale.bledy.empty());
    EXPECT_FALSE(std::filesystem::exists(katalog / "missing.sta"));
    EXPECT_EQ(stale.Tekst("TextStaly1"), "    VELQUARD NET    ");

    // A folder in the file's place: neither read nor written.
    stale.wybranyPlik = katalog;
    oknoStale.Button3Click();
    oknoStale.Button2Click();
    ASSERT_EQ(stale.bledy.size(), 2u);
    EXPECT_EQ(stale.bledy[0].rfind(Cp("Nie można odczytać pliku ") + katalog.string() + ":\n", 0), 0u)
        << stale.bledy[0];
    EXPECT_EQ(stale.bledy[1].rfind(Cp("Nie można zapisać pliku ") + katalog.string() + ":\n", 0), 0u) << stale.bledy[1];
    EXPECT_EQ(stale.Tekst("TextStaly1"), "    VELQUARD NET    ");
    EXPECT_TRUE(Wywolania().empty());
}

TEST_F(OknaTekstowPl, AttributesComeFromBothGroupsAndSwitchedOffLoseTheirSelection)
{
    const int kody[2][2] = {{1, 3}, {4, 2}};
    for (int kierunek = -1; kierunek < 2; ++kierunek)
        for (int kasuj = -1; kasuj < 2; ++kasuj) {
            reklamy.grupy = {{"WyborKierunku", kierunek}, {"WyborKasuj", kasuj}};
            EXPECT_EQ(oknoReklam.KodAtrybutu(), kierunek < 0 || kasuj < 0 ? 0 : kody[kierunek][kasuj])
                << kierunek << " " << kasuj;
        }
    reklamy.zaznaczone["CzyEfekty"] = true;
    oknoReklam.WlaczAtrybuty();
    EXPECT_TRUE(reklamy.dostepne["WyborKierunku"] && reklamy.dostepne["WyborKasuj"]);
    EXPECT_EQ(reklamy.ItemIndex("WyborKierunku"), 1); // kept while on
    reklamy.zaznaczone["CzyEfekty"] = false;
    oknoReklam.WlaczAtrybuty();
    EXPECT_FALSE(reklamy.dostepne["WyborKierunku"] || reklamy.dostepne["WyborKasuj"]);
    EXPECT_EQ(reklamy.ItemIndex("WyborKierunku"), -1);
    EXPECT_EQ(reklamy.ItemIndex("WyborKasuj"), -1);
}

TEST_F(OknaTekstowPl, AdvertisementsGoTickedWithTheAttributeThenSwitchedOnAndTheWindowHides)
{
    reklamy.teksty["LiniaTextu11"] = "1";
    reklamy.teksty["LiniaTextu12"] = "2";
    for (int i = 1; i < 10; ++i)
        reklamy.zaznaczone[zachowanie::TOknoTextowReklamowych::NazwaZaznaczenia(i)] = false;
    reklamy.zaznaczone["ZaznaczZapisz3"] = true; // blank: sent as LF LF
    reklamy.pola["IleSekund3"].wpis = "150";
    reklamy.zaznaczone["CzyEfekty"] = true;
    reklamy.grupy = {{"WyborKierunku", 1}, {"WyborKasuj", 1}};
    oknoReklam.ZapiszTexty();
    const std::string pierwszy = "1" + std::string(19, ' ') + "2" + std::string(19, ' ');
    EXPECT_EQ(Wywolania(), (std::vector{W("WpiszTekstReklamowy", {"10.0.0.6", "0", pierwszy, "1", "2"}),
                                        W("WpiszTekstReklamowy", {"10.0.0.6", "2", "\n\n", "99", "2"}),
                                        W("WlaczTekstyReklamowe", {"10.0.0.6"})}));
    EXPECT_EQ(reklamy.pauzy, (std::vector{49, 49}));
    EXPECT_EQ(memo.linie, Linie{Cp("Zapisuję teksty reklamowe do terminala nr 10.0.0.6...")});
    EXPECT_TRUE(oknoReklam.DoZapisu[0] && !oknoReklam.DoZapisu[1] && oknoReklam.DoZapisu[2]);
    EXPECT_FALSE(reklamy.widoczne);
}

TEST_F(OknaTekstowPl, DeletingAsksFirstAndSendsTenDeletions)
{
    reklamy.odpowiedz = false;
    oknoReklam.Button1Click();
    ASSERT_EQ(reklamy.pytania.size(), 1u);
    EXPECT_EQ(reklamy.pytania[0], (std::pair<std::string, std::string>{
                                      "Uwaga", "Czy skasowa wszystkie teksty reklamowe w terminalu 10.0.0.6?"}));
    EXPECT_TRUE(Wywolania().empty());
    EXPECT_TRUE(reklamy.widoczne);

    reklamy.odpowiedz = true;
    oknoReklam.Button1Click();
    ASSERT_EQ(Wywolania().size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Wywolania()[i], W("WpiszTekstReklamowy", {"10.0.0.6", std::to_string(i), "\n\n", "0", "0"}));
    EXPECT_EQ(reklamy.pauzy, std::vector<int>(10, 50));
    EXPECT_EQ(memo.linie.back(), Cp("Kasowanie tekstów reklamowych..."));
    EXPECT_FALSE(reklamy.widoczne);
}

TEST_F(OknaTekstowPl, AnAdvertisementsFileLoadsTimesWithinTheirFieldsRange)
{
    const auto plik = katalog / "a.rek";
    {
        std::ofstream f(plik, std::ios::binary);
        f << "[teksty reklamowe]\r\nip=10.9.9.9\r\ntekst11=\xA3\xF3\xE6\r\nczas1=5\r\nczas2=0\r\nczas3=500\r\n";
    }
    reklamy.wybranyPlik = plik;
    oknoReklam.bOdczytClick();
    EXPECT_EQ(reklamy.dialogi.back().rozszerzenie, "rek");
    EXPECT_EQ(reklamy.Tekst("eIP"), "10.9.9.9");
    EXPECT_EQ(reklamy.Tekst("LiniaTextu11"), "\xA3\xF3\xE6");
    EXPECT_EQ(reklamy.Wartosc("IleSekund1"), 5);
    EXPECT_EQ(reklamy.Wartosc("IleSekund2"), 1); // its field starts at 1
    EXPECT_EQ(reklamy.Wartosc("IleSekund3"), 99);
    EXPECT_EQ(reklamy.Wartosc("IleSekund4"), 1); // missing: the default
}

TEST(UstawieniaPl, EachButtonSendsItsGroupsSettingToTheTypedAddress)
{
    NowaBiblioteka();
    FalszywyWidok widok;
    widok.teksty = {{"eIP", "10.0.0.8"}};
    widok.grupy = {{"ObslugaCzytnika", 0}, {"ZasilanieCzytnika", 1}, {"PodswietlenieWyswietlacza", 0}};
    zachowanie::TUstawienia okno(widok);
    okno.bObslugaCzytnikaClick();
    okno.bZasilanieCzytnikaClick();
    okno.bPodswietlenieClick();
    EXPECT_EQ(Wywolania(),
              (std::vector{W("ObslugaCzytnikaKodow", {"10.0.0.8", "0"}), W("ZasilanieCzytnikaKodow", {"10.0.0.8", "1"}),
                           W("PodswietlenieWyswietlenia", {"10.0.0.8", "0"})}));
}

void Dowolna() {}

TEST(WartoscPola, ASpinEditsTextAsTheLibraryTakesIt)
{
    const std::vector<std::pair<const char *, int>> przypadki = {
        {"7", 7}, {" 7 ", 7}, {"0", 1},  {"40", 40}, {"41", 40},  {"99999999999999999999", 40},
        {"", 1},  {"x", 1},   {"7x", 1}, {"-3", 1},  {"0x10", 1},
    };
    for (const auto &[tekst, wartosc] : przypadki)
        EXPECT_EQ(zachowanie::WartoscPola(tekst, 1, 40), wartosc) << '"' << tekst << '"';
}

TEST(Memo, TheLastLineGoesAndTheOthersStay)
{
    FalszywyMemo memo;
    zachowanie::UsunOstatniaLinie(memo); // none: nothing
    EXPECT_TRUE(memo.linie.empty());
    memo.linie = {"a", "", "c"};
    zachowanie::UsunOstatniaLinie(memo);
    EXPECT_EQ(memo.linie, (Linie{"a", ""}));
}

TEST(TabelaBiblioteki, ThePolishEditionLooksUpItsOwnNamesOnly)
{
    std::set<std::string> szukane;
    biblioteka::Tabela tabela;
    EXPECT_TRUE(biblioteka::Wypelnij(tabela, [&](const char *nazwa) -> void (*)() {
        szukane.insert(nazwa);
        return &Dowolna;
    }));
    EXPECT_EQ(szukane,
              (std::set<std::string>{"UruchomionoObslugeTerminali", "ZatrzymanieObslugiTerminali", "ObsluzZdarzenia",
                                     "DeskryptorZdarzen", "OdczytajStatus", "WpiszTekstStaly", "WpiszTekstReklamowy",
                                     "WpiszTekstNaWyswietlacz", "WpiszTekstNaWyswietlaczBezKasowania",
                                     "ObslugaCzytnikaKodow", "ZasilanieCzytnikaKodow", "WlaczTekstyReklamowe",
                                     "PodswietlenieWyswietlenia", "OdczytajOstatniKlawisz", "OdczytajOstatniBarkod",
                                     "Dzwiek", "OdczytajWyswietlacz", "OdczytajTekstZPamieci", "WpiszTekstDoPamieci"}));
    EXPECT_NE(tabela.WpiszTekstDoPamieci, nullptr);
}

} // namespace
