// The profile (INI) module of the texts files: reading by the profile-string rules,
// writing in place, CRLF, and files that cannot be written.
#include "profil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The length goes in explicitly, so a zero byte inside the string would not end the copy early.
// QCOMPARE can then print both sides byte for byte when they differ.
QByteArray Bajty(const std::string &s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Opened without the Text flag, so CRLF reaches the comparison untranslated. A failed open returns
// a marker text instead of an empty array, which could pass for an empty file.
QByteArray ZawartoscPliku(const QString &plik)
{
    QFile f(plik);
    if (!f.open(QIODevice::ReadOnly))
        return "<cannot read>";
    return f.readAll();
}

// WriteOnly truncates, so a second call with the same path replaces the old content. A failed
// check in here returns from this helper alone: the test is marked as failed but its next lines
// still run.
void ZapiszPlik(const QString &plik, const QByteArray &bajty)
{
    QFile f(plik);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bajty), bajty.size());
}

} // namespace

// Every test builds its own Profil or its own temporary directory, so the order of the slots does
// not matter. The slots ending in _data fill a table, and Qt Test runs the slot of the same name
// once for each row.
class TestProfil : public QObject {
    Q_OBJECT

private slots:
    void czytaTekst_data()
    {
        QTest::addColumn<QByteArray>("plik");
        QTest::addColumn<QByteArray>("sekcja");
        QTest::addColumn<QByteArray>("klucz");
        QTest::addColumn<QByteArray>("oczekiwany");

        // IP stands in two sections with different values, so a search that ignored the section
        // would return the wrong one. The blanks around ABC and the empty tekst1 serve the rows
        // below.
        const QByteArray crlf = "; comment\r\n[Inna]\r\nIP=1.1.1.1\r\n\r\n[teksty stale]\r\nIP=10.0.0.7\r\n"
                                "tekst0=   ABC   \r\ntekst1=\r\ntekst2=a=b\r\n";
        QTest::newRow("value of its own section, CRLF")
            << crlf << QByteArray("teksty stale") << QByteArray("IP") << QByteArray("10.0.0.7");
        QTest::newRow("other section") << crlf << QByteArray("Inna") << QByteArray("IP") << QByteArray("1.1.1.1");
        QTest::newRow("blanks at both ends dropped")
            << crlf << QByteArray("teksty stale") << QByteArray("tekst0") << QByteArray("ABC");
        // The key exists, so its empty value wins over the default. The default is for keys that
        // are not there.
        QTest::newRow("empty value is no default")
            << crlf << QByteArray("teksty stale") << QByteArray("tekst1") << QByteArray("");
        // The first equals sign splits the line: tekst2=a=b gives the key tekst2 and the value
        // a=b.
        QTest::newRow("value keeps a later equals sign")
            << crlf << QByteArray("teksty stale") << QByteArray("tekst2") << QByteArray("a=b");
        QTest::newRow("missing key") << crlf << QByteArray("teksty stale") << QByteArray("tekst3")
                                     << QByteArray("<default>");
        // IP exists in both sections of the text, yet a section that is not there gives the
        // default and not a value found elsewhere.
        QTest::newRow("missing section") << crlf << QByteArray("teksty reklamowe") << QByteArray("IP")
                                         << QByteArray("<default>");
        // Section and key both match without regard to case, and the blanks around the equals sign
        // belong neither to the key nor to the value.
        QTest::newRow("names without regard to case")
            << QByteArray("[TEKSTY Stale]\nip = 2.2.2.2\n") << QByteArray("teksty stale") << QByteArray("IP")
            << QByteArray("2.2.2.2");
        // Trimming works at the ends of the value; the blank between x and y stays.
        QTest::newRow("LF line ends, tabs trimmed")
            << QByteArray("[s]\nk=\t x y \t\n") << QByteArray("s") << QByteArray("k") << QByteArray("x y");
        QTest::newRow("last line without line end")
            << QByteArray("[s]\r\nk=v") << QByteArray("s") << QByteArray("k") << QByteArray("v");
        QTest::newRow("key before any section is not in it")
            << QByteArray("k=top\n[s]\nother=1\n") << QByteArray("s") << QByteArray("k") << QByteArray("<default>");
        // K repeats k because case does not count. The first line wins, so the result is 1 and not
        // 2.
        QTest::newRow("first of two equal keys")
            << QByteArray("[s]\nk=1\nK=2\n") << QByteArray("s") << QByteArray("k") << QByteArray("1");
        QTest::newRow("commented key is no key")
            << QByteArray("[s]\n;k=1\n") << QByteArray("s") << QByteArray("k") << QByteArray("<default>");
        // Blanks are dropped outside the brackets and inside them, so this header names the
        // section s.
        QTest::newRow("section header with blanks")
            << QByteArray("  [ s ]  \nk=1\n") << QByteArray("s") << QByteArray("k") << QByteArray("1");
        QTest::newRow("section ends at the next header")
            << QByteArray("[s]\na=1\n[t]\nk=2\n") << QByteArray("s") << QByteArray("k") << QByteArray("<default>");
        // The three bytes above 0x7F come back unchanged: the module converts no code page, which
        // leaves that to its callers.
        QTest::newRow("code page 1250 bytes pass")
            << QByteArray("[s]\nk=\xB9\xE6\xB3\n") << QByteArray("s") << QByteArray("k") << QByteArray("\xB9\xE6\xB3");
    }

