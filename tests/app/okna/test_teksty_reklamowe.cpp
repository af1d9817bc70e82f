// The advertisement texts window: its controls when it opens, the attributes, writing
// the ticked texts, switching them on, deleting them after the question, and its *.rek
// files.
#include "fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

// Two one-character lines padded to 20 each.  Appended: "1" + std::string would be an insert
// at the front, which GCC 12 at -O3 reports as an overlapping copy (a false -Wrestrict).
static std::string DwieLinie(const char *pierwsza, const char *druga)
{
    // The padding is fixed at 19, so each argument must be exactly one byte long: "1" and "2" give
    // 20 + 20 = 40 bytes, while a longer argument would shift the second line.
    return std::string(pierwsza).append(Spacje(19)).append(druga).append(Spacje(19));
}

// The tests drive the window through its controls and then compare the recorded commands, the
// screen lines in memo and the indicator OperacjaNaTekstach. Where the two editions differ,
// Angielska picks the expected value.
class TestTekstyReklamowe : public QObject, protected OknaFixture {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each row of a table, so texts
    // and ticks set by one case do not reach the next.
    void init() { UtworzOkna(); }
    void cleanup() { UsunOkna(); }

    void reklamyNaStarcie()
    {
        QCOMPARE(reklamy->windowTitle(),
                 Angielska ? QString("Advertisements") : QString("Obsluga tekstów reklamowych"));
        QCOMPARE(reklamy->LiniaTextu11->text(), QString("1"));
        QCOMPARE(reklamy->LiniaTextu12->text(), QString("2"));
        for (int i = 0; i < 10; ++i) {
            // Row 0 opens with the texts "1" and "2" checked above; the other nine rows open
            // empty.
            if (i > 0) {
                QCOMPARE(reklamy->Linie1[i]->text(), QString());
                QCOMPARE(reklamy->Linie2[i]->text(), QString());
            }
            QCOMPARE(reklamy->Linie1[i]->maxLength(), 20);
            QVERIFY(reklamy->ZaznaczZapisz[i]->isChecked());
            QCOMPARE(reklamy->IleSekund[i]->value(), 1);
            // The second text alone has a minimum of 1 second; the other rows accept 0. The tests
            // for empty time fields and for times read from a file depend on this difference.
            QCOMPARE(reklamy->IleSekund[i]->minimum(), i == 1 ? 1 : 0);
            QCOMPARE(reklamy->IleSekund[i]->maximum(), 99);
            QCOMPARE(reklamy->OpisLinii[i]->text(), (Angielska ? "Text " : "Tekst ") + QString::number(i + 1));
        }
        // The widgets can also be found by object name, and that name equals the member's name. In
        // LiniaTextu102 the last digit is the line and the 10 before it is the text.
        QCOMPARE(reklamy->findChild<QLineEdit *>("LiniaTextu102"), reklamy->LiniaTextu102);
        QCOMPARE(reklamy->findChild<QSpinBox *>("IleSekund2"), reklamy->IleSekund2);
        QVERIFY(!reklamy->CzyEfekty->isChecked());
        QVERIFY(!reklamy->WyborKierunku->isEnabled());
        QVERIFY(!reklamy->WyborKasuj->isEnabled());
        // -1 means that neither button of the group is chosen. No attribute is preset, so the user
        // has to pick both.
        QCOMPARE(reklamy->WyborKierunku->ItemIndex(), -1);
        QCOMPARE(reklamy->WyborKasuj->ItemIndex(), -1);
        QCOMPARE(reklamy->WyborKasuj->Pozycja(0)->text(),
                 Angielska ? QString("do not clear") : QString(" nie  usuwaj"));
        QCOMPARE(reklamy->eIP->text(), QString());
        QCOMPARE(reklamy->Button2->text(),
                 Angielska ? QString("&Switch advertisements ON") : QString("Włącz teksty reklamowe"));
    }

