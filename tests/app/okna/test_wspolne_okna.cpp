// What the two texts windows share (wspolne_okna): the pauses that handle the
// terminal's answers between two requests, the error report shown once per operation,
// the texts-file dialogs, keeping what another program wrote in a file, a missing file
// or a cancelled dialog, a file that can be neither written nor read; and the three
// windows opening centred.
#include "fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

class TestWspolneOkna : public QObject, protected OknaFixture {
    Q_OBJECT

private slots:
    void init() { UtworzOkna(); }
    void cleanup() { UsunOkna(); }

    // The terminal's answer to a request, coming 20 ms later, is handled in the pause
    // before the next request (else the library would refuse that one as busy).
    void pauzyObslugujaOdpowiedzi_data()
    {
        QTest::addColumn<int>("operacja");
        QTest::addColumn<int>("komend");
        QTest::addColumn<int>("pauza");
        QTest::newRow("fixed texts") << 0 << 4 << (Angielska ? 50 : 49);
        QTest::newRow("advertisement texts") << 1 << (Angielska ? 10 : 11) << (Angielska ? 50 : 49);
        QTest::newRow("deleting") << 2 << 10 << 50;
    }

    void pauzyObslugujaOdpowiedzi()
    {
        QFETCH(int, operacja);
        QFETCH(int, komend);
        QFETCH(int, pauza);
        std::vector<std::size_t> wywolanPrzyOdpowiedzi;
        atrapa::PoKomendzie([&](const Wywolanie &) {
            QTimer::singleShot(20, this, [&] { wywolanPrzyOdpowiedzi.push_back(atrapa::Wywolania().size()); });
        });
        reklamy->Pytanie = [](QWidget *, const QString &, const QString &) { return QMessageBox::Yes; };
        QElapsedTimer czas;
        czas.start();
        if (operacja == 0)
            stale->Button1Click();
        else if (operacja == 1)
            reklamy->ZapiszTexty();
        else
            reklamy->Button1Click();
        const qint64 ms = czas.elapsed();
        // The answer to the last request (the switch-on has no pause after it).
        QTRY_COMPARE(wywolanPrzyOdpowiedzi.size(), std::size_t(komend));

        std::vector<std::size_t> oczekiwane;
        for (int i = 1; i <= komend; ++i)
            oczekiwane.push_back(static_cast<std::size_t>(i));
        QCOMPARE(wywolanPrzyOdpowiedzi, oczekiwane);
        const int pauz = operacja == 1 ? 10 : komend;
        QVERIFY2(ms >= pauz * pauza, qPrintable(QString::number(ms)));
    }

    // With the program's own error report: an error at every command of an operation
    // shows its message box once, with the operation's text; an error after the
    // operation shows none.
    void raportBleduRazNaOperacje_data()
    {
        QTest::addColumn<int>("operacja");
        QTest::addColumn<QString>("komunikat");
        QTest::addColumn<int>("komend");
        QTest::newRow("fixed texts") << 0 << "Błąd zapisu tekstów stałych: " << 4;
        QTest::newRow("advertisement texts") << 1 << "Błąd zapisu tekstów reklamowych: " << (Angielska ? 10 : 11);
        QTest::newRow("deleting") << 2 << "Błąd kasowania tekstów reklamowych: " << 10;
    }