    void czytaTekst()
    {
        QFETCH(QByteArray, plik);
        QFETCH(QByteArray, sekcja);
        QFETCH(QByteArray, klucz);
        QFETCH(QByteArray, oczekiwany);
        // The default is a text that no row holds as a value, so a missing key can be told from an
        // empty one.
        const Profil profil = Profil::ZTekstu(plik.toStdString());
        QCOMPARE(Bajty(profil.CzytajTekst(sekcja.toStdString(), klucz.toStdString(), "<default>")), oczekiwany);
    }

    // The whole value must be a number that fits an int, or the default comes back. A default of
    // -77 keeps a refused value apart from a real 0 or -5.
    void czytaLiczbe_data()
    {
        QTest::addColumn<QByteArray>("wartosc");
        QTest::addColumn<int>("oczekiwana");
        // The default is -77 in every row.
        QTest::newRow("decimal") << QByteArray("12") << 12;
        QTest::newRow("blanks around") << QByteArray("  7  ") << 7;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("leading zeros") << QByteArray("007") << 7;
        QTest::newRow("negative") << QByteArray("-5") << -5;
        QTest::newRow("plus sign") << QByteArray("+3") << 3;
        // The dollar sign marks hexadecimal: 1F is 1 * 16 + 15 = 31.
        QTest::newRow("dollar hex") << QByteArray("$1F") << 31;
        QTest::newRow("0x hex") << QByteArray("0x10") << 16;
        QTest::newRow("0X hex, lower digits") << QByteArray("0Xff") << 255;
        // The sign stands before the prefix, so this is -(1 * 16) = -16. The opposite order, 0x-1,
        // is refused further down.
        QTest::newRow("negative hex") << QByteArray("-$10") << -16;
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        // One above the largest 32-bit int gives the default; the value neither wraps to a
        // negative number nor stops at the limit.
        QTest::newRow("too large") << QByteArray("2147483648") << -77;
        // This is 4294967295, which is too large for an int. It must not turn into -1 by having
        // its bits reinterpreted.
        QTest::newRow("hex too large") << QByteArray("$FFFFFFFF") << -77;
        QTest::newRow("letters") << QByteArray("abc") << -77;
        // No partial result is taken: the leading 12 is dropped together with the letters.
        QTest::newRow("digits then letters") << QByteArray("12abc") << -77;
        QTest::newRow("decimal point") << QByteArray("1.5") << -77;
        QTest::newRow("blank inside") << QByteArray("1 2") << -77;
        QTest::newRow("prefix alone") << QByteArray("0x") << -77;
        QTest::newRow("dollar alone") << QByteArray("$") << -77;
        QTest::newRow("sign alone") << QByteArray("-") << -77;
        QTest::newRow("two signs") << QByteArray("--1") << -77;
        QTest::newRow("sign after prefix") << QByteArray("0x-1") << -77;
        // Without a prefix the digits are decimal, so F is a stray letter and the value is
        // refused.
        QTest::newRow("hex digits without prefix") << QByteArray("1F") << -77;
        QTest::newRow("empty") << QByteArray("") << -77;
    }