    // Ticking CzyEfekty enables both groups but chooses nothing in them. Unticking disables them
    // and also clears the choices, so an old direction cannot come back with the next tick.
    void reklamyWlaczAtrybuty()
    {
        QTest::mouseClick(reklamy->CzyEfekty, Qt::LeftButton);
        QVERIFY(reklamy->WyborKierunku->isEnabled());
        QVERIFY(reklamy->WyborKasuj->isEnabled());
        QCOMPARE(reklamy->WyborKierunku->ItemIndex(), -1);
        reklamy->WyborKierunku->Pozycja(1)->click();
        reklamy->WyborKasuj->Pozycja(0)->click();
        // Position 1 of the direction with position 0 of the clearing gives 4, the same as the row
        // "from the left, keep" in reklamyAtrybuty_data.
        QCOMPARE(reklamy->KodAtrybutu(), 4);
        QTest::mouseClick(reklamy->CzyEfekty, Qt::LeftButton);
        QVERIFY(!reklamy->WyborKierunku->isEnabled());
        QVERIFY(!reklamy->WyborKasuj->isEnabled());
        QCOMPARE(reklamy->WyborKierunku->ItemIndex(), -1);
        QCOMPARE(reklamy->WyborKasuj->ItemIndex(), -1);
        QCOMPARE(reklamy->KodAtrybutu(), 0);
    }

    void reklamyJakNaStarcie()
    {
        reklamy->eIP->setText("198.18.0.7");
        UstawMemo({"Czekam na kod kreskowy..."});
        reklamy->show();
        WskaznikPrzyKomendach wskaznik;
        // Connected before the click, so that the indicator is recorded from the first command on.
        wskaznik.Podlacz();

        QTest::mouseClick(reklamy->KlawiszZapisz, Qt::LeftButton);

        std::vector<Wywolanie> oczekiwane{TekstReklamowy("198.18.0.7", 0, DwieLinie("1", "2"), 1, 0)};
        // A ticked text with both lines blank is sent as two line feeds, not as 40 blanks.
        for (int nr = 1; nr < 10; ++nr)
            oczekiwane.push_back(TekstReklamowy("198.18.0.7", nr, "\n\n", 1, 0));
        // Writing the texts also switches them on in the Polish edition. The English edition
        // leaves that to Button2.
        if (!Angielska)
            oczekiwane.push_back(WlaczenieReklam("198.18.0.7"));
        SPRAWDZ_WYWOLANIA(oczekiwane);
        // The message takes the place of the waiting line instead of being added below it.
        QCOMPARE(LinieEkranu(memo.get()), QStringList{"Zapisuję teksty reklamowe do terminala nr 198.18.0.7..."});
        // 1 while writing, 3 again before the switch-on.
        std::vector<int> wartosci(10, OperacjaTekstyReklamowe);
        if (!Angielska)
            wartosci.push_back(OperacjaBrak);
        QCOMPARE(wskaznik.wartosci, wartosci);
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        QVERIFY(!reklamy->isVisible());
        QCOMPARE(reklamy->Teksty[0].Tekst, DwieLinie("1", "2"));
        // The stored text stays at 40 blanks even though two line feeds were sent for it; the
        // short form exists just in the command.
        QCOMPARE(reklamy->Teksty[1].Tekst, Spacje(40));
    }