    void raportBleduRazNaOperacje()
    {
        QFETCH(int, operacja);
        QFETCH(QString, komunikat);
        QFETCH(int, komend);
        TOknoGlowne glowne;
        TOknoTextowStalych oknoStale(glowne.EkranMemo);
        TOknoTextowReklamowych oknoReklamy(glowne.EkranMemo);
        oknoReklamy.Pytanie = [](QWidget *, const QString &, const QString &) { return QMessageBox::Yes; };
        atrapa::PoKomendzie([](const Wywolanie &w) {
            OnError(w.argumenty.at(0).c_str(), 3, 7, "niepoprawny lub niezdefiniowany adres IP");
        });
        QStringList pokazane;
        QTimer zamykanie;
        connect(&zamykanie, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                pokazane << box->text();
                box->accept();
            }
        });
        zamykanie.start(5);

        if (operacja == 0)
            oknoStale.Button1Click();
        else if (operacja == 1)
            oknoReklamy.ZapiszTexty();
        else
            oknoReklamy.Button1Click();
        zamykanie.stop();

        QCOMPARE(int(atrapa::Wywolania().size()), komend);
        QCOMPARE(pokazane, QStringList{komunikat});
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        // Every error left its lines; the last one ends the screen.
        const QStringList linie = LinieEkranu(glowne.EkranMemo);
        QVERIFY(linie.size() >= 2);
        QVERIFY2(linie.contains("Błąd nr : 7 (niepoprawny lub niezdefiniowany adres IP)"), qPrintable(linie.join("|")));

        // After the operation: no box.
        atrapa::Wyczysc();
        zamykanie.start(5);
        oknoReklamy.Button2Click();
        QTest::qWait(20);
        zamykanie.stop();
        QCOMPARE(pokazane.size(), 1);
    }

    void dialogiPlikow()
    {
        const struct {
            const DialogPlikuTekstow &dialog;
            QFileDialog::AcceptMode tryb;
            QStringList filtry;
            QString rozszerzenie;
        } przypadki[] = {
            {stale->odStale, QFileDialog::AcceptOpen, {"Plik tekstów stałych (*.sta)", "Wszystkie pliki (*)"}, "sta"},
            // The blank at the end of the description (as the filter is written) is dropped by Qt.
            {stale->zdStale, QFileDialog::AcceptSave, {"Plik tekstów stałych (*.sta)", "Wszystkie pliki (*)"}, "sta"},
            {reklamy->odReklamowe,
             QFileDialog::AcceptOpen,
             {"Plik tekstów reklamowych (*.rek)", "Wszystkie pliki (*)"},
             "rek"},
            {reklamy->zdReklamowe,
             QFileDialog::AcceptSave,
             {"Plik tekstów reklamowych (*.rek)", "Wszystkie pliki (*)"},
             "rek"},
        };
        const QString stary = QDir::currentPath();
        QVERIFY(QDir::setCurrent(katalog->path()));
        for (const auto &p : przypadki) {
            const auto dialog = p.dialog.Utworz(stale.get());
            QCOMPARE(dialog->acceptMode(), p.tryb);
            QCOMPARE(dialog->nameFilters(), p.filtry);
            QCOMPARE(dialog->defaultSuffix(), p.rozszerzenie);
            QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(katalog->path()).canonicalPath());
        }
        QVERIFY(QDir::setCurrent(stary));
    }

    void obcyPlikZachowany_data()
    {
        QTest::addColumn<bool>("reklamowy");
        QTest::newRow("fixed texts") << false;
        QTest::newRow("advertisement texts") << true;
    }

    void obcyPlikZachowany()
    {
        QFETCH(bool, reklamowy);
        const QByteArray sekcja = reklamowy ? "TEKSTY REKLAMOWE" : "Teksty Stale";
        const QString plik = katalog->filePath(reklamowy ? "obcy.rek" : "obcy.sta");
        ZapiszPlik(plik, "; written by another program\r\n"
                         "[Inna]\r\n"
                         "IP=8.8.8.8\r\n"
                         "\r\n"
                         "[" +
                             sekcja +
                             "]\r\n"
                             "; comment in the section\r\n"
                             "ip=1.1.1.1\r\n"
                             "wlasny=klucz\r\n"
                             "\r\n"
                             "[Koniec]\r\n"
                             "a=b\r\n");
        WybierzPlik(plik);
        QByteArray nowe;
        if (reklamowy) {
            reklamy->eIP->setText("2.2.2.2");
            QTest::mouseClick(reklamy->bZapis, Qt::LeftButton);
            for (int n = 1; n <= 10; ++n) {
                nowe += "tekst" + QByteArray::number(n) + "1=" + (n == 1 ? "1" : "") + "\r\n";
                nowe += "tekst" + QByteArray::number(n) + "2=" + (n == 1 ? "2" : "") + "\r\n";
            }
            for (int n = 1; n <= 10; ++n)
                nowe += "czas" + QByteArray::number(n) + "=1\r\n";
        } else {
            stale->eIP->setText("2.2.2.2");
            QTest::mouseClick(stale->Button2, Qt::LeftButton);
            nowe = "tekst0=" + stale->TextStaly1->text().toLatin1() +
                   "\r\ntekst1=WERSJA PROG. SPRx.xx\r\n"
                   "tekst2=  BRAK KOMUNIKACJI  \r\ntekst3=     Z SERWEREM\r\n";
        }
        QCOMPARE(ZawartoscPliku(plik), "; written by another program\r\n"
                                       "[Inna]\r\n"
                                       "IP=8.8.8.8\r\n"
                                       "\r\n"
                                       "[" +
                                           sekcja +
                                           "]\r\n"
                                           "; comment in the section\r\n"
                                           "ip=2.2.2.2\r\n"
                                           "wlasny=klucz\r\n" +
                                           nowe +
                                           "\r\n"
                                           "[Koniec]\r\n"
                                           "a=b\r\n");
    }

    void odczytBezPlikuIAnulowanie()
    {
        // A chosen name that does not exist, and a cancelled dialog: nothing changes.
        for (const QString &plik : {katalog->filePath("brak.sta"), QString()}) {
            WybierzPlik(plik);
            QTest::mouseClick(stale->Button3, Qt::LeftButton);
            QTest::mouseClick(reklamy->bOdczyt, Qt::LeftButton);
            QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
            QCOMPARE(stale->TextStaly2->text(), QString("WERSJA PROG. SPRx.xx"));
            QCOMPARE(reklamy->LiniaTextu11->text(), QString("1"));
            QCOMPARE(reklamy->eIP->text(), QString());
        }
        // A cancelled save writes nothing.
        WybierzPlik(QString());
        QTest::mouseClick(stale->Button2, Qt::LeftButton);
        QTest::mouseClick(reklamy->bZapis, Qt::LeftButton);
        QCOMPARE(QDir(katalog->path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void plikNieDoZapisuAniOdczytu()
    {
        // A directory under the chosen name can be neither written nor read.
        QVERIFY(QDir(katalog->path()).mkdir("katalog.sta"));
        const QString plik = katalog->filePath("katalog.sta");
        WybierzPlik(plik);
        QStringList bledy;
        const auto blad = [&](QWidget *okno, const QString &tekst) {
            QVERIFY(okno == stale.get() || okno == reklamy.get());
            bledy << tekst;
        };
        stale->PokazBlad = blad;
        reklamy->PokazBlad = blad;
        QTest::mouseClick(stale->Button2, Qt::LeftButton);
        QTest::mouseClick(reklamy->bZapis, Qt::LeftButton);
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        QTest::mouseClick(reklamy->bOdczyt, Qt::LeftButton);
        QCOMPARE(bledy.size(), 4);
        const QString zapis = Angielska ? "Cannot write the file " : "Nie można zapisać pliku ";
        const QString odczyt = Angielska ? "Cannot read the file " : "Nie można odczytać pliku ";
        QVERIFY2(bledy[0].startsWith(zapis + plik), qPrintable(bledy[0]));
        QVERIFY2(bledy[1].startsWith(zapis + plik), qPrintable(bledy[1]));
        QVERIFY2(bledy[2].startsWith(odczyt + plik), qPrintable(bledy[2]));
        QVERIFY2(bledy[3].startsWith(odczyt + plik), qPrintable(bledy[3]));
        QVERIFY(QFileInfo(plik).isDir());
        QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
        QCOMPARE(reklamy->LiniaTextu11->text(), QString("1"));
    }

    // Each window opens centred on the main window, or on the screen while the main
    // window is hidden (the Polish edition waits in the notification area).
    void oknaWysrodkowane_data()
    {
        QTest::addColumn<int>("okno");
        QTest::addColumn<bool>("glowneWidoczne");
        const char *const nazwy[] = {"configuration", "fixed texts", "advertisement texts"};
        for (int okno = 0; okno < 3; ++okno) {
            QTest::addRow("%s on the main window", nazwy[okno]) << okno << true;
            QTest::addRow("%s on the screen", nazwy[okno]) << okno << false;
        }
    }

    void oknaWysrodkowane()
    {
        QFETCH(int, okno);
        QFETCH(bool, glowneWidoczne);
        TOknoGlowne glowne;
        if (glowneWidoczne) {
            // Away from the screen's centre, so that the two cases differ.
            glowne.move(40, 30);
            glowne.show();
            QVERIFY(QTest::qWaitForWindowExposed(&glowne));
        }
        QWidget *const okna[] = {ustawienia.get(), stale.get(), reklamy.get()};
        QWidget *const w = okna[okno];
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QPoint srodek =
            glowneWidoczne ? glowne.frameGeometry().center() : w->screen()->availableGeometry().center();
        QVERIFY(srodek != QPoint(w->width() / 2, w->height() / 2));
        // Within a few pixels: the frame is not known before the window is first mapped
        // (the offscreen platform's is 2 pixels wide), and the layout may still settle.
        const QPoint odchylenie = w->frameGeometry().center() - srodek;
        QVERIFY2(std::abs(odchylenie.x()) <= 6 && std::abs(odchylenie.y()) <= 6,
                 qPrintable(QString("centre (%1, %2), expected (%3, %4)")
                                .arg(w->frameGeometry().center().x())
                                .arg(w->frameGeometry().center().y())
                                .arg(srodek.x())
                                .arg(srodek.y())));
    }
};

QTEST_MAIN(TestWspolneOkna)
#include "test_wspolne_okna.moc"