    void czytaLiczbe()
    {
        QFETCH(QByteArray, wartosc);
        QFETCH(int, oczekiwana);
        const Profil profil = Profil::ZTekstu("[s]\r\nczas1=" + wartosc.toStdString() + "\r\n");
        QCOMPARE(profil.CzytajLiczbe("s", "czas1", -77), oczekiwana);
        // czas2 is not in the text at all, so a missing key gives the same default as an
        // unreadable value.
        QCOMPARE(profil.CzytajLiczbe("s", "czas2", -77), -77);
    }

    // The first write into an empty profile creates the section, and later keys follow in the
    // order of the calls. The blanks around A are written as they stand, although reading would
    // trim them.
    void nowyPlikMaCrlf()
    {
        Profil profil;
        profil.ZapiszTekst("teksty stale", "IP", "1.2.3.4");
        profil.ZapiszTekst("teksty stale", "tekst0", "  A  ");
        profil.ZapiszLiczbe("teksty stale", "czas1", 5);
        QCOMPARE(Bajty(profil.Tekst()), QByteArray("[teksty stale]\r\nIP=1.2.3.4\r\ntekst0=  A  \r\nczas1=5\r\n"));
    }

    void zapisZmieniaTylkoSwojeKlucze()
    {
        // Another program's file: comments, a key before any section, other sections and
        // keys, a blank line before the next section, LF and CRLF mixed.
        const std::string obcy = "; written elsewhere\r\n"
                                 "top=1\r\n"
                                 "[Inna]\r\n"
                                 "IP=9.9.9.9\r\n"
                                 "\r\n"
                                 "[TEKSTY STALE]\n"
                                 "; keep me\r\n"
                                 "ip = 1.1.1.1\r\n"
                                 "obcy=zostaje\r\n"
                                 "\r\n"
                                 "[Ostatnia]\r\n"
                                 "x=y";
        // The last line, x=y, has no line end. The section appended after it must not run into
        // that line.
        Profil profil = Profil::ZTekstu(obcy);
        // The key is found as "ip" and its line is rewritten in place. The file's own spelling of
        // the key stays, but the blanks around its equals sign go.
        profil.ZapiszTekst("teksty stale", "IP", "10.0.0.1");
        // A new key goes behind the last filled line of its section, here obcy=zostaje, and so
        // before the blank line that separates the next header.
        profil.ZapiszTekst("teksty stale", "tekst0", "nowy");
        // A new section goes to the end with a blank line before it. The IP in [Inna] shows that
        // equal keys of other sections are left alone.
        profil.ZapiszTekst("nowa sekcja", "k", "v");
        QCOMPARE(Bajty(profil.Tekst()), QByteArray("; written elsewhere\r\n"
                                                   "top=1\r\n"
                                                   "[Inna]\r\n"
                                                   "IP=9.9.9.9\r\n"
                                                   "\r\n"
                                                   "[TEKSTY STALE]\r\n"
                                                   "; keep me\r\n"
                                                   "ip=10.0.0.1\r\n"
                                                   "obcy=zostaje\r\n"
                                                   "tekst0=nowy\r\n"
                                                   "\r\n"
                                                   "[Ostatnia]\r\n"
                                                   "x=y\r\n"
                                                   "\r\n"
                                                   "[nowa sekcja]\r\n"
                                                   "k=v\r\n"));
    }

    void wartoscJestJednaLinia()
    {
        Profil profil;
        // Each CR and each LF becomes one blank, so CR LF gives two and the lone LF gives one.
        // Left in, they would add a second header and a key b to the file.
        profil.ZapiszTekst("s", "a", "x\r\n[s]\nb=injected");
        profil.ZapiszTekst("s", "c", "ok");
        QCOMPARE(Bajty(profil.Tekst()), QByteArray("[s]\r\na=x  [s] b=injected\r\nc=ok\r\n"));
        // Reading the written text back shows that b stayed part of the value of a and did not
        // become a key.
        const Profil wczytany = Profil::ZTekstu(profil.Tekst());
        QCOMPARE(wczytany.CzytajTekst("s", "b", "<none>"), std::string("<none>"));
    }

