// The display text routines: code-page pairs of the Polish letters, centring and
// padding of display lines, buffers, and the code page 1250 conversions of window texts.
#include "teksty.h"

#include <QTest>

#include <string>

using namespace std::string_literals;

// Qt Test calls the private slots in declaration order and runs a test once per row of the slot
// with the same name plus _data. The layout tests pass a text and a width and compare the
// resulting string. The code-page tests follow a chain: NaCp1250 turns a QString into 1250 bytes,
// TekstNa852 turns those into 852 bytes, and TekstZ852 with ZCp1250 leads back.
class TestTeksty : public QObject {
    Q_OBJECT

private slots:
    // Reads the global's initial value, so it must run before anything in this executable assigns
    // it.
    void poczatkowaOperacja() { QCOMPARE(OperacjaNaTekstach, std::uint8_t{3}); }

    // When the spare width is odd, the extra space goes to the right: "AB" in 5 leaves 3, split 1
    // and 2; "ABC" in 20 leaves 17, split 8 and 9.
    void centrowanie_data()
    {
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<int>("szerokosc");
        QTest::addColumn<QString>("wynik");
        QTest::newRow("AB do 5") << "AB" << 5 << " AB  ";
        QTest::newRow("AB do 20") << "AB" << 20 << "         AB         ";
        QTest::newRow("ABC do 20") << "ABC" << 20 << "        ABC         ";
        QTest::newRow("pusty do 20") << "" << 20 << QString(20, ' ');
        // A text wider than the field comes back whole, not cut.
        QTest::newRow("21 znakow do 20") << "ABCDEFGHIJKLMNOPQRSTU" << 20 << "ABCDEFGHIJKLMNOPQRSTU";
        QTest::newRow("rowny szerokosci") << "ABCD" << 4 << "ABCD";
        // Widths are unsigned, so a plain 0 - 1 would wrap to a huge padding; this row pins the
        // text staying as it is.
        QTest::newRow("szerokosc 0") << "A" << 0 << "A";
    }
    void centrowanie()
    {
        QFETCH(QString, tekst);
        QFETCH(int, szerokosc);
        QFETCH(QString, wynik);
        // The routine changes its argument in place, hence the named copy. toStdString gives
        // UTF-8, and the rows keep to ASCII so that bytes and characters count the same.
        std::string t = tekst.toStdString();
        CentrowanieNapisu(t, static_cast<std::size_t>(szerokosc));
        QCOMPARE(QString::fromStdString(t), wynik);
    }

    void dopelnienie_data()
    {
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<int>("szerokosc");
        QTest::addColumn<QString>("wynik");
        QTest::newRow("AB do 4") << "AB" << 4 << "AB  ";
        QTest::newRow("dluzszy bez zmian") << "ABCDEF" << 4 << "ABCDEF";
        QTest::newRow("pusty do 3") << "" << 3 << "   ";
    }
    void dopelnienie()
    {
        QFETCH(QString, tekst);
        QFETCH(int, szerokosc);
        QFETCH(QString, wynik);
        QCOMPARE(QString::fromStdString(DopelnienieNapisu(tekst.toStdString(), static_cast<std::size_t>(szerokosc))),
                 wynik);
    }

    // The 18 letters in both directions, from the pairs of the two code pages.
    void literyNa852_data()
    {
        QTest::addColumn<QString>("litera");
        QTest::addColumn<int>("cp1250");
        QTest::addColumn<int>("cp852");
        const struct {
            const char *litera;
            int cp1250, cp852;
        } pary[] = {{"Ą", 0xA5, 0xA4}, {"ą", 0xB9, 0xA5}, {"Ć", 0xC6, 0x8F}, {"ć", 0xE6, 0x86}, {"Ę", 0xCA, 0xA8},
                    {"ę", 0xEA, 0xA9}, {"Ł", 0xA3, 0x9D}, {"ł", 0xB3, 0x88}, {"Ń", 0xD1, 0xE3}, {"ń", 0xF1, 0xE4},
                    {"Ó", 0xD3, 0xE0}, {"ó", 0xF3, 0xA2}, {"Ś", 0x8C, 0x97}, {"ś", 0x9C, 0x98}, {"Ź", 0x8F, 0x8D},
                    {"ź", 0x9F, 0xAB}, {"Ż", 0xAF, 0xBD}, {"ż", 0xBF, 0xBE}};
        for (const auto &p : pary)
            QTest::newRow(p.litera) << QString::fromUtf8(p.litera) << p.cp1250 << p.cp852;
    }
    void literyNa852()
    {
        QFETCH(QString, litera);
        QFETCH(int, cp1250);
        QFETCH(int, cp852);
        // iconv's code page 1250 agrees with the table, both ways.
        QCOMPARE(NaCp1250(litera), std::string(1, static_cast<char>(cp1250)));
        QCOMPARE(ZCp1250(std::string(1, static_cast<char>(cp1250))), litera);
        // Going through unsigned char keeps codes above 0x7F positive, and int makes a failure
        // print numbers.
        QCOMPARE(int(ZnakNa852(static_cast<unsigned char>(cp1250))), cp852);
        QCOMPARE(int(ZnakZ852(static_cast<unsigned char>(cp852))), cp1250);
        QCOMPARE(TekstNa852(NaCp1250(litera)), std::string(1, static_cast<char>(cp852)));
        QCOMPARE(ZCp1250(TekstZ852(std::string(1, static_cast<char>(cp852)))), litera);
    }

