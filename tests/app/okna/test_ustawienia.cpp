// The terminal configuration dialog: its controls when it opens and the request of
// each of its three buttons.
#include "fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class TestUstawienia : public QObject, protected OknaFixture {
    Q_OBJECT

private slots:
    void init() { UtworzOkna(); }
    void cleanup() { UsunOkna(); }

    void ustawieniaNaStarcie()
    {
        QCOMPARE(ustawienia->windowTitle(),
                 Angielska ? QString("Terminal's configuration") : QString("Konfiguracja sprawdzarki"));
        QVERIFY(ustawienia->windowFlags() & Qt::Window);
        QCOMPARE(ustawienia->eIP->text(), QString());
        for (const GrupaOpcji *grupa :
             {ustawienia->ObslugaCzytnika, ustawienia->ZasilanieCzytnika, ustawienia->PodswietlenieWyswietlacza}) {
            // Index 1 is "ON" in all three groups, which is why an untouched dialog sends "1".
            QCOMPARE(grupa->ItemIndex(), 1);
            QCOMPARE(grupa->Pozycja(0)->text(), QString("OFF"));
            QCOMPARE(grupa->Pozycja(1)->text(), QString("ON"));
        }
        QCOMPARE(ustawienia->ObslugaCzytnika->title(),
                 Angielska ? QString("Handling scaner") : QString("Obsługa czytnika kodów"));
        QCOMPARE(ustawienia->ZasilanieCzytnika->title(),
                 Angielska ? QString("Scaner's power supply") : QString("Zasilanie czytnika kodów"));
        QCOMPARE(ustawienia->PodswietlenieWyswietlacza->title(),
                 Angielska ? QString("Backlight") : QString("Podswietlenie wyswietlacza"));
        QCOMPARE(ustawienia->bPodswietlenie->text(),
                 Angielska ? QString("Write to terminal") : QString("Zapisz do sprawdzarki"));
    }

    void ustawieniaPrzyciski_data()
    {
        QTest::addColumn<int>("ktory");
        // Rows carry only an index: QtTest calls this function before init, when the dialog's
        // buttons and groups do not exist yet.
        QTest::newRow("scanner handling") << 0;
        QTest::newRow("scanner power") << 1;
        QTest::newRow("backlight") << 2;
    }

    void ustawieniaPrzyciski()
    {
        QFETCH(int, ktory);
        // Ties each button to the one group whose choice it sends and to the command name of this
        // edition.
        const struct {
            QPushButton *przycisk;
            GrupaOpcji *grupa;
            std::string nazwa;
        } przypadki[] = {
            {ustawienia->bObslugaCzytnika, ustawienia->ObslugaCzytnika, Nazwa("ObslugaCzytnikaKodow", "HandleScanner")},
            {ustawienia->bZasilanieCzytnika, ustawienia->ZasilanieCzytnika,
             Nazwa("ZasilanieCzytnikaKodow", "ScannerPowerSupply")},
            {ustawienia->bPodswietlenie, ustawienia->PodswietlenieWyswietlacza,
             Nazwa("PodswietlenieWyswietlenia", "BackLight")},
        };
        const auto &p = przypadki[ktory];
        ustawienia->show();
        QVERIFY(QTest::qWaitForWindowExposed(ustawienia.get()));

        // Freshly opened: the empty address and "ON".
        QTest::mouseClick(p.przycisk, Qt::LeftButton);
        // The inner parentheses keep the commas of the braced list from splitting the macro's
        // argument.
        SPRAWDZ_WYWOLANIA((std::vector<Wywolanie>{{p.nazwa, {"", "1"}}}));

        // A radio group alone sends nothing; the address goes as typed, untrimmed.
        atrapa::Wyczysc();
        QTest::mouseClick(p.grupa->Pozycja(0), Qt::LeftButton);
        QCOMPARE(p.grupa->ItemIndex(), 0);
        QTest::keyClicks(ustawienia->eIP, " 10.0.0.5");
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{});

        // Twice the same request; the other settings go nowhere.
        QTest::mouseClick(p.przycisk, Qt::LeftButton);
        QTest::mouseClick(p.przycisk, Qt::LeftButton);
        // "0" is the ItemIndex of "OFF". The leading blank of the address must survive, and the
        // second click must not be dropped as a duplicate.
        SPRAWDZ_WYWOLANIA((std::vector<Wywolanie>{{p.nazwa, {" 10.0.0.5", "0"}}, {p.nazwa, {" 10.0.0.5", "0"}}}));
        // These commands are no text operation, so the shared indicator has to stay at
        // OperacjaBrak.
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
    }
};

// Supplies main with the application object; the .moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestUstawienia)
#include "test_ustawienia.moc"
