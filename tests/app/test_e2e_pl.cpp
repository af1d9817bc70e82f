// End to end, Polish edition: the real library in the PC's namespace of the test network,
// velqsim as the terminal.  The barcode road (a scan on the terminal reaches the memo
// and the address field) and the command road (a display text with Polish letters
// reaches the terminal's display in code page 852), and a status round trip.
#include "spr_spr.h"
#include "symulator.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
const QString Terminal = QStringLiteral("198.18.0.10");
}

class TestE2ePl : public QObject {
    Q_OBJECT

private slots:
    void drogi()
    {
        Symulator sym;
        if (qEnvironmentVariableIsEmpty("VQ_NS_TERM") || qEnvironmentVariableIsEmpty("VELQSIM"))
            QSKIP("no test network or velqsim (run through e2e.sh)");
        QVERIFY(sym.Start(Terminal));
        TOknoGlowne okno;
        okno.show();
        okno.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&okno));
        QCOMPARE(LinieEkranu(okno.EkranMemo), QStringList{"Czekam na kod kreskowy..."});

        // Barcode road.
        sym.Polecenie("scan 5901234123457");
        QTRY_COMPARE_WITH_TIMEOUT(
            LinieEkranu(okno.EkranMemo),
            (QStringList{"Kod kreskowy: 5901234123457", "(z terminala)", "", "Czekam na kod kreskowy..."}), 5000);
        QCOMPARE(okno.LiniaAdresuSprawdzarki->text(), Terminal);
        QVERIFY(sym.Czekaj(QRegularExpression("^rx 198\\.18\\.0\\.10 .*kind=ack of=barcode"), 0) >= 0);

        // Command road: the address from the field, the text in code page 852.
        okno.TWysw->setText(QStringLiteral("Zażółć gęślą jaźń"));
        const int od = sym.linie.size();
        QTest::mouseClick(okno.Button4, Qt::LeftButton);
        const std::string linia1 = "Za\xBE\xA2\x88\x86 g\xA9\x98l\xA5 ja\xAB\xE4";
        const int i = sym.Czekaj(Symulator::Wyswietlacz(Terminal, linia1, ""), od);
        QVERIFY2(i >= 0, qPrintable(sym.linie.mid(od).join('\n')));
        QVERIFY(sym.Czekaj(QRegularExpression("^tx 198\\.18\\.0\\.10 .*kind=ack"), od) >= 0);
        // The terminal has sent its acknowledgement; let the program's event loop hand it
        // to the library before the next command, or that one is refused as busy.
        QTest::qWait(500);

        // Status round trip.
        QTest::mouseClick(okno.KlawiszStatus, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(LinieEkranu(okno.EkranMemo).value(1),
                                  QStringLiteral("Wersja firmware        : VELQSIM 2.00"), 5000);
        QCOMPARE(LinieEkranu(okno.EkranMemo),
                 (QStringList{"Terminal nr         : 198.18.0.10", "Wersja firmware        : VELQSIM 2.00",
                              "Teksty reklamowe:   OFF", "Obsługa czytnika:       ON", "Zasilanie czytnika:     ON",
                              "Podświetlenie:           ON", "", "Czekam na kod kreskowy..."}));
    }
};

QTEST_MAIN(TestE2ePl)
#include "test_e2e_pl.moc"
