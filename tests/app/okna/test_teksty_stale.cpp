// The fixed texts window: its texts when it opens and after "Default", sending the
// ticked pairs centred in code page 852, the text-operation indicator, and its *.sta
// files.
#include "fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

// The window holds four texts in two pairs, and each pair has one tick. The tests set the
// controls, press a button and compare the recorded commands, the file or the controls of a second
// window.
class TestTekstyStale : public QObject, protected OknaFixture {
    Q_OBJECT

private slots:
    void init() { UtworzOkna(); }
    void cleanup() { UsunOkna(); }

    void staleNaStarcie()
    {
        QCOMPARE(stale->windowTitle(), Angielska ? QString("Fixed texts") : QString("Obsługa tekstów stałych"));
        QCOMPARE(stale->TextStaly1->text(),
                 Angielska ? QString("   SPRAWDZARKA CEN  ") : QString("    VELQUARD NET    "));
        QCOMPARE(stale->TextStaly2->text(), QString("WERSJA PROG. SPRx.xx"));
        QCOMPARE(stale->TextStaly3->text(), QString("  BRAK KOMUNIKACJI  "));
        // This text has five leading blanks and nothing behind, 15 characters in all. The sending
        // and file tests use it to show when those blanks count.
        QCOMPARE(stale->TextStaly4->text(), QString("     Z SERWEREM"));
        QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
        QVERIFY(stale->Zapisz1->isChecked());
        QVERIFY(stale->Zapisz2->isChecked());
        QCOMPARE(stale->Zapisz1->text(), Angielska ? QString("Write") : QString("Zapisz"));
        QCOMPARE(stale->Button1->text(),
                 Angielska ? QString("Wri&te to terminal") : QString("Zapisz teksty do terminala"));
        QCOMPARE(stale->Button4->text(), Angielska ? QString("&Default") : QString("Domyślne"));
        // The limit holds for typing. Texts loaded from a file may be longer, as
        // dlugiTekstZPlikuNieObciety shows.
        for (auto *tekst : stale->TekstyStale)
            QCOMPARE(tekst->maxLength(), 20);
    }