    void reklamyNieZaznaczoneIPuste()
    {
        reklamy->eIP->setText("1.1.1.1");
        for (int i = 0; i < 10; ++i) {
            // Row i gets the text L(i + 1) and the time i + 10, so a text sent under a wrong
            // number or with another row's time shows up in the comparison.
            reklamy->Linie1[i]->setText(QString("L%1").arg(i + 1));
            reklamy->IleSekund[i]->setValue(i + 10);
        }
        // The control names count from 1 and the commands from 0: unticking 3 and 10 removes the
        // numbers 2 and 9 from the list below.
        reklamy->ZaznaczZapisz3->setChecked(false);
        reklamy->ZaznaczZapisz10->setChecked(false);
        // Ticked but blank: LF LF with its own time.
        reklamy->LiniaTextu51->setText("   ");
        reklamy->LiniaTextu52->setText(" ");
        // Only "ł" on the second line: code page 852 0x88, once.
        reklamy->LiniaTextu62->setText("ł");
        // A longer line from a file is not cut.
        UstawTekstBezObcinania(reklamy->LiniaTextu71, QString(25, 'x'));

        reklamy->ZapiszTexty();

        // Pads each line to 20 bytes, counted after the conversion to code page 852. Neither
        // argument may be longer than 20, which is why the expected text of 25 characters is put
        // together by hand.
        const auto tekst = [](const std::string &l1, const std::string &l2) {
            return l1 + Spacje(20 - static_cast<int>(l1.size())) + l2 + Spacje(20 - static_cast<int>(l2.size()));
        };
        // The numbers keep their gap: after 1 comes 3, as texts are not renumbered when one is
        // left out. Text 0 still has "2" on its second line from the opening of the window.
        std::vector<Wywolanie> oczekiwane{
            TekstReklamowy("1.1.1.1", 0, tekst("L1", "2"), 10, 0),
            TekstReklamowy("1.1.1.1", 1, tekst("L2", ""), 11, 0),
            TekstReklamowy("1.1.1.1", 3, tekst("L4", ""), 13, 0),
            TekstReklamowy("1.1.1.1", 4, "\n\n", 14, 0),
            TekstReklamowy("1.1.1.1", 5, tekst("L6", "\x88"), 15, 0),
            TekstReklamowy("1.1.1.1", 6, std::string(25, 'x') + Spacje(20), 16, 0),
            TekstReklamowy("1.1.1.1", 7, tekst("L8", ""), 17, 0),
            TekstReklamowy("1.1.1.1", 8, tekst("L9", ""), 18, 0),
        };
        if (!Angielska)
            oczekiwane.push_back(WlaczenieReklam("1.1.1.1"));
        SPRAWDZ_WYWOLANIA(oczekiwane);
        // The unticked row had L3 and 12 seconds in its controls, but neither is taken over: its
        // record holds 40 blanks and a time of 0.
        QVERIFY(!reklamy->DoZapisu[2]);
        QCOMPARE(reklamy->Teksty[2].Tekst, Spacje(40));
        QCOMPARE(reklamy->Teksty[2].Czas, std::uint8_t(0));
    }

    // Direction 0 is from the right and 1 from the left; clearing 0 keeps the text and 1 clears
    // it; -1 means that the test clicks nothing in that group. The four full pairs give 1, 4, 3
    // and 2, which follows no simple sum, so each has its row.
    void reklamyAtrybuty_data()
    {
        QTest::addColumn<bool>("efekty");
        QTest::addColumn<int>("kierunek");
        QTest::addColumn<int>("kasuj");
        QTest::addColumn<int>("kod");
        QTest::newRow("from the right, keep") << true << 0 << 0 << 1;
        QTest::newRow("from the left, keep") << true << 1 << 0 << 4;
        QTest::newRow("from the right, clear") << true << 0 << 1 << 3;
        QTest::newRow("from the left, clear") << true << 1 << 1 << 2;
        // A single choice is not enough: with the other group open the code falls back to 0, as if
        // there were no attributes.
        QTest::newRow("direction only") << true << 1 << -1 << 0;
        QTest::newRow("clearing only") << true << -1 << 1 << 0;
        QTest::newRow("attributes off") << false << -1 << -1 << 0;
    }

    void reklamyAtrybuty()
    {
        QFETCH(bool, efekty);
        QFETCH(int, kierunek);
        QFETCH(int, kasuj);
        QFETCH(int, kod);
        // The groups open disabled and a disabled button ignores click(), so CzyEfekty has to be
        // ticked before any choice is made.
        if (efekty)
            QTest::mouseClick(reklamy->CzyEfekty, Qt::LeftButton);
        if (kierunek >= 0)
            reklamy->WyborKierunku->Pozycja(kierunek)->click();
        if (kasuj >= 0)
            reklamy->WyborKasuj->Pozycja(kasuj)->click();
        // Two texts stay ticked: number 1 with "x" and number 2 left blank. Together they show
        // that the code goes along with a filled text and with an empty one.
        reklamy->LiniaTextu21->setText("x");
        reklamy->ZaznaczZapisz1->setChecked(false);
        for (int i = 3; i < 10; ++i)
            reklamy->ZaznaczZapisz[i]->setChecked(false);

        reklamy->ZapiszTexty();

        // The x and 39 blanks make the full 40 bytes. The address is empty because this test
        // leaves eIP as it opened.
        std::vector<Wywolanie> oczekiwane{TekstReklamowy("", 1, std::string("x").append(Spacje(39)), 1, kod),
                                          TekstReklamowy("", 2, "\n\n", 1, kod)};
        if (!Angielska)
            oczekiwane.push_back(WlaczenieReklam(""));
        SPRAWDZ_WYWOLANIA(oczekiwane);
    }

