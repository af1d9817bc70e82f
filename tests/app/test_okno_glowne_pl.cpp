// The Polish edition's main window on the recording stand-in of the library: the frame,
// the start at the first activation and the stop, every callback's memo lines and
// address field, the notification-area handling and the command panel's arguments.
#include "wspolne.h"

#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSystemTrayIcon>

#include "winietka.h"

using namespace std::string_literals;
using Zdarzenie = std::function<void()>;
// Lets a std::function be a column of test data. Each row of zdarzenia_data can then carry its
// callback call as a value, which zdarzenia runs only after it has built the window and filled the
// memo and the address field; called while the table is being built, the callback would have no
// window prepared for it.
Q_DECLARE_METATYPE(Zdarzenie)

class TestOknoPl : public QObject {
    Q_OBJECT

private slots:
    // Checks the window as built, before any activation. Since it is hidden, its children are
    // asked with isVisibleTo(), which answers as if the window were shown.
    void ramka()
    {
        auto okno = NoweOkno();
        QCOMPARE(okno->windowTitle(), QStringLiteral("VELQUARD NET"));
        QCOMPARE(okno->size(), QSize(705, 519));
        QVERIFY(!okno->isVisible()); // created hidden: it waits in the notification area
        QVERIFY(okno->Panel->isVisibleTo(okno.get()));
        QVERIFY(!okno->Legenda->isVisibleTo(okno.get()));
        // QFontInfo reports the font really used, not the one requested, so Liberation Sans is
        // accepted where Arial is not installed.
        const QFontInfo czcionka(okno->EkranMemo->font());
        QVERIFY2(czcionka.family() == "Arial" || czcionka.family() == "Liberation Sans", qPrintable(czcionka.family()));
        QVERIFY(czcionka.bold());
        QVERIFY(!okno->EkranMemo->isReadOnly());
        QCOMPARE(okno->EkranMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(okno->Label1->text(), QStringLiteral("IP aktywnego terminala"));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->maxLength(), 32767); // no limit
        QVERIFY(okno->LiniaAdresuSprawdzarki->inputMask().isEmpty());
        // Nothing is started before the window is opened.
        QVERIFY(atrapa::Wywolania().empty());
    }

    void menu()
    {
        auto okno = NoweOkno();
        QVERIFY(okno->Ustawieniasprawdzarki1->menuAction()->isVisible());
        QCOMPARE(okno->Ustawieniasprawdzarki1->title(), QStringLiteral("Ustawienia terminala"));
        QStringList pozycje;
        for (QAction *a : okno->Ustawieniasprawdzarki1->actions())
            pozycje << a->text();
        QCOMPARE(pozycje, Q({"Teksty reklamowe", "Teksty stałe", "Inne ustawienia"}));
        QCOMPARE(okno->Oprogramie1->text(), QStringLiteral("O programie"));
        QVERIFY(okno->Oprogramie1->isVisible());
        QStringList tray;
        // Separators are kept as "-" so that their places between the items are compared too.
        for (QAction *a : okno->menuTray->actions())
            tray << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(tray, Q({"&Otwórz", "-", "&Ukryj", "-", "&Zakończ"}));
        QVERIFY(okno->IkonaWZasobniku);
        QCOMPARE(okno->IkonaWZasobniku->toolTip(), QStringLiteral("Obsługa VELQUARD NET KORVALD"));
    }

    // Plain widgets take the place of the settings windows, since only their visibility matters
    // here. They are local objects destroyed before okno, so the window must neither delete them
    // nor use them in its destructor.
    void menuPokazujeOkna()
    {
        auto okno = NoweOkno();
        QWidget reklamowe, ustawienia, stale;
        TAboutBox about;
        // The order of the arguments differs from the order of the menu: the other settings come
        // second and the fixed texts third. The checks after each trigger also look at the windows
        // not yet opened, so swapped pointers are noticed.
        okno->UstawOkna(&reklamowe, &ustawienia, &stale, &about);
        okno->Tekstyreklamowe1->trigger();
        QVERIFY(reklamowe.isVisible() && !stale.isVisible() && !ustawienia.isVisible());
        okno->Tekstystae1->trigger();
        QVERIFY(stale.isVisible() && !ustawienia.isVisible());
        okno->Inneustawienia1->trigger();
        QVERIFY(ustawienia.isVisible());
        okno->Oprogramie1->trigger();
        QVERIFY(about.isVisible());
        QCOMPARE(about.windowTitle(), QStringLiteral("O programie"));
        QCOMPARE(about.ProductName->text(), QStringLiteral("Test obsługi VELQUARD NET"));
        QVERIFY(about.Copyright->text().contains("KORVALD"));
        QVERIFY(about.OKButton->isDefault());
        about.OKButton->click();
        QVERIFY(!about.isVisible());
        QVERIFY(okno->findChildren<QWidget *>().contains(okno->EkranMemo));
    }