    void plikTamIZPowrotem()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString plik = dir.filePath("a.sta");

        Profil profil;
        // A file that does not exist has its own state, apart from Blad, so a caller can tell it
        // from a file that failed to read.
        QCOMPARE(WczytajProfil(plik, profil).stan, WynikPliku::BrakPliku);

        ZapiszPlik(plik, "; obcy\n[teksty stale]\nIP=1.1.1.1\n[inna]\nk=v\n");
        // The group may read and others may do nothing, a set that the check after the write must
        // find again.
        QFile::setPermissions(plik, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        // The callback changes the profile loaded from the file, and the result is written back to
        // the same path. The untouched comment and the section [inna] must therefore survive.
        const WynikPliku zapis = ZmienProfil(plik, [](Profil &p) {
            p.ZapiszTekst("teksty stale", "IP", "2.2.2.2");
            p.ZapiszTekst("teksty stale", "tekst0", "\xB9");
        });
        QCOMPARE(zapis.stan, WynikPliku::Dobrze);
        // Lines that were not changed get CRLF too, as the whole file is written anew. tekst0
        // lands directly before [inna] because no blank line separates the two sections.
        QCOMPARE(ZawartoscPliku(plik),
                 QByteArray("; obcy\r\n[teksty stale]\r\nIP=2.2.2.2\r\ntekst0=\xB9\r\n[inna]\r\nk=v\r\n"));
        // The file replaced keeps the old file's permissions.
        QCOMPARE(QFile::permissions(plik), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ReadGroup);
        // No temporary file stays beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.sta"});

        QCOMPARE(WczytajProfil(plik, profil).stan, WynikPliku::Dobrze);
        QCOMPARE(profil.CzytajTekst("teksty stale", "tekst0", ""), std::string("\xB9"));
    }

    void plikNieDoZapisu()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Profil profil;
        profil.ZapiszTekst("s", "k", "v");

        // The directory "brak" does not exist in the fresh temporary directory, so the write must
        // fail and give a description of the failure.
        const WynikPliku brakKatalogu = ZapiszProfil(dir.filePath("brak/a.sta"), profil);
        QCOMPARE(brakKatalogu.stan, WynikPliku::Blad);
        QVERIFY(!brakKatalogu.opis.empty());

        // A directory under the chosen name is neither read as a profile nor replaced.
        QVERIFY(QDir(dir.path()).mkdir("katalog.sta"));
        const WynikPliku katalog =
            ZmienProfil(dir.filePath("katalog.sta"), [](Profil &p) { p.ZapiszTekst("s", "k", "v"); });
        QCOMPARE(katalog.stan, WynikPliku::Blad);
        QVERIFY(QFileInfo(dir.filePath("katalog.sta")).isDir());
    }

    void katalogTylkoDoOdczytuZostawiaStaryPlik()
    {
        // Root is not held back by directory permissions, so the write would succeed and the check
        // for Blad would fail.
        if (geteuid() == 0)
            QSKIP("root writes into a read-only directory");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString plik = dir.filePath("a.rek");
        ZapiszPlik(plik, "[teksty reklamowe]\r\nIP=1.1.1.1\r\n");
        // The directory may be listed and entered, but no entry can be created or renamed in it.
        // The file itself stays writable, so the failure expected below comes from the directory
        // alone.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const WynikPliku zapis = ZmienProfil(plik, [](Profil &p) { p.ZapiszTekst("teksty reklamowe", "IP", "2"); });
        // The write permission comes back before the first check, because a failing check leaves
        // the test at once and QTemporaryDir could then not delete the file.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(zapis.stan, WynikPliku::Blad);
        // A failed write leaves the old content complete, neither emptied nor half replaced.
        QCOMPARE(ZawartoscPliku(plik), QByteArray("[teksty reklamowe]\r\nIP=1.1.1.1\r\n"));
    }
};

// No application object is created; the tests use files and strings but no widgets or event loop.
QTEST_APPLESS_MAIN(TestProfil)
#include "test_profil.moc"