    void reklamyCzasBezLiczby()
    {
        // A time field that holds no number counts as its minimum.
        for (int i : {0, 1}) {
            // setValue cannot leave a spin box without a number, so the test clears the line edit
            // inside it.
            auto *edycja = reklamy->IleSekund[i]->findChild<QLineEdit *>();
            QVERIFY(edycja);
            edycja->clear();
        }
        for (int i = 2; i < 10; ++i)
            reklamy->ZaznaczZapisz[i]->setChecked(false);
        reklamy->ZapiszTexty();
        const auto w = atrapa::Wywolania();
        // Stops the test before w[0] and w[1] are read if fewer than two commands were sent. The
        // count itself is not fixed, as the switch-on command depends on the edition.
        QVERIFY(w.size() >= 2);
        QCOMPARE(w[0].argumenty[3], std::string("0"));
        QCOMPARE(w[1].argumenty[3], std::string("1"));
    }

    // Button2 sends the switch-on command in both editions, without any texts before it, and the
    // window stays open.
    void reklamyWlaczenie()
    {
        reklamy->eIP->setText("5.6.7.8");
        reklamy->show();
        QTest::mouseClick(reklamy->Button2, Qt::LeftButton);
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{WlaczenieReklam("5.6.7.8")});
        QVERIFY(reklamy->isVisible());
    }

    void reklamyKasowanieTak()
    {
        QString tytul, pytanie;
        // Pytanie replaces the modal box, which would block the test, and keeps the title and the
        // question for the checks below.
        reklamy->Pytanie = [&](QWidget *, const QString &t, const QString &p) {
            tytul = t;
            pytanie = p;
            return QMessageBox::Yes;
        };
        reklamy->eIP->setText("9.9.9.9");
        // These choices would give code 1 when writing texts. The deletion must send 0 in spite of
        // them.
        reklamy->CzyEfekty->click();
        reklamy->WyborKierunku->Pozycja(0)->click();
        reklamy->WyborKasuj->Pozycja(0)->click();
        UstawMemo({"Czekam na kod kreskowy..."});
        reklamy->show();
        WskaznikPrzyKomendach wskaznik;
        wskaznik.Podlacz();
        // The address is read once, before the first call.
        atrapa::PoKomendzie([&](const Wywolanie &) {
            // The handler notes the indicator itself, one value per command, which gives the ten
            // values expected below. It then changes the address field, so a later read of the
            // field would show up in the commands.
            wskaznik.wartosci.push_back(OperacjaNaTekstach);
            reklamy->eIP->setText("0.0.0.1");
        });
        QTest::mouseClick(reklamy->Button1, Qt::LeftButton);

        QCOMPARE(tytul, QString("Uwaga"));
        QCOMPARE(pytanie, QString("Czy skasowa wszystkie teksty reklamowe w terminalu 9.9.9.9?"));
        std::vector<Wywolanie> oczekiwane;
        // Deleting means writing all ten texts as two line feeds with time 0 and attribute 0,
        // whatever is ticked. No switch-on command follows in either edition.
        for (int nr = 0; nr < 10; ++nr)
            oczekiwane.push_back(TekstReklamowy("9.9.9.9", nr, "\n\n", 0, 0));
        SPRAWDZ_WYWOLANIA(oczekiwane);
        QCOMPARE(wskaznik.wartosci, std::vector<int>(10, OperacjaKasowanieReklam));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        // Here the message is added below the waiting line, while writing the texts replaces that
        // line.
        QCOMPARE(LinieEkranu(memo.get()),
                 (QStringList{"Czekam na kod kreskowy...", "Kasowanie tekstów reklamowych..."}));
        QVERIFY(!reklamy->isVisible());
    }

    void reklamyKasowanieNie()
    {
        int pytan = 0;
        reklamy->Pytanie = [&](QWidget *, const QString &, const QString &) {
            ++pytan;
            return QMessageBox::No;
        };
        UstawMemo({"Czekam na kod kreskowy..."});
        reklamy->show();
        // Set by hand to a known value, so the check after the click shows that a refusal leaves
        // the indicator alone.
        OperacjaNaTekstach = OperacjaBrak;
        QTest::mouseClick(reklamy->Button1, Qt::LeftButton);
        // The question comes exactly once, and a No leaves the commands, the screen and the window
        // as they were.
        QCOMPARE(pytan, 1);
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{});
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        QCOMPARE(LinieEkranu(memo.get()), QStringList{"Czekam na kod kreskowy..."});
        QVERIFY(reklamy->isVisible());
    }

    // The real question box: its title, icon and buttons; closing it is no Yes.
    void reklamyPytanieOKasowanie_data()
    {
        QTest::addColumn<int>("odpowiedz");
        QTest::addColumn<int>("wywolan");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << 10;
        QTest::newRow("No") << int(QMessageBox::No) << 0;
        // NoButton stands for a box closed without pressing a button. Ten calls mean that every
        // text was deleted, 0 that nothing was sent.
        QTest::newRow("closed") << int(QMessageBox::NoButton) << 0;
    }

    void reklamyPytanieOKasowanie()
    {
        QFETCH(int, odpowiedz);
        QFETCH(int, wywolan);
        TOknoTextowReklamowych okno(memo.get());
        okno.eIP->setText("7.7.7.7");
        QString tytul, tekst;
        QMessageBox::Icon ikona = QMessageBox::NoIcon;
        QMessageBox::StandardButtons przyciski;
        // The timer has to be set before Button1Click, because that call returns only after the
        // box is closed. The box runs its own event loop, and the timer fires inside it.
        QTimer::singleShot(0, this, [&] {
            // The box belongs to the window's own code, so the test reaches it as the modal widget
            // that is active at that moment.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            tytul = box->windowTitle();
            tekst = box->text();
            ikona = box->icon();
            przyciski = box->standardButtons();
            // reject() closes the box without a button, and the window must treat that as a No.
            if (odpowiedz == QMessageBox::NoButton)
                box->reject();
            else
                box->button(static_cast<QMessageBox::StandardButton>(odpowiedz))->click();
        });
        okno.Button1Click();
        // The properties were copied out of the box while it was open, and they are compared here
        // because a failed check inside the lambda would leave just the lambda.
        QCOMPARE(tytul, QString("Uwaga"));
        QCOMPARE(tekst, QString("Czy skasowa wszystkie teksty reklamowe w terminalu 7.7.7.7?"));
        QCOMPARE(ikona, QMessageBox::Warning);
        QCOMPARE(przyciski, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(int(atrapa::Wywolania().size()), wywolan);
    }

    void reklamyZapisIOdczyt()
    {
        const QString plik = katalog->filePath("teksty.rek");
        WybierzPlik(plik);
        reklamy->eIP->setText("10.9.8.7");
        reklamy->LiniaTextu11->setText("Łódź");
        reklamy->LiniaTextu22->setText(" b ");
        reklamy->LiniaTextu101->setText("ostatni");
        reklamy->IleSekund2->setValue(99);
        reklamy->IleSekund10->setValue(0);
        // Unticking text 4 does not keep it out of the file: the expected content below has the
        // lines of all ten texts.
        reklamy->ZaznaczZapisz4->setChecked(false);
        reklamy->CzyEfekty->click();
        QTest::mouseClick(reklamy->bZapis, Qt::LeftButton);

        // The order in the file is fixed: the address, then two lines for each text, then the ten
        // times in a block of their own.
        QByteArray oczekiwany = "[teksty reklamowe]\r\nIP=10.9.8.7\r\n";
        for (int n = 1; n <= 10; ++n) {
            // "Łódź" in code page 1250 is A3 F3 64 9F. The literal is split before the d because d
            // is a hex digit and would be read as part of \xf3.
            const QByteArray l1 = n == 1    ? "\xa3\xf3"
                                              "d\x9f"
                                  : n == 10 ? "ostatni"
                                            : "";
            const QByteArray l2 = n == 1 ? "2" : n == 2 ? " b " : "";
            // The key is the text number followed by the line number, so text 1 has tekst11 and
            // tekst12 and text 10 has tekst101 and tekst102.
            oczekiwany += "tekst" + QByteArray::number(n) + "1=" + l1 + "\r\n";
            oczekiwany += "tekst" + QByteArray::number(n) + "2=" + l2 + "\r\n";
        }
        for (int n = 1; n <= 10; ++n)
            oczekiwany += "czas" + QByteArray::number(n) + "=" + (n == 2 ? "99" : n == 10 ? "0" : "1") + "\r\n";
        QCOMPARE(ZawartoscPliku(plik), oczekiwany);

        // A second window starts from its opening values, so what it shows after loading comes
        // from the file and not from the first window's controls.
        TOknoTextowReklamowych drugie(memo.get());
        drugie.odReklamowe.Wybor = [plik] { return plik; };
        QTest::mouseClick(drugie.bOdczyt, Qt::LeftButton);
        QCOMPARE(drugie.eIP->text(), QString("10.9.8.7"));
        QCOMPARE(drugie.LiniaTextu11->text(), QString("Łódź"));
        QCOMPARE(drugie.LiniaTextu12->text(), QString("2"));
        // The file holds " b " with its blanks, but reading trims them, so a round trip does not
        // keep blanks at the ends of a line.
        QCOMPARE(drugie.LiniaTextu22->text(), QString("b"));
        QCOMPARE(drugie.LiniaTextu101->text(), QString("ostatni"));
        QCOMPARE(drugie.IleSekund2->value(), 99);
        QCOMPARE(drugie.IleSekund10->value(), 0);
        QCOMPARE(drugie.IleSekund5->value(), 1);
        // Ticks and attributes are not in the file.
        QVERIFY(drugie.ZaznaczZapisz4->isChecked());
        QVERIFY(!drugie.CzyEfekty->isChecked());
    }

    void reklamyBrakujaceKluczeICzasy()
    {
        const QString plik = katalog->filePath("czasy.rek");
        ZapiszPlik(plik, "[teksty reklamowe]\n"
                         "tekst31=trzeci\n"
                         "czas1=-3\n"
                         "czas2=0\n"
                         "czas3=$0A\n"
                         "czas4=150\n"
                         "czas5=0x0c\n"
                         "czas6=abc\n"
                         "czas7= 42 \n"
                         "czas8=99999999999\n");
        WybierzPlik(plik);
        // 50 differs from every expected time, so a row that loading skipped would be noticed, the
        // two without a key among them.
        for (int i = 0; i < 10; ++i)
            reklamy->IleSekund[i]->setValue(50);
        QTest::mouseClick(reklamy->bOdczyt, Qt::LeftButton);
        // A missing address becomes four zeros, not the empty field with which this window opens.
        QCOMPARE(reklamy->eIP->text(), QString("0.0.0.0"));
        // The opening texts "1" and "2" are cleared: a missing key empties its line instead of
        // leaving the old content.
        QCOMPARE(reklamy->LiniaTextu11->text(), QString());
        QCOMPARE(reklamy->LiniaTextu12->text(), QString());
        QCOMPARE(reklamy->LiniaTextu31->text(), QString("trzeci"));
        // Values outside the range are moved to its edge: -3 becomes 0, 0 becomes 1 in the second
        // row, 150 becomes 99. $0A is 10 and 0x0c is 12. The unreadable abc, the overflowing
        // eighth value and the missing ninth and tenth give the default 1.
        const int czasy[10] = {0, 1, 10, 99, 12, 1, 42, 1, 1, 1};
        for (int i = 0; i < 10; ++i)
            QCOMPARE(reklamy->IleSekund[i]->value(), czasy[i]);
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestTekstyReklamowe)
#include "test_teksty_reklamowe.moc"
