// End to end, English edition: the real library in the PC's namespace of the test
// network, velqsim as the terminal; the keypad test walked from the terminal's keys
// through the menu ring, the key test and the barcode test up to the status sequence.
#include "spr_spr.h"
#include "symulator.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

namespace {
const QString Terminal = QStringLiteral("198.18.0.10");
}

class TestE2eEn : public QObject {
    Q_OBJECT

private:
    Symulator sym;
    int od = 0;

    // Presses a key on the terminal and waits until its display shows the two lines.
    bool Klawisz(const char *klawisz, const std::string &linia1, const std::string &linia2)
    {
        sym.Polecenie(QStringLiteral("key ") + QLatin1String(klawisz));
        return Pokazuje(linia1, linia2);
    }
    bool Pokazuje(const std::string &linia1, const std::string &linia2)
    {
        const int i = sym.Czekaj(Symulator::Wyswietlacz(Terminal, linia1, linia2), od, 6000);
        if (i < 0) {
            qWarning().noquote() << "velqsim since the last step:\n" << sym.linie.mid(od).join('\n');
            return false;
        }
        od = i + 1;
        return true;
    }

private slots:
    void menuZKlawiaturyTerminala()
    {
        if (qEnvironmentVariableIsEmpty("VQ_NS_TERM") || qEnvironmentVariableIsEmpty("VELQSIM"))
            QSKIP("no test network or velqsim (run through e2e.sh)");
        QVERIFY(sym.Start(Terminal));
        TOknoGlowne okno;
        okno.show();
        okno.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&okno));
        QCOMPARE(LinieEkranu(okno.EkranMemo),
                 (QStringList{"", "To start test press any key ", "on terminal's keypad...."}));

        const std::string menu = "        MENU        ";
        QVERIFY(Klawisz("1", menu, "1 KEY TEST"));
        QCOMPARE(LinieEkranu(okno.EkranMemo), QStringList{"Key: 1"});
        QCOMPARE(okno.LiniaAdresuSprawdzarki->text(), Terminal);
        QVERIFY(Klawisz("a", menu, "3 TERMINAL STATUS"));
        QVERIFY(Klawisz("d", menu, "1 KEY TEST"));
        // Key test.
        QVERIFY(Klawisz("f", "   KEY   TEST", ""));
        QVERIFY(Klawisz("5", "   KEY   TEST", "KEY:  5"));
        QVERIFY(Klawisz("=", "   KEY   TEST", "SPECIAL KEY"));
        QVERIFY(Klawisz("c", menu, "1 KEY TEST"));
        // Barcode test.
        QVERIFY(Klawisz("d", menu, "2 BARCODE TEST"));
        QVERIFY(Klawisz("f", "    BARCODE TEST", ""));
        sym.Polecenie("scan 4006381333931");
        QVERIFY(Pokazuje("    BARCODE TEST", "4006381333931"));
        QCOMPARE(LinieEkranu(okno.EkranMemo), QStringList{"Kod kreskowy: 4006381333931       "});
        QVERIFY(Klawisz("c", menu, "2 BARCODE TEST"));
        // Status sequence: the terminal's address over its firmware, then the four
        // settings two by two (velqsim starts with advertisements off, the rest on),
        // then the menu screen again.
        QVERIFY(Klawisz("d", menu, "3 TERMINAL STATUS"));
        sym.Polecenie("key f");
        QVERIFY(Pokazuje("IP: 198.18.0.10", "VELQSIM 2.00"));
        QVERIFY(Pokazuje("TEKSTY REKLAMOWE:OFF", "VELQSIM 2.00"));
        QVERIFY(Pokazuje("TEKSTY REKLAMOWE:OFF", "OBS\x9DUGA CZYTNIKA: ON"));
        QVERIFY(Pokazuje("ZASIL. CZYTNIKA:  ON", "OBS\x9DUGA CZYTNIKA: ON"));
        QVERIFY(Pokazuje("ZASIL. CZYTNIKA:  ON", "POD\x97WIETLENIE:    ON"));
        QVERIFY(Pokazuje(menu, "3 TERMINAL STATUS"));
    }
};

QTEST_MAIN(TestE2eEn)
#include "test_e2e_en.moc"