    // Button4 replaces the four texts and nothing else: the address and the ticks stay and no
    // command goes out. Its texts are not the ones with which the window opens.
    void staleDomyslne()
    {
        stale->eIP->setText("1.2.3.4");
        stale->Zapisz1->setChecked(false);
        QTest::mouseClick(stale->Button4, Qt::LeftButton);
        QCOMPARE(stale->TextStaly1->text(), QString("   VELQUARD NET     "));
        QCOMPARE(stale->TextStaly2->text(), QString("WERSJA PROGRAMU x.xx"));
        QCOMPARE(stale->TextStaly3->text(), QString(" SERWER USZKODZONY  "));
        // The default for text 4 is twenty blanks and not an empty string, which matters when it
        // is compared or saved.
        QCOMPARE(stale->TextStaly4->text(), QString(20, ' '));
        QCOMPARE(stale->eIP->text(), QString("1.2.3.4"));
        QVERIFY(!stale->Zapisz1->isChecked());
        QVERIFY(stale->Zapisz2->isChecked());
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{});
    }

    void staleWysylanie_data()
    {
        QTest::addColumn<QStringList>("teksty");
        QTest::addColumn<bool>("zapisz1");
        QTest::addColumn<bool>("zapisz2");
        // Latin-1 maps the characters up to 0xFF to bytes of the same value, so QChar(0xA5) in a
        // row stands for the byte A5.
        QTest::addColumn<QStringList>("wyslane"); // "number:bytes in Latin-1"

        // The free places are halved and an odd one goes behind. AB leaves 18, so 9 and 9; ABC
        // leaves 17, so 8 and 9. The empty text becomes 20 blanks and is still sent.
        const QStringList zwykle{"AB", "ABC", "", "     Z SERWEREM"};
        // The initial text 3 keeps its five leading blanks: two more in front, three behind.
        QTest::newRow("centred, all four")
            << zwykle << true << true
            << QStringList{"0:" + QString(9, ' ') + "AB" + QString(9, ' '),
                           "1:" + QString(8, ' ') + "ABC" + QString(9, ' '), "2:" + QString(20, ' '),
                           "3:" + QString(7, ' ') + "Z SERWEREM" + QString(3, ' ')};
        // The second pair keeps the numbers 2 and 3 when the first is left out.
        QTest::newRow("first pair unticked: 2 and 3 only")
            << zwykle << false << true
            << QStringList{"2:" + QString(20, ' '), "3:" + QString(7, ' ') + "Z SERWEREM" + QString(3, ' ')};
        QTest::newRow("second pair unticked") << zwykle << true << false
                                              << QStringList{"0:" + QString(9, ' ') + "AB" + QString(9, ' '),
                                                             "1:" + QString(8, ' ') + "ABC" + QString(9, ' ')};
        QTest::newRow("nothing ticked") << zwykle << false << false << QStringList{};
        // ą is 0xA5 and Ć 0x8F in code page 852, converted once.
        QTest::newRow("Polish letters in code page 852")
            << QStringList{"ą", "Ć", "ŻÓŁW", "x"} << true << true
            << QStringList{"0:" + QString(9, ' ') + QChar(0xA5) + QString(10, ' '),
                           "1:" + QString(9, ' ') + QChar(0x8F) + QString(10, ' '),
                           "2:" + QString(8, ' ') + QChar(0xBD) + QChar(0xE0) + QChar(0x9D) + "W" + QString(8, ' '),
                           "3:" + QString(9, ' ') + "x" + QString(10, ' ')};
        // Texts of 20 and 24 characters get no blanks and are sent whole. The blanks typed around
        // a count as text: 5 characters leave 15 places, so 7 and 8.
        QTest::newRow("twenty and more are not cut")
            << QStringList{"12345678901234567890", "123456789012345678901234", "  a  ", " "} << true << true
            << QStringList{"0:12345678901234567890", "1:123456789012345678901234",
                           "2:" + QString(7, ' ') + "  a  " + QString(8, ' '), "3:" + QString(20, ' ')};
    }

    void staleWysylanie()
    {
        QFETCH(QStringList, teksty);
        QFETCH(bool, zapisz1);
        QFETCH(bool, zapisz2);
        QFETCH(QStringList, wyslane);

        for (int i = 0; i < 4; ++i)
            UstawTekstBezObcinania(stale->TekstyStale[i], teksty[i]);
        stale->Zapisz1->setChecked(zapisz1);
        stale->Zapisz2->setChecked(zapisz2);
        stale->eIP->setText("192.168.1.10");
        UstawMemo({"Kod kreskowy: 123", "", "Czekam na kod kreskowy..."});
        stale->show();
        WskaznikPrzyKomendach wskaznik;
        wskaznik.Podlacz();

        QTest::mouseClick(stale->Button1, Qt::LeftButton);

        std::vector<Wywolanie> oczekiwane;
        // Character 0 is the text number and the bytes start after the colon at index 2. This
        // works for one-digit numbers, and the four texts use 0 to 3.
        for (const QString &w : wyslane) {
            const QByteArray bajty = w.mid(2).toLatin1();
            oczekiwane.push_back(TekstStaly("192.168.1.10", w.left(1).toInt(), bajty.toStdString()));
        }
        SPRAWDZ_WYWOLANIA(oczekiwane);
        // The last screen line is replaced and the lines above it stay. This holds for the row
        // with nothing ticked too: the message appears although no command follows.
        QCOMPARE(LinieEkranu(memo.get()),
                 (QStringList{"Kod kreskowy: 123", "",
                              Angielska ? "Zapisuję teksty stałe do sprzewdzarki nr192.168.1.10..."
                                        : "Zapisuję teksty stałe do terminala nr192.168.1.10..."}));
        // One value per command, so the row with nothing ticked expects an empty list.
        QCOMPARE(wskaznik.wartosci, std::vector<int>(oczekiwane.size(), OperacjaTekstyStale));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        QVERIFY(!stale->isVisible());
        // The edits keep what they held.
        QCOMPARE(stale->TextStaly1->text(), teksty[0]);
    }

    // The error report clears the indicator; the window does not set it again, so the
    // report shows its box once per sending.
    void staleWskaznikRazNaOperacje()
    {
        WskaznikPrzyKomendach wskaznik;
        // Makes the recorder behave like the error report: it clears the indicator after a
        // command.
        wskaznik.jakRaportBledu = true;
        wskaznik.Podlacz();
        stale->Button1Click();
        // Four commands go out. The first finds the indicator set, and the other three find it
        // cleared by the report.
        QCOMPARE(wskaznik.wartosci, (std::vector<int>{OperacjaTekstyStale, OperacjaBrak, OperacjaBrak, OperacjaBrak}));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
    }

    void staleAdresCzytanyPrzedKazdymTekstem()
    {
        // A handler that runs during the sending changes the address (Polish edition:
        // in a pause; the stand-in's reaction stands in for both editions).
        stale->eIP->setText("10.0.0.1");
        // The address changes after the first command, so the second must already carry the new
        // one. The deletion in the advertisement window works the other way and reads its address
        // once.
        atrapa::PoKomendzie([this](const Wywolanie &) { stale->eIP->setText("10.0.0.2"); });
        stale->Zapisz2->setChecked(false);
        stale->Button1Click();
        const auto w = atrapa::Wywolania();
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[0].argumenty[0], std::string("10.0.0.1"));
        QCOMPARE(w[1].argumenty[0], std::string("10.0.0.2"));
    }

    void staleZapisIOdczyt()
    {
        const QString plik = katalog->filePath("teksty.sta");
        WybierzPlik(plik);
        stale->eIP->setText("10.1.2.3");
        stale->TextStaly1->setText("Zażółć gęślą jaźń");
        stale->TextStaly2->setText("  spacje  ");
        stale->TextStaly3->setText("");
        // TextStaly4 keeps "     Z SERWEREM".
        QTest::mouseClick(stale->Button2, Qt::LeftButton);

        // Code page 1250, CRLF, values as they stand (blanks too), keys in order.
        QCOMPARE(ZawartoscPliku(plik), QByteArray("[teksty stale]\r\n"
                                                  "IP=10.1.2.3\r\n"
                                                  "tekst0=Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\r\n"
                                                  "tekst1=  spacje  \r\n"
                                                  "tekst2=\r\n"
                                                  "tekst3=     Z SERWEREM\r\n"));
        // Saving to a file sends nothing to the terminal.
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{});

        TOknoTextowStalych drugie(memo.get());
        drugie.odStale.Wybor = [plik] { return plik; };
        // Unticked before loading for two reasons: the tick must survive the load, and later just
        // the second pair is sent, which gives the two commands expected below.
        drugie.Zapisz1->setChecked(false);
        QTest::mouseClick(drugie.Button3, Qt::LeftButton);
        QCOMPARE(drugie.eIP->text(), QString("10.1.2.3"));
        QCOMPARE(drugie.TextStaly1->text(), QString("Zażółć gęślą jaźń"));
        // The blanks were written to the file but are trimmed when read, so this text comes back
        // shorter than it was saved.
        QCOMPARE(drugie.TextStaly2->text(), QString("spacje"));
        QCOMPARE(drugie.TextStaly3->text(), QString(""));
        // The five leading blanks are lost in the same way. Before the round trip this text would
        // go out with 7 blanks in front and 3 behind; now it gets 5 and 5.
        QCOMPARE(drugie.TextStaly4->text(), QString("Z SERWEREM"));
        QVERIFY(!drugie.Zapisz1->isChecked());

        // Sent after loading: "Z SERWEREM" centred to 5 spaces each side.
        drugie.Button1Click();
        const auto w = atrapa::Wywolania();
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[1], TekstStaly("10.1.2.3", 3, Spacje(5) + "Z SERWEREM" + Spacje(5)));
    }

    void staleBrakujaceKlucze()
    {
        const QString plik = katalog->filePath("tylko_ip.sta");
        // tekst0 stands in another section, so it must not show up in the first text. The blanks
        // around the address are there to be trimmed.
        ZapiszPlik(plik, "[teksty stale]\nIP = 3.3.3.3 \n[inna]\ntekst0=obcy\n");
        WybierzPlik(plik);
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        QCOMPARE(stale->eIP->text(), QString("3.3.3.3"));
        // Missing keys leave the edits empty; neither the opening texts nor those of the "Default"
        // button are put in.
        for (auto *tekst : stale->TekstyStale)
            QCOMPARE(tekst->text(), QString());

        // Without the section: every default, the address too.
        ZapiszPlik(plik, "[inna]\nIP=4.4.4.4\n");
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
    }

    void dlugiTekstZPlikuNieObciety()
    {
        const QString plik = katalog->filePath("dlugi.sta");
        ZapiszPlik(plik, "[teksty stale]\r\ntekst0=123456789012345678901234567\r\n");
        WybierzPlik(plik);
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        // All 27 characters arrive, although the edit opened with a limit of 20.
        QCOMPARE(stale->TextStaly1->text(), QString("123456789012345678901234567"));
        stale->Zapisz2->setChecked(false);
        stale->Button1Click();
        const auto w = atrapa::Wywolania();
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[0], TekstStaly("0.0.0.0", 0, "123456789012345678901234567"));
        // tekst1 is not in the file, so the second text is empty and goes out as 20 blanks.
        QCOMPARE(w[1], TekstStaly("0.0.0.0", 1, Spacje(20)));

        // Typing cannot lengthen it; shortening it brings the limit back to 20.
        stale->TextStaly1->setFocus();
        // Moves the cursor to the end without selecting anything; a selected text would be
        // replaced by the typed character instead of refusing it.
        stale->TextStaly1->end(false);
        QTest::keyClicks(stale->TextStaly1, "8");
        QCOMPARE(stale->TextStaly1->text().size(), 27);
        stale->TextStaly1->setText("abc");
        // Three characters are there already, so 17 of the 30 typed ones fit before the limit of
        // 20 stops the rest.
        QTest::keyClicks(stale->TextStaly1, QString(30, 'z'));
        QCOMPARE(stale->TextStaly1->text().size(), 20);
    }
};

QTEST_MAIN(TestTekstyStale)
#include "test_teksty_stale.moc"