    void inneBajtyBezZmian()
    {
        // Each direction needs its own exclusion list because the sets overlap: 0xA5 is "Ą" in
        // 1250 but "ą" in 852. Since other bytes pass unchanged, 0xA4 and 0xA5 both become 0xA4 in
        // 852, so a round trip is exact for the letters but not for arbitrary bytes.
        const std::string polskie1250 = "\xA5\xB9\xC6\xE6\xCA\xEA\xA3\xB3\xD1\xF1\xD3\xF3\x8C\x9C\x8F\x9F\xAF\xBF";
        const std::string polskie852 = "\xA4\xA5\x8F\x86\xA8\xA9\x9D\x88\xE3\xE4\xE0\xA2\x97\x98\x8D\xAB\xBD\xBE";
        // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop
        // would not end.
        for (int b = 0; b < 256; ++b) {
            const auto znak = static_cast<unsigned char>(b);
            if (polskie1250.find(static_cast<char>(b)) == std::string::npos)
                QCOMPARE(int(ZnakNa852(znak)), b);
            if (polskie852.find(static_cast<char>(b)) == std::string::npos)
                QCOMPARE(int(ZnakZ852(znak)), b);
        }
        QCOMPARE(TekstNa852("Zazolc 123 \x01\x7F"s), "Zazolc 123 \x01\x7F"s);
    }

    // Converting twice changes a letter again: 1250 "ą" (0xB9) -> 0xA5 -> 0xA4.
    void podwojnaKonwersjaZmieniaLitere() { QCOMPARE(TekstNa852(TekstNa852("\xB9"s)), "\xA4"s); }

    void tekstyCaleIDlugie()
    {
        const QString zdanie = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
        const std::string cp852 = TekstNa852(NaCp1250(zdanie));
        // Holds because these characters take one UTF-16 unit in the QString and one byte in the
        // code page.
        QCOMPARE(cp852.size(), std::size_t(zdanie.size()));
        QCOMPARE(ZCp1250(TekstZ852(cp852)), zdanie);
        // Longer than 255 characters: converted whole.
        const std::string dlugi(300, '\xB3');
        QCOMPARE(TekstNa852(dlugi), std::string(300, '\x88'));
    }

    // The expected literal is split after \x80 because a hex escape would also swallow the "b", a
    // hex digit.
    void unicodeBezCp1250()
    {
        // Characters that code page 1250 lacks become '?'; the rest of the text survives.
        QCOMPARE(NaCp1250(QStringLiteral("a€b")), "a\x80"
                                                  "b"s); // the euro sign is in 1250
        QCOMPARE(NaCp1250(QStringLiteral("a日b")), "a?b"s);
        // This character is a surrogate pair in the QString, yet one '?' is expected, not two.
        QCOMPARE(NaCp1250(QString::fromUtf8("x\xF0\x9F\x98\x80y")), "x?y"s);
        QCOMPARE(ZCp1250("\x98"s), QStringLiteral("?")); // the one unassigned byte of 1250
    }

    void zBufora()
    {
        // The array has no NUL at its end; reading must stop at the one in the middle, before 'c'.
        const char bufor[] = {'a', 'b', '\0', 'c'};
        QCOMPARE(TekstZBufora(bufor), "ab"s);
        QCOMPARE(TekstZBufora(""), ""s);
        QCOMPARE(TekstZBufora(nullptr), ""s);
    }
};

// No application object is created, so tests added here cannot rely on one.
QTEST_APPLESS_MAIN(TestTeksty)
#include "test_teksty.moc"