    // The service is started by the first activation and by no later one. The test hides and shows
    // the window through the icon and through the menu's handlers, then calls FormActivate itself,
    // and the record must still hold a single call.
    void startPrzyPierwszejAktywacji()
    {
        auto okno = NoweOkno();
        QVERIFY(Aktywuj(*okno));
        QCOMPARE(Linie(*okno), Q({"Czekam na kod kreskowy..."}));
        QCOMPARE(atrapa::Wywolania(), std::vector{W("UruchomionoObslugeTerminali", {})});
        const auto cb = atrapa::Callbacki();
        // The start has to hand over all six callbacks; comparing their addresses catches two of
        // them being exchanged.
        QVERIFY(cb.onBarcode == &OnBarcode && cb.onStatus == &OnStatus && cb.onMemory == &OnMemory &&
                cb.onDisplay == &OnDisplay && cb.onKey == &OnKey && cb.onError == &OnError);
        QVERIFY(atrapa::WywolaniaPetli().front() == "DeskryptorZdarzen");

        // Hiding, showing and activating again start nothing more.
        okno->TrayMessage(QSystemTrayIcon::Trigger);
        QVERIFY(!okno->isVisible());
        okno->TrayMessage(QSystemTrayIcon::Trigger);
        QVERIFY(okno->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(okno.get()));
        okno->Ukryj1Click();
        okno->mOtworzClick();
        QVERIFY(QTest::qWaitForWindowActive(okno.get()));
        okno->FormActivate();
        QCOMPARE(atrapa::Wywolania().size(), std::size_t{1});
    }

    void nieudanyStartBezPonowienia()
    {
        auto okno = NoweOkno();
        // The library's message is given in code page 1250, so \xb3 and \xbf must come out in the
        // memo as ł and ż.
        atrapa::UstawBladStartu(9, "obs\xb3uga terminali jest ju\xbf uruchomiona");
        QVERIFY(Aktywuj(*okno));
        QCOMPARE(Linie(*okno),
                 Q({"Uruchamianie obsługi terminali:", "Błąd nr : 9 (obsługa terminali jest już uruchomiona)"}));
        // Hiding and activating again gives the window a second occasion to start. The attempt
        // counts as made even though it failed, so the record keeps one call.
        okno->hide();
        QVERIFY(Aktywuj(*okno));
        QCOMPARE(atrapa::Wywolania(), std::vector{W("UruchomionoObslugeTerminali", {})});
        QVERIFY(atrapa::WywolaniaPetli().empty()); // no descriptor watched after a failed start
    }

    void stopPrzyZamknieciu()
    {
        // Never opened: the stop is called all the same and finds nothing.
        auto okno = NoweOkno();
        // Destroying the window calls the stop without asking whether a start ever took place.
        okno.reset();
        QCOMPARE(atrapa::Wywolania(), std::vector{W("ZatrzymanieObslugiTerminali", {})});

        // The record begins afresh with the new window; otherwise the stop recorded above would
        // stand before the two calls expected below.
        okno = NoweOkno();
        QVERIFY(Aktywuj(*okno));
        okno.reset();
        QCOMPARE(atrapa::Wywolania(),
                 (std::vector{W("UruchomionoObslugeTerminali", {}), W("ZatrzymanieObslugiTerminali", {})}));
        QVERIFY(!atrapa::Dziala());
        // The global pointer to the window must be cleared on destruction, since the library's
        // callbacks are free functions that get no window as an argument.
        QVERIFY(OknoGlowne == nullptr);
    }

