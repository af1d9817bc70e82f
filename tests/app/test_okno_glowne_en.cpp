// The English edition's main window on the recording stand-in: the frame, the start at
// once, the callbacks' memo lines, and the keypad test on the terminal's display.
#include "wspolne.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "czekanie.h"
#include "winietka.h"

#include <QElapsedTimer>

using namespace std::string_literals;

namespace {

// Each screen joins the display's two lines of 20 characters into one string of 40: MENU with
// eight blanks on either side fills the first, the padded item fills the second. Recorded calls
// are compared exactly, so a lost trailing blank fails the test.
const std::string Ekran1 = "        MENU        1 KEY TEST          ";
const std::string Ekran2 = "        MENU        2 BARCODE TEST      ";
const std::string Ekran3 = "        MENU        3 TERMINAL STATUS   ";
const std::string Adres = "198.18.1.1";

atrapa::Wywolanie Ekran(const std::string &tekst, int dzwiek, const std::string &adres = Adres)
{
    return W("DisplayText", {adres, tekst, std::to_string(dzwiek)});
}
// The start counts display positions from 1, so with 20 characters a line, 1 begins the upper line
// and 21 the lower one. The closing zeros are the cursor and the sound.
atrapa::Wywolanie Wiersz(const std::string &tekst, int start, const std::string &adres = Adres)
{
    return W("DisplayTextWithoutClearing", {adres, tekst, std::to_string(start), "0", "0"});
}

// The waits of the status sequence, recorded with the number of calls made before each.
std::vector<std::pair<std::size_t, int>> czekania;
// Stands in for the real wait and returns at once. Storing the number of calls made so far ties
// each wait to its place in the sequence: {2, 49} means 49 rounds after the second call.
void ZapiszCzekanie(int rundy) { czekania.emplace_back(atrapa::Wywolania().size(), rundy); }

} // namespace

