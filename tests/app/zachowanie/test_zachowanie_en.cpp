// The English edition's behaviour on a face without a toolkit: its memo lines, the
// keypad test's state machine on the terminal's display, the status screens going to
// the address field's terminal, the commands it does not bind, its texts windows'
// differences, and the table's names.
#include "falszywy_widok.h"

#include "code_page.h"
#include "teksty_okien.h"
#include "teksty_reklamowe.h"
#include "teksty_stale.h"
#include "test_klawiatury.h"

#include <gtest/gtest.h>

#include <set>

using Linie = std::vector<std::string>;

namespace {

void Dowolna() {}

const std::string Ekran1 = "        MENU        1 KEY TEST          ";
const std::string Ekran2 = "        MENU        2 BARCODE TEST      ";
const std::string Ekran3 = "        MENU        3 TERMINAL STATUS   ";

Wywolanie Ekran(const std::string &a, const std::string &tekst, int dzwiek)
{
    return W("WpiszTekstNaWyswietlacz", {a, tekst, std::to_string(dzwiek)});
}
Wywolanie Wiersz(const std::string &a, const std::string &tekst, int start)
{
    return W("WpiszTekstNaWyswietlaczBezKasowania", {a, tekst, std::to_string(start), "0", "0"});
}

class OknoGlowneEn : public ::testing::Test {
protected:
    void SetUp() override
    {
        NowaBiblioteka();
        CzekanieTestu = nullptr;
    }
    FalszywyWidokGlowny widok;
    zachowanie::TOknoGlowne okno{widok};
};

TEST_F(OknoGlowneEn, StartsWithTheInvitationAndNoIcon)
{
    EXPECT_TRUE(zachowanie::TOknoGlowne::PokazNaStarcie(true));
    EXPECT_TRUE(zachowanie::TOknoGlowne::PokazNaStarcie(false));
    okno.FormCreate();
    EXPECT_TRUE(widok.ikona.empty());
    okno.FormActivate();
    EXPECT_EQ(widok.memo.linie, (Linie{"", "To start test press any key ", "on terminal's keypad...."}));
}

TEST_F(OknoGlowneEn, TheKeypadTestFollowsTheTerminalsKeys)
{
    const std::string a = "198.18.1.1";
    struct Krok {
        char klawisz;
        std::uint8_t zrodlo;
        std::vector<Wywolanie> wywolania;
    };
    // From program start: menu 1 selected, no test.
    const std::vector<Krok> kroki = {
        {'7', 0, {Ekran(a, Ekran1, 1)}}, // any other key: the menu again
        {'7', 1, {}},                    // not from the keypad: nothing
        {'a', 0, {Ekran(a, Ekran3, 1)}}, // up from 1: around to 3
        {'d', 0, {Ekran(a, Ekran1, 1)}}, // down from 3: around to 1
        {'d', 0, {Ekran(a, Ekran2, 1)}},
        {'f', 0, {Ekran(a, "    BARCODE TEST    ", 1)}},
        {'5', 0, {}},                    // the barcode test takes no keys but ESC
        {'c', 0, {Ekran(a, Ekran2, 1)}}, // ESC: back to the menu where it was
        {'a', 0, {Ekran(a, Ekran1, 1)}},
        {'f', 0, {Ekran(a, "   KEY   TEST       ", 1)}},
        {'5', 2, {Wiersz(a, "KEY:  5" + std::string(9, ' '), 21)}}, // any source during the test
        {'=', 0, {Wiersz(a, "SPECIAL KEY   ", 21)}},
        {'c', 0, {Ekran(a, Ekran1, 1)}},
        {'a', 0, {Ekran(a, Ekran3, 1)}},
        {'f', 0, {W("OdczytajStatus", {a})}},
    };
    int nr = 0;
    for (const auto &k : kroki) {
        SCOPED_TRACE(::testing::Message() << "step " << nr++ << " key " << k.klawisz);
        Wywolania().clear();
        OnKey(a.c_str(), static_cast<std::uint8_t>(k.klawisz), k.zrodlo);
        EXPECT_EQ(widok.memo.linie, Linie{std::string("Key: ") + k.klawisz});
        EXPECT_EQ(widok.Tekst("LiniaAdresuSprawdzarki"), a);
        EXPECT_EQ(Wywolania(), k.wywolania);
    }
}

TEST_F(OknoGlowneEn, TheBarcodeTestShowsScannedCodesPadded)
{
    OnBarcode("198.18.1.3", "123", 0); // no test running: the memo only
    EXPECT_EQ(widok.memo.linie, Linie{"Kod kreskowy: 123" + std::string(17, ' ')});
    EXPECT_TRUE(Wywolania().empty());

    TrybTestuKodow = true;
    OnBarcode("198.18.1.4", "123", 0);
    OnBarcode("198.18.1.4", "999", 1); // the last barcode read: not shown on the display
    OnBarcode("198.18.1.4", std::string(23, '8').c_str(), 0);
    EXPECT_EQ(Wywolania(), (std::vector{Wiersz("198.18.1.4", "123" + std::string(17, ' '), 21),
                                        Wiersz("198.18.1.4", std::string(23, '8'), 21)}));
}

TEST_F(OknoGlowneEn, StatusScreensGoToTheAddressFieldsTerminalWithTheirPauses)
{
    widok.teksty["LiniaAdresuSprawdzarki"] = "198.18.1.9";
    PozycjaMenu = 3;
    OnStatus("198.18.1.5", 0, 0x01 | 0x04, "FW 1.0");
    const std::string a = "198.18.1.9"; // OnStatus leaves the field as it is
    EXPECT_EQ(widok.Tekst("LiniaAdresuSprawdzarki"), a);
    EXPECT_TRUE(widok.memo.linie.empty());
    EXPECT_EQ(Wywolania(),
              (std::vector{Ekran(a, "IP: 198.18.1.5\nFW 1.0", 0), Wiersz(a, "TEKSTY REKLAMOWE: ON", 1),
                           Wiersz(a, TekstNa852(zachowanie::Cp("OBSŁUGA CZYTNIKA:OFF")), 21),
                           Wiersz(a, "ZASIL. CZYTNIKA:  ON", 1),
                           Wiersz(a, TekstNa852(zachowanie::Cp("PODŚWIETLENIE:   OFF")), 21), Ekran(a, Ekran3, 0)}));
    EXPECT_EQ(widok.pauzy, (std::vector{999, 49, 999, 49, 950}));
}

TEST_F(OknoGlowneEn, CommandsThatTheEditionDoesNotBindSendNothing)
{
    widok.teksty["LiniaAdresuSprawdzarki"] = "198.18.1.1";
    widok.teksty["TWysw"] = "x";
    okno.Button1Click();
    okno.bDzwiekClick();
    okno.bOdczytajPamiecClick();
    okno.bPamiecClick();
    EXPECT_TRUE(Wywolania().empty());
    okno.Button4Click(); // bound in both editions
    EXPECT_EQ(Wywolania(), std::vector{Ekran("198.18.1.1", "x", 0)});
}

TEST(OknaTekstowEn, TheEditionsWordingAndPausesAndNoSwitchingOn)
{
    NowaBiblioteka();
    FalszywyMemo memo;
    FalszywyWidok stale, reklamy;
    stale.teksty = {{"eIP", "1.2.3.4"}};
    for (int i = 0; i < 4; ++i)
        stale.teksty[zachowanie::TOknoTextowStalych::NazwyTekstow[i]] = "";
    stale.zaznaczone = {{"Zapisz1", true}, {"Zapisz2", false}};
    EXPECT_EQ(zachowanie::TOknoTextowStalych::TekstyPoczatkowe()[0], "   SPRAWDZARKA CEN  ");
    zachowanie::TOknoTextowStalych oknoStale(stale, memo);
    oknoStale.Button1Click();
    EXPECT_EQ(memo.linie, Linie{zachowanie::Cp("Zapisuję teksty stałe do sprzewdzarki nr1.2.3.4...")});
    EXPECT_EQ(stale.pauzy, (std::vector{50, 50}));

    reklamy.teksty = {{"eIP", "1.2.3.5"}};
    reklamy.zaznaczone = {{"CzyEfekty", false}};
    reklamy.grupy = {{"WyborKierunku", -1}, {"WyborKasuj", -1}};
    for (int i = 0; i < 10; ++i) {
        reklamy.teksty[zachowanie::TOknoTextowReklamowych::NazwaLinii1(i)] = "";
        reklamy.teksty[zachowanie::TOknoTextowReklamowych::NazwaLinii2(i)] = "";
        reklamy.zaznaczone[zachowanie::TOknoTextowReklamowych::NazwaZaznaczenia(i)] = i == 0;
        reklamy.pola[zachowanie::TOknoTextowReklamowych::NazwaCzasu(i)] = {1, 0, 99, {}};
    }
    zachowanie::TOknoTextowReklamowych oknoReklam(reklamy, memo);
    Wywolania().clear();
    oknoReklam.ZapiszTexty();
    EXPECT_EQ(Wywolania(), std::vector{W("WpiszTekstReklamowy", {"1.2.3.5", "0", "\n\n", "1", "0"})});
    EXPECT_EQ(reklamy.pauzy, std::vector{50});
}

TEST(TabelaBiblioteki, TheEnglishEditionLooksUpItsOwnNamesOnly)
{
    for (const auto petla : {biblioteka::PetlaZdarzen::Z, biblioteka::PetlaZdarzen::Bez}) {
        std::set<std::string> szukane;
        biblioteka::Tabela tabela;
        std::string brak;
        const bool wszystkie = biblioteka::Wypelnij(
            tabela,
            [&](const char *nazwa) -> void (*)() {
                szukane.insert(nazwa);
                return &Dowolna; // any function: only the names count
            },
            &brak, petla);
        EXPECT_TRUE(wszystkie);
        std::set<std::string> oczekiwane = {"TerminalServiceStarted",
                                            "TerminalServiceStop",
                                            "ReadStatus",
                                            "SetFixedText",
                                            "SetAdvertisementText",
                                            "DisplayText",
                                            "DisplayTextWithoutClearing",
                                            "HandleScanner",
                                            "ScannerPowerSupply",
                                            "AdvertisementsOn",
                                            "BackLight",
                                            "ReadLastChar",
                                            "ReadLastBarcode"};
        if (petla == biblioteka::PetlaZdarzen::Z)
            oczekiwane.insert({"ProcessEvents", "EventDescriptor"});
        EXPECT_EQ(szukane, oczekiwane);
        EXPECT_EQ(tabela.Dzwiek, nullptr);
        EXPECT_EQ(tabela.WpiszTekstDoPamieci, nullptr);
        EXPECT_NE(tabela.OdczytajStatus, nullptr);
        EXPECT_EQ(tabela.ObsluzZdarzenia == nullptr, petla == biblioteka::PetlaZdarzen::Bez);
    }

    biblioteka::Tabela tabela;
    std::string brak;
    EXPECT_FALSE(biblioteka::Wypelnij(
        tabela,
        [](const char *nazwa) -> void (*)() {
            return std::string(nazwa) == "BackLight" || std::string(nazwa) == "ReadLastChar" ? nullptr : &Dowolna;
        },
        &brak));
    EXPECT_EQ(brak, "BackLight"); // the first one missing
    EXPECT_EQ(tabela.PodswietlenieWyswietlenia, nullptr);
    EXPECT_NE(tabela.OdczytajStatus, nullptr);
}

} // namespace