    // Stops the service while the window lives on, so the memo can be read afterwards: the stop's
    // line replaces the waiting line instead of following it.
    void liniaZatrzymania()
    {
        auto okno = NoweOkno();
        QVERIFY(Aktywuj(*okno));
        okno->SprawdzarkiStop();
        QCOMPARE(Linie(*okno), Q({"Zatrzymano obsługę terminali..."}));
        QVERIFY(!atrapa::Dziala());
    }

    // Every callback: the memo's lines and the address field afterwards.
    void zdarzenia_data()
    {
        QTest::addColumn<Zdarzenie>("zdarzenie");
        QTest::addColumn<QStringList>("linie");
        QTest::addColumn<QString>("adres");
        const QString przed = QStringLiteral("10.0.0.99"); // the field before the event
        // The last argument is the source: 0 adds "(z terminala)", 1 adds "(ostatnio odczytany)",
        // and another value, such as 7 below, adds no source line at all.
        QTest::newRow("kod z terminala") << Zdarzenie([] {
            OnBarcode("198.18.0.5", "5901234123457", 0);
        }) << Q({"Kod kreskowy: 5901234123457", "(z terminala)", "", "Czekam na kod kreskowy..."})
                                         << "198.18.0.5";
        QTest::newRow("kod ostatni") << Zdarzenie([] {
            OnBarcode("198.18.0.6", "ABC", 1);
        }) << Q({"Kod kreskowy: ABC", "(ostatnio odczytany)", "", "Czekam na kod kreskowy..."})
                                     << "198.18.0.6";
        QTest::newRow("kod inne zrodlo") << Zdarzenie([] { OnBarcode("198.18.0.6", "", 7); })
                                         << Q({"Kod kreskowy: ", "", "Czekam na kod kreskowy..."}) << "198.18.0.6";
        // The letter d is written as \x64 because a hex escape takes in every hex digit after it:
        // "\xf3d" would be read as one number too large for a char.
        QTest::newRow("kod polski cp1250")
            << Zdarzenie([] { OnBarcode("198.18.0.6", "\xa3\xf3\x64\x9f", 0); })
            << Q({"Kod kreskowy: Łódź", "(z terminala)", "", "Czekam na kod kreskowy..."}) << "198.18.0.6";
        // 0x3F sets bits 0 to 5. The first four switch the settings to ON, bits 4 and 5 add the
        // two warning lines, which are left out completely when their bits are clear, as the next
        // row shows.
        QTest::newRow("status 0x3F") << Zdarzenie([] { OnStatus("198.18.0.7", 1, 0x3F, "V2.01"); })
                                     << Q({"Terminal nr         : 198.18.0.7", "Wersja firmware        : V2.01",
                                           "Teksty reklamowe:   ON", "Obsługa czytnika:       ON",
                                           "Zasilanie czytnika:     ON", "Podświetlenie:           ON",
                                           "!USZKODZONY WYŚWIETLACZ", "!NISKIE NAPIĘCIE BATERII PODTRZYMUJĄCEJ CMOS!",
                                           "", "Czekam na kod kreskowy..."})
                                     << "198.18.0.7";
        QTest::newRow("status 0") << Zdarzenie([] { OnStatus("198.18.0.7", 0, 0, ""); })
                                  << Q({"Terminal nr         : 198.18.0.7",
                                        "Wersja firmware        : ", "Teksty reklamowe:   OFF",
                                        "Obsługa czytnika:       OFF", "Zasilanie czytnika:     OFF",
                                        "Podświetlenie:           OFF", "", "Czekam na kod kreskowy..."})
                                  << "198.18.0.7";
        // 0xC5 has bits 0, 2, 6 and 7 set: the first two give ON, OFF, ON, OFF, and the upper two
        // must not produce any line.
        QTest::newRow("status 0xC5 bez bitow wyzszych")
            << Zdarzenie([] { OnStatus("198.18.0.7", 0, 0xC5, "X"); })
            << Q({"Terminal nr         : 198.18.0.7", "Wersja firmware        : X", "Teksty reklamowe:   ON",
                  "Obsługa czytnika:       OFF", "Zasilanie czytnika:     ON", "Podświetlenie:           OFF", "",
                  "Czekam na kod kreskowy..."})
            << "198.18.0.7";
        // Memory contents are in code page 1250 and display contents in 852. The byte \xa5 occurs
        // in this row and in the next one, as Ą here and as ą there, so using the wrong table
        // shows up.
        QTest::newRow("pamiec bajt po bajcie")
            << Zdarzenie([] { OnMemory("198.18.0.8", "Za\xbf\xf3\xb3\xe6 \xa5"); })
            << Q({"Terminal nr         : 198.18.0.8", "Dane z pamieci        : Zażółć Ą", "",
                  "Czekam na kod kreskowy..."})
            << "198.18.0.8";
        QTest::newRow("wyswietlacz z 852")
            << Zdarzenie([] { OnDisplay("198.18.0.9", "\x9d\xa2\x64\xab \xa5\xa4", 17); })
            << Q({"Adres IP     : 198.18.0.9", "Wyświetlacz  : Łódź ąĄ", "PozycjaKursora:17"}) << "198.18.0.9";
        // Sources 0, 1 and 2 each add a line of their own under the key, and any other, here 3,
        // adds none. Neither the key events nor the display event end with the waiting line.
        QTest::newRow("klawisz z klawiatury")
            << Zdarzenie([] { OnKey("198.18.0.10", '5', 0); })
            << Q({"Adres IP     : 198.18.0.10", "Klawisz : 5", "(z klawiatury terminala", ""}) << "198.18.0.10";
        QTest::newRow("test polaczenia") << Zdarzenie([] { OnKey("198.18.0.10", 'X', 1); })
                                         << Q({"Adres IP     : 198.18.0.10", "Klawisz : X", "(test połączenia", ""})
                                         << "198.18.0.10";
        QTest::newRow("klawisz ostatni") << Zdarzenie([] {
            OnKey("198.18.0.10", 'a', 2);
        }) << Q({"Adres IP     : 198.18.0.10", "Klawisz : a", "(ostatnio nacisnięty)", ""})
                                         << "198.18.0.10";
        QTest::newRow("klawisz inne zrodlo") << Zdarzenie([] { OnKey("198.18.0.10", 'f', 3); })
                                             << Q({"Adres IP     : 198.18.0.10", "Klawisz : f", ""}) << "198.18.0.10";
        QTest::newRow("blad bez operacji")
            << Zdarzenie([] { OnError("198.18.0.11", 9, 8, "przekroczony czas transmisji"); })
            << Q({"Terminal nr : 198.18.0.11", "Błąd nr : 8 (przekroczony czas transmisji)", "",
                  "Czekam na kod kreskowy..."})
            << przed; // the error leaves the field as it was
        // An empty address is reported like any other: the line keeps its label with nothing after
        // it, and the address field is still not touched.
        QTest::newRow("blad adresu pustego")
            << Zdarzenie([] { OnError("", 1, 7, "niepoprawny lub niezdefiniowany adres IP"); })
            << Q({"Terminal nr : ", "Błąd nr : 7 (niepoprawny lub niezdefiniowany adres IP)", "",
                  "Czekam na kod kreskowy..."})
            << przed;
    }
    void zdarzenia()
    {
        QFETCH(Zdarzenie, zdarzenie);
        QFETCH(QStringList, linie);
        QFETCH(QString, adres);
        auto okno = NoweOkno();
        // The field and the memo get contents of their own before the event. The old line must be
        // gone afterwards, which proves that the callback replaces the memo's text, and the
        // address shows whether the callback wrote the field or left it alone.
        okno->LiniaAdresuSprawdzarki->setText(QStringLiteral("10.0.0.99"));
        DodajLinie(okno->EkranMemo, QStringLiteral("poprzednia linia"));
        ObslugaKomunikatow komunikaty;
        zdarzenie();
        QCOMPARE(Linie(*okno), linie);
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), adres);
        QVERIFY(komunikaty.teksty.isEmpty()); // no message box without a text operation
        QVERIFY(Komendy().empty());           // the Polish edition's callbacks send nothing
    }

    // The error report's message box: once per text operation, then memo lines only.
    void bladOperacjiNaTekstach_data()
    {
        QTest::addColumn<int>("operacja");
        QTest::addColumn<QString>("komunikat");
        QTest::newRow("stale") << 0 << "Błąd zapisu tekstów stałych: ";
        QTest::newRow("reklamowe") << 1 << "Błąd zapisu tekstów reklamowych: ";
        QTest::newRow("kasowanie") << 2 << "Błąd kasowania tekstów reklamowych: ";
    }
    // The pending operation chooses the text of the box, and reporting the error uses it up: the
    // value becomes 3, which selects no box. The second OnError therefore writes memo lines only,
    // and the count of boxes stays at one.
    void bladOperacjiNaTekstach()
    {
        QFETCH(int, operacja);
        QFETCH(QString, komunikat);
        auto okno = NoweOkno();
        OperacjaNaTekstach = static_cast<std::uint8_t>(operacja);
        ObslugaKomunikatow komunikaty;
        OnError("198.18.0.12", 3, 8, "przekroczony czas transmisji");
        QCOMPARE(komunikaty.teksty, QStringList{komunikat});
        QCOMPARE(komunikaty.tytuly, QStringList{QGuiApplication::applicationDisplayName()});
        QCOMPARE(OperacjaNaTekstach, std::uint8_t{3});
        // The literal is split after \xf1 because the next letter, c, is a hex digit and would be
        // taken into the escape.
        OnError("198.18.0.12", 3, 10,
                "trwa obs\xb3uga sekwencji; nale\xbfy poczekac do jej zako\xf1"
                "czenia");
        QCOMPARE(komunikaty.teksty.size(), 1);
        QCOMPARE(Linie(*okno), Q({"Terminal nr : 198.18.0.12",
                                  "Błąd nr : 10 (trwa obsługa sekwencji; należy poczekac do jej zakończenia)", "",
                                  "Czekam na kod kreskowy..."}));
    }

    // Events reach the callbacks through the library's descriptor; a message box of the
    // error report runs a nested loop in which further events are delivered.
    void zdarzeniaPrzezDeskryptorIZagniezdzone()
    {
        auto okno = NoweOkno();
        QVERIFY(Aktywuj(*okno));
        atrapa::Zaplanuj([] { atrapa::Callbacki().onBarcode("198.18.0.20", "111", 0); });
        QTRY_COMPARE(Linie(*okno).value(0), QStringLiteral("Kod kreskowy: 111"));
        QCOMPARE(okno->LiniaAdresuSprawdzarki->text(), QStringLiteral("198.18.0.20"));

        // A pending text operation is what makes the error open a box; without it no nested loop
        // would run and the function below would not be called.
        OperacjaNaTekstach = OperacjaTekstyStale;
        QStringList wTrakcie;
        ObslugaKomunikatow komunikaty([&] {
            // While the box is open: a barcode arrives through the descriptor.
            atrapa::Zaplanuj([] { atrapa::Callbacki().onBarcode("198.18.0.21", "222", 0); });
            // Runs inside the box's own event loop, so the barcode is handled while OnError has
            // not returned yet. A failed check here leaves only this lambda, not the test
            // function.
            QTRY_COMPARE(Linie(*okno).value(0), QStringLiteral("Kod kreskowy: 222"));
            wTrakcie = Linie(*okno);
        });
        atrapa::Zaplanuj([] { atrapa::Callbacki().onError("198.18.0.21", 3, 8, "przekroczony czas transmisji"); });
        QTRY_COMPARE(komunikaty.teksty.size(), 1);
        QCOMPARE(wTrakcie, Q({"Kod kreskowy: 222", "(z terminala)", "", "Czekam na kod kreskowy..."}));
        // The order shows how the error report works around the box: the memo is emptied before
        // the box opens and the error's lines are added after it closes. The barcode that came in
        // between thus stays above them and is not lost.
        QTRY_COMPARE(Linie(*okno), Q({"Kod kreskowy: 222", "(z terminala)", "", "Czekam na kod kreskowy...",
                                      "Terminal nr : 198.18.0.21", "Błąd nr : 8 (przekroczony czas transmisji)", "",
                                      "Czekam na kod kreskowy..."}));
        for (const auto &nazwa : atrapa::WywolaniaPetli())
            QVERIFY2(nazwa == "DeskryptorZdarzen" || nazwa == "ObsluzZdarzenia", nazwa.c_str());
    }

    // The icon's click is a toggle, and showing the window this way also activates it, so the
    // first click starts the service. The double click is tried on the hidden window, where a
    // toggle would make it visible.
    void ikonaPrzelaczaOkno()
    {
        auto okno = NoweOkno();
        okno->TrayMessage(QSystemTrayIcon::Trigger);
        QVERIFY(okno->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(okno.get()));
        QCOMPARE(atrapa::Wywolania(), std::vector{W("UruchomionoObslugeTerminali", {})});
        okno->TrayMessage(QSystemTrayIcon::Trigger);
        QVERIFY(!okno->isVisible());
        okno->TrayMessage(QSystemTrayIcon::DoubleClick); // ignored
        QVERIFY(!okno->isVisible());
    }

    // The corner of the primary screen is the place asked for, and a menu that would not fit there
    // is moved back inside. Its right and bottom edges are therefore compared with the screen's,
    // with 2 pixels to spare, and not its top-left corner.
    void prawyKlawiszMenuWRogu()
    {
        auto okno = NoweOkno();
        okno->TrayMessage(QSystemTrayIcon::Context);
        QVERIFY(okno->menuTray->isVisible());
        const QRect ekran = QGuiApplication::primaryScreen()->geometry();
        const QRect menu = okno->menuTray->geometry();
        // Asked for at the desktop's bottom-right corner, the menu opens there (moved to fit).
        QVERIFY2(
            menu.right() >= ekran.right() - 2 && menu.bottom() >= ekran.bottom() - 2,
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(menu.x()).arg(menu.y()).arg(menu.width()).arg(menu.height())));
        // An open popup takes the mouse and the keyboard, so it is closed before the next test.
        okno->menuTray->close();
        QVERIFY(!okno->isVisible());
    }

    void panelPoczatkowy()
    {
        auto okno = NoweOkno();
        struct Pole {
            QSpinBox *pole;
            int min, max, poczatek;
        };
        // The start position begins at 1 although 0 is allowed. Its limit of 40 agrees with the 40
        // characters the text field takes.
        for (const Pole &p : {Pole{okno->seDzwiek, 0, 127, 0}, Pole{okno->seStart, 0, 40, 1},
                              Pole{okno->seKursor, 0, 40, 0}, Pole{okno->seBank, 0, 99, 0}}) {
            QCOMPARE(p.pole->minimum(), p.min);
            QCOMPARE(p.pole->maximum(), p.max);
            QCOMPARE(p.pole->value(), p.poczatek);
        }
        QCOMPARE(okno->TWysw->maxLength(), 40);
        QVERIFY(okno->TWysw->text().isEmpty());
        QCOMPARE(okno->mZapisDoPamieci->maxLength(), 128);
        QCOMPARE(okno->mZapisDoPamieci->text(),
                 QStringLiteral("Tu należy wpisac 128 znaków które zostaną zapisane do pamięci"));
        const QStringList napisy{okno->KlawiszStatus->text(), okno->Button1->text(),         okno->Button2->text(),
                                 okno->Button3->text(),       okno->bDzwiek->text(),         okno->Button4->text(),
                                 okno->TWyswZapis->text(),    okno->bOdczytajPamiec->text(), okno->bPamiec->text()};
        QCOMPARE(napisy, Q({"Odczytaj status", "Odczytaj wyswietlacz", "Odczytaj ostatni barkod",
                            "Odczytaj ostatni klawisz", "Dźwięk", "Wpisz na wyswietlacz",
                            "Wpisz na wyswietlacz bez kasowania", "Odczyt z pamięci", "Zapis do pamięci"}));
    }

    // Each button: the library function and its exact arguments.
    void panelArgumenty()
    {
        auto okno = NoweOkno();
        okno->show();
        // Each number differs from the others, so that two exchanged arguments cannot go
        // unnoticed: sound 5, start 21, cursor 3 and bank 42.
        okno->LiniaAdresuSprawdzarki->setText(QStringLiteral("198.18.0.30"));
        okno->TWysw->setText(QStringLiteral("Zażółć gęślą"));
        okno->seDzwiek->setValue(5);
        okno->seStart->setValue(21);
        okno->seKursor->setValue(3);
        okno->seBank->setValue(42);
        okno->mZapisDoPamieci->setText(QStringLiteral("Łódź"));
        // The same kind of text is encoded in two ways: 852 for the display and 1250 for the
        // memory, where the 4 letters are filled up with 124 blanks to 128. The split literal
        // keeps the letter d out of the escape before it.
        const std::string tekst852 = "Za\xbe\xa2\x88\x86 g\xa9\x98l\xa5";
        const std::string pamiec = "\xa3\xf3"
                                   "d\x9f" +
                                   std::string(124, ' ');

        const std::vector<std::pair<QPushButton *, atrapa::Wywolanie>> przypadki{
            {okno->KlawiszStatus, W("OdczytajStatus", {"198.18.0.30"})},
            {okno->Button1, W("OdczytajWyswietlacz", {"198.18.0.30"})},
            {okno->Button2, W("OdczytajOstatniBarkod", {"198.18.0.30"})},
            {okno->Button3, W("OdczytajOstatniKlawisz", {"198.18.0.30"})},
            {okno->bDzwiek, W("Dzwiek", {"198.18.0.30", "5"})},
            {okno->Button4, W("WpiszTekstNaWyswietlacz", {"198.18.0.30", tekst852, "5"})},
            {okno->TWyswZapis, W("WpiszTekstNaWyswietlaczBezKasowania", {"198.18.0.30", tekst852, "21", "3", "5"})},
            {okno->bOdczytajPamiec, W("OdczytajTekstZPamieci", {"198.18.0.30", "42"})},
            {okno->bPamiec, W("WpiszTekstDoPamieci", {"198.18.0.30", "42", pamiec})},
        };
        for (const auto &[przycisk, oczekiwane] : przypadki) {
            // Clearing before each click leaves exactly one call to compare, so a button that
            // sends two commands fails as well.
            atrapa::Wyczysc();
            QTest::mouseClick(przycisk, Qt::LeftButton);
            QCOMPARE(atrapa::Wywolania(), std::vector{oczekiwane});
        }
        // Only the status button writes to the memo.
        QCOMPARE(Linie(*okno), Q({"Czekam na status z terminala nr 198.18.0.30..."}));
    }

    // The hook reports the error from inside the command, before DajStatus has returned. The
    // waiting line has to be written before the command is sent: written after it, the line would
    // follow the error's lines and the comparison would fail.
    void panelZPustymAdresem()
    {
        auto okno = NoweOkno();
        // The library refuses an empty address at once, inside the command.
        atrapa::PoKomendzie([](const atrapa::Wywolanie &w) {
            OnError(w.argumenty.at(0).c_str(), 1, 7, "niepoprawny lub niezdefiniowany adres IP");
        });
        okno->DajStatus();
        QCOMPARE(atrapa::Wywolania(), std::vector{W("OdczytajStatus", {""})});
        QCOMPARE(Linie(*okno), Q({"Terminal nr : ", "Błąd nr : 7 (niepoprawny lub niezdefiniowany adres IP)", "",
                                  "Czekam na kod kreskowy..."}));
        // Without the hook the command brings no error, so the line that was replaced above can
        // now be seen, with nothing in the place of the address.
        atrapa::PoKomendzie(nullptr);
        okno->EkranMemo->clear();
        okno->DajStatus();
        QCOMPARE(Linie(*okno), Q({"Czekam na status z terminala nr ..."}));
    }

    void pamiecPustaIPelna()
    {
        auto okno = NoweOkno();
        okno->LiniaAdresuSprawdzarki->setText(QStringLiteral("198.18.0.31"));
        // An empty field is still a full write: the library gets 128 blanks and not an empty
        // string.
        okno->mZapisDoPamieci->clear();
        okno->bPamiecClick();
        QCOMPARE(atrapa::Wywolania(),
                 std::vector{W("WpiszTekstDoPamieci", {"198.18.0.31", "0", std::string(128, ' ')})});
        std::string pelny;
        // The letters run in a cycle, so index 26 is A again and index 127 is X (127 - 4 * 26 =
        // 23). Distinct neighbours make a shifted or shortened text visible.
        for (int i = 0; i < 128; ++i)
            pelny += static_cast<char>('A' + i % 26);
        okno->mZapisDoPamieci->setText(QString::fromStdString(pelny + "XYZ")); // the box keeps 128
        atrapa::Wyczysc();
        okno->bPamiecClick();
        QCOMPARE(atrapa::Wywolania(), std::vector{W("WpiszTekstDoPamieci", {"198.18.0.31", "0", pelny})});
    }

    // Numbers typed into the spin boxes: out of range to the nearer bound, no number
    // to the minimum, seStart takes one typed character.
    void polaLiczbowe()
    {
        auto okno = NoweOkno();
        okno->show();
        QVERIFY(QTest::qWaitForWindowExposed(okno.get()));
        okno->LiniaAdresuSprawdzarki->setText(QStringLiteral("198.18.0.32"));
        // Empties the field before typing, since typed characters would otherwise mix with the old
        // value; with an empty text the field simply stays empty. The window is waited for above
        // because typing needs a field on the screen.
        auto wpisz = [](QSpinBox *pole, const char *tekst) {
            pole->setFocus();
            pole->selectAll();
            QTest::keyClick(pole, Qt::Key_Backspace);
            QTest::keyClicks(pole, QString::fromLatin1(tekst));
        };
        wpisz(okno->seDzwiek, "200");
        QTest::mouseClick(okno->bDzwiek, Qt::LeftButton);
        QCOMPARE(atrapa::Wywolania().back(), W("Dzwiek", {"198.18.0.32", "127"}));
        QCOMPARE(okno->seDzwiek->value(), 127);
        // Nothing is typed after 127 was set, and the command must carry the minimum, 0, not the
        // last valid value.
        wpisz(okno->seDzwiek, "");
        QTest::mouseClick(okno->bDzwiek, Qt::LeftButton);
        QCOMPARE(atrapa::Wywolania().back(), W("Dzwiek", {"198.18.0.32", "0"}));
        // The 7 left here stays in the field and is the sound in the last command of this test.
        wpisz(okno->seDzwiek, "x7");
        QCOMPARE(okno->seDzwiek->text(), QStringLiteral("7")); // letters are not taken
        wpisz(okno->seBank, "150");
        QTest::mouseClick(okno->bOdczytajPamiec, Qt::LeftButton);
        QCOMPARE(atrapa::Wywolania().back(), W("OdczytajTekstZPamieci", {"198.18.0.32", "99"}));

        // The limit of one character holds for typing only: of "35" the 3 is kept, while stepUp()
        // goes from 9 to 10. Higher positions, such as 21 for the second line, are thus reached
        // with the arrows or from code.
        wpisz(okno->seStart, "35");
        QCOMPARE(okno->seStart->text(), QStringLiteral("3"));
        okno->seStart->setValue(9);
        okno->seStart->stepUp(); // the arrows go beyond one character
        QCOMPARE(okno->seStart->text(), QStringLiteral("10"));
        okno->seStart->setValue(0);
        okno->seKursor->setValue(0);
        okno->TWysw->setText(QStringLiteral("A"));
        QTest::mouseClick(okno->TWyswZapis, Qt::LeftButton);
        // Start 0 and cursor 0 are passed on as they stand, without being raised to 1; the closing
        // 7 is the sound typed earlier.
        QCOMPARE(atrapa::Wywolania().back(),
                 W("WpiszTekstNaWyswietlaczBezKasowania", {"198.18.0.32", "A", "0", "0", "7"}));
    }
};

// With Qt Widgets in use this makes a QApplication, which the windows need, and runs the private
// slots in the order of their declaration.
QTEST_MAIN(TestOknoPl)
#include "test_okno_glowne_pl.moc"