// Drives the window through the same callbacks the library would call, then compares the memo, the
// address field and the recorded library calls. Some tests call the callbacks directly on a window
// that was never activated; those that need the event loop activate it first, which starts the
// service, and let a scheduled event arrive while they wait. The menu position and the test modes
// carry over from one key to the next, so the order of the calls in a test matters.
class TestOknoEn : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. Setting the hook again
    // matters because the nested-key test replaces it with the real wait, which would otherwise
    // stay in force.
    void init()
    {
        czekania.clear();
        CzekanieTestu = ZapiszCzekanie;
    }

    void ramka()
    {
        auto okno = NoweOkno();
        QCOMPARE(okno->windowTitle(), QStringLiteral("TEST VELQUARD NET"));
        QCOMPARE(okno->size(), QSize(717, 269));
        QCOMPARE(okno->Label1->text(), QStringLiteral("Active  terminal's IP"));
        // The window has not been shown, so isVisible() would be false for both children;
        // isVisibleTo() tells whether they would appear together with the window.
        QVERIFY(!okno->Panel->isVisibleTo(okno.get()));
        QVERIFY(okno->Legenda->isVisibleTo(okno.get()));
        QStringList legenda;
        for (QLabel *l : okno->Legenda->findChildren<QLabel *>())
            legenda << l->text();
        QCOMPARE(legenda, Q({"Terminal's keys", "1  2  3  4  5  a  b  c", "6  7  8  9  0  d  e  f",
                             "Meaning of keys during test", "c = ESC", "a = UP", "d = DOWN ", "f = ENTER"}));
        // Only "&About" can be seen; the settings menu is hidden and disabled.
        QStringList widoczne;
        for (QAction *a : okno->menuBar()->actions())
            if (a->isVisible())
                widoczne << a->text();
        QCOMPARE(widoczne, QStringList{"&About"});
        QVERIFY(!okno->Ustawieniasprawdzarki1->menuAction()->isEnabled());
        QVERIFY(okno->IkonaWZasobniku == nullptr);
        QStringList tray;
        for (QAction *a : okno->menuTray->actions())
            if (!a->isSeparator())
                tray << a->text();
        QCOMPARE(tray, Q({"&Open", "&Hide", "&Close"}));
        TAboutBox about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QCOMPARE(about.ProductName->text(), QStringLiteral("Test of VELQUARD NET"));
    }

    void start()
    {
        auto okno = NoweOkno();
        QVERIFY(Aktywuj(*okno));
        QCOMPARE(Linie(*okno), Q({"", "To start test press any key ", "on terminal's keypad...."}));
        QCOMPARE(atrapa::Wywolania(), std::vector{W("TerminalServiceStarted", {})});
        QCOMPARE(atrapa::WywolaniaPetli().front(), "EventDescriptor"s);
        // The key is delivered while QTRY_COMPARE runs the event loop, so this checks the way from
        // the library's descriptor to the memo and not just the callback.
        atrapa::Zaplanuj([] { atrapa::Callbacki().onKey("198.18.1.2", '7', 0); });
        QTRY_COMPARE(Linie(*okno), Q({"Key: 7"}));
        for (const auto &nazwa : atrapa::WywolaniaPetli())
            QVERIFY2(nazwa == "EventDescriptor" || nazwa == "ProcessEvents", nazwa.c_str());
        okno.reset();
        QCOMPARE(atrapa::Wywolania().back(), W("TerminalServiceStop", {}));
    }

    // A failed start puts its error into the memo, and the two prompt lines still follow it; the
    // Polish edition shows no prompt in that case.
    void nieudanyStart()
    {
        auto okno = NoweOkno();
        atrapa::UstawBladStartu(5, "chars reading event handler not defined");
        QVERIFY(Aktywuj(*okno));
        QCOMPARE(Linie(*okno),
                 Q({"Uruchamianie obsługi terminali:", "Błąd nr : 5 (chars reading event handler not defined)",
                    "To start test press any key ", "on terminal's keypad...."}));
    }

    void zdarzenia()
    {
        auto okno = NoweOkno();
        okno->LiniaAdresuSprawdzarki->setText(QStringLiteral("10.0.0.99"));
        OnBarcode("198.18.1.3", "123", 0);
        // Codes shorter than 20 characters are padded to 20, here 3 + 17 blanks; the 23-character
        // code below is neither padded nor cut. Unlike the Polish edition, no line names the
        // source.
        QCOMPARE(Linie(*okno), QStringList{"Kod kreskowy: 123" + QString(17, ' ')});
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.1.3"));
        OnBarcode("198.18.1.4", "12345678901234567890123", 1);
        QCOMPARE(Linie(*okno), QStringList{"Kod kreskowy: 12345678901234567890123"});

        // The field gets a foreign address again, so the check after the next callback proves that
        // this callback wrote it.
        okno->LiniaAdresuSprawdzarki->setText(QStringLiteral("10.0.0.99"));
        OnMemory("198.18.1.5", "Pami\xea\xe6");
        QCOMPARE(Linie(*okno), Q({"Terminal nr         : 198.18.1.5", "Dane z pamieci        : Pamięć", "", ""}));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.1.5"));

        OnDisplay("198.18.1.6", "\x97wiat", 3);
        QCOMPARE(Linie(*okno), Q({"Adres IP     : 198.18.1.6", "Wyświetlacz  : Świat", "PozycjaKursora:3"}));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.1.6"));

        OnKey("198.18.1.7", '3', 1);
        QCOMPARE(Linie(*okno), Q({"Key: 3"}));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.1.7"));

        OnError("198.18.1.8", 6, 8, "transmission timeout");
        QCOMPARE(Linie(*okno), Q({"Terminal nr : 198.18.1.8", "Błąd nr : 8 (transmission timeout)", "", ""}));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.1.7"));

        // The status goes to the terminal's display only.
        atrapa::Wyczysc();
        OnStatus("198.18.1.9", 0, 0, "V1");
        QCOMPARE(Linie(*okno), Q({"Terminal nr : 198.18.1.8", "Błąd nr : 8 (transmission timeout)", "", ""}));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.1.7"));
        QVERIFY(!Komendy().empty());
    }

    void bladZKomunikatem()
    {
        auto okno = NoweOkno();
        OperacjaNaTekstach = OperacjaTekstyReklamowe;
        // Made before OnError because the box opens and is dealt with inside that call; its text
        // is already compared on the next line.
        ObslugaKomunikatow komunikaty;
        OnError("198.18.1.8", 2, 10, "sequence is just served; wait until it finishes");
        QCOMPARE(komunikaty.teksty, QStringList{"Błąd zapisu tekstów reklamowych: "});
        QCOMPARE(Linie(*okno), Q({"Terminal nr : 198.18.1.8",
                                  "Błąd nr : 10 (sequence is just served; wait until it finishes)", "", ""}));
    }

    // Key sequences from the terminal's keypad and what reaches its display.
    void menuIKlawisze_data()
    {
        QTest::addColumn<QString>("klawisze"); // source 0 unless marked: "1" = source 1, "2" = source 2
        QTest::addColumn<std::vector<atrapa::Wywolanie>>("wyswietlacz");
        // Pads "KEY:  5" from 7 to 16 characters. These lines are written without clearing the
        // display, so the blanks have to cover a longer "SPECIAL KEY" left from the key before.
        const std::string pusty9(9, ' ');
        QTest::newRow("dowolny klawisz pokazuje ekran 1") << "1" << std::vector{Ekran(Ekran1, 1)};
        // The menu is a ring of three screens that starts at screen 1: a steps back from 1 to 3, d
        // steps forward from 3 to 1.
        QTest::newRow("a do 3, d do 1") << "1ad" << std::vector{Ekran(Ekran1, 1), Ekran(Ekran3, 1), Ekran(Ekran1, 1)};
        QTest::newRow("d w kolo") << "ddd" << std::vector{Ekran(Ekran2, 1), Ekran(Ekran3, 1), Ekran(Ekran1, 1)};
        QTest::newRow("c w menu") << "dc" << std::vector{Ekran(Ekran2, 1), Ekran(Ekran2, 1)};
        QTest::newRow("f od razu test klawiszy")
            << "f5=c"
            << std::vector{Ekran("   KEY   TEST       ", 1), Wiersz("KEY:  5" + pusty9, 21),
                           Wiersz("SPECIAL KEY   ", 21), Ekran(Ekran1, 1)};
        QTest::newRow("test klawiszy: a, d, f to tylko klawisze")
            << "fadf"
            << std::vector{Ekran("   KEY   TEST       ", 1), Wiersz("KEY:  a" + pusty9, 21),
                           Wiersz("KEY:  d" + pusty9, 21), Wiersz("KEY:  f" + pusty9, 21)};
        QTest::newRow("test klawiszy: zrodla 1 i 2 tez")
            << "f<1X><2q>"
            << std::vector{Ekran("   KEY   TEST       ", 1), Wiersz("KEY:  X" + pusty9, 21),
                           Wiersz("KEY:  q" + pusty9, 21)};
        QTest::newRow("poza testem zrodla 1 i 2 nic") << "<1X><2a>" << std::vector<atrapa::Wywolanie>{};
        QTest::newRow("test kodow: klawisze bez skutku, c wraca")
            << "df57adc" << std::vector{Ekran(Ekran2, 1), Ekran("    BARCODE TEST    ", 1), Ekran(Ekran2, 1)};
        QTest::newRow("f na ekranie 3 prosi o status")
            << "af" << std::vector{Ekran(Ekran3, 1), W("ReadStatus", {Adres})};
        // Leaving a test returns to the item it was entered from: d selects 2, f and c enter and
        // leave the barcode test, the next d therefore reaches 3, where f asks for the status.
        QTest::newRow("pozycja zostaje po tescie")
            << "dfcdf"
            << std::vector{Ekran(Ekran2, 1), Ekran("    BARCODE TEST    ", 1), Ekran(Ekran2, 1), Ekran(Ekran3, 1),
                           W("ReadStatus", {Adres})};
    }
    void menuIKlawisze()
    {
        QFETCH(QString, klawisze);
        QFETCH(std::vector<atrapa::Wywolanie>, wyswietlacz);
        auto okno = NoweOkno();
        for (int i = 0; i < klawisze.size(); ++i) {
            std::uint8_t zrodlo = 0;
            char klawisz = klawisze[i].toLatin1();
            // A marker takes four characters, and i += 3 with the loop's own step moves past it.
            // In "f<1X><2q>" the marker at index 1 gives source 1 and key X, i becomes 4 and the
            // loop goes on at 5. A marker has to be complete, as its characters are read without a
            // length check.
            if (klawisz == '<') { // <SK>: key K from source S
                zrodlo = static_cast<std::uint8_t>(klawisze[i + 1].toLatin1() - '0');
                klawisz = klawisze[i + 2].toLatin1();
                i += 3;
            }
            OnKey(Adres.c_str(), static_cast<std::uint8_t>(klawisz), zrodlo);
        }
        QCOMPARE(Komendy(), wyswietlacz);
    }

    void testKodow()
    {
        auto okno = NoweOkno();
        OnBarcode(Adres.c_str(), "111", 0); // outside the test: memo only
        QVERIFY(Komendy().empty());
        OnKey(Adres.c_str(), 'd', 0);
        OnKey(Adres.c_str(), 'f', 0);
        atrapa::Wyczysc();
        OnBarcode("198.18.1.2", "5901234123457", 0);
        OnBarcode("198.18.1.2", "999", 1); // a last-barcode reply is not shown
        OnBarcode("198.18.1.2", "123456789012345678901234", 0);
        QCOMPARE(Komendy(), (std::vector{Wiersz("5901234123457       ", 21, "198.18.1.2"),
                                         Wiersz("123456789012345678901234", 21, "198.18.1.2")}));
        QVERIFY(TrybTestuKodow);
        OnKey("198.18.1.2", 'c', 0);
        QVERIFY(!TrybTestuKodow);
        QCOMPARE(Komendy().back(), Ekran(Ekran2, 1, "198.18.1.2"));
    }

    // The status sequence: the screens, lines and waits, to the address in the field.
    void sekwencjaStatusu_data()
    {
        // Bits 0 to 3 switch the four lines in their order. 0x05 sets bits 0 and 2, giving ON,
        // OFF, ON, OFF; 0x3A sets 1 and 3, giving the opposite, and its bits 4 and 5 add nothing
        // to the display.
        QTest::addColumn<int>("flagi");
        QTest::addColumn<std::vector<std::string>>("wiersze");
        QTest::newRow("0x05") << 0x05
                              << std::vector<std::string>{"TEKSTY REKLAMOWE: ON", "OBS\x9dUGA CZYTNIKA:OFF",
                                                          "ZASIL. CZYTNIKA:  ON", "POD\x97WIETLENIE:   OFF"};
        QTest::newRow("0x3A") << 0x3A
                              << std::vector<std::string>{"TEKSTY REKLAMOWE:OFF", "OBS\x9dUGA CZYTNIKA: ON",
                                                          "ZASIL. CZYTNIKA: OFF", "POD\x97WIETLENIE:    ON"};
    }
    void sekwencjaStatusu()
    {
        QFETCH(int, flagi);
        QFETCH(std::vector<std::string>, wiersze);
        auto okno = NoweOkno();
        OnKey("198.18.1.20", 'a', 0); // screen 3 selected, field set to this terminal
        atrapa::Wyczysc();
        // The version arrives in code page 1250 and leaves in 852, so the letter ł changes from
        // \xb3 to \x88.
        OnStatus("198.18.1.21", 0, static_cast<std::uint8_t>(flagi), "V2.0 \xb3");
        const std::string pole = "198.18.1.20"; // commands go to the field, not to the reporter
        QCOMPARE(Komendy(), (std::vector{Ekran("IP: 198.18.1.21\nV2.0 \x88", 0, pole), Wiersz(wiersze[0], 1, pole),
                                         Wiersz(wiersze[1], 21, pole), Wiersz(wiersze[2], 1, pole),
                                         Wiersz(wiersze[3], 21, pole), Ekran(Ekran3, 0, pole)}));
        // Each pair holds the calls made before the wait and its rounds. The two lines of a pair
        // of settings follow each other after 49 rounds, then stay for 999 or 950; the menu screen
        // comes after the fifth wait.
        QCOMPARE(czekania, (std::vector<std::pair<std::size_t, int>>{{1, 999}, {2, 49}, {3, 999}, {4, 49}, {5, 950}}));
    }

    // With the real waits, a key pressed during the sequence is handled at once, nested.
    void sekwencjaStatusuZZagniezdzonymKlawiszem()
    {
        CzekanieTestu = CzekajRundy;
        auto okno = NoweOkno();
        // Activation starts the service, and without it the key scheduled below would have no way
        // in.
        QVERIFY(Aktywuj(*okno));
        OnKey(Adres.c_str(), 'a', 0);
        atrapa::Wyczysc();
        atrapa::Zaplanuj([] { atrapa::Callbacki().onKey(Adres.c_str(), 'd', 0); });
        QElapsedTimer czas;
        czas.start();
        OnStatus(Adres.c_str(), 0, 0, "V");
        const auto wywolania = Komendy();
        // The five waits add up to 3046 rounds; the bound of 2900 ms leaves some room below that.
        QVERIFY2(czas.elapsed() >= 2900, qPrintable(QString::number(czas.elapsed())));
        // Six calls of the sequence and one made by the key. The key moves the selection from
        // screen 3 to 1, and the sequence must look the selection up at its end, not remember it
        // from its start.
        QCOMPARE(wywolania.size(), std::size_t{7});
        QCOMPARE(wywolania[1], Ekran(Ekran1, 1));     // the key, during the first wait
        QCOMPARE(wywolania.back(), Ekran(Ekran1, 0)); // the sequence ends on the screen now selected
    }
};

QTEST_MAIN(TestOknoEn)
#include "test_okno_glowne_en.moc"
