// End to end in the test network: the texts windows of the Polish edition, on the real
// library, write fixed and advertisement texts into a simulated terminal (velqsim in
// the terminals' namespace), and the texts arrive in its memory as the terminal stores
// them: code page 852, centred, without the final line feed.  Run by tests/siec/siec.sh.
#include "spr_spr.h"
#include "spr_t.h"
#include "teksty.h"
#include "tekstystale.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <string>

namespace {

// The simulator is started with this address and the windows are given it as the target, so both
// sides must use the same one.
const char *const Terminal = "198.18.0.10";

// velqsim's quoted text: "..." with \xHH, \" and \\ escapes.
std::string ZCytatu(QByteArrayView cytat)
{
    std::string wynik;
    // The marker text cannot equal an expected one, so a malformed line shows up in the failed
    // comparison.
    if (cytat.size() < 2 || cytat.front() != '"' || cytat.back() != '"')
        return "<not quoted: " + cytat.toByteArray().toStdString() + ">";
    // Runs between the quotes: from index 1 to the last character but one.
    for (qsizetype i = 1; i + 1 < cytat.size(); ++i) {
        if (cytat[i] != '\\') {
            wynik += cytat[i];
            continue;
        }
        ++i;
        if (cytat[i] == 'x') {
            // At the x of \xbe the two digits after it become the byte 0xBE; the step of 2 lands
            // on the last digit and the loop moves past it.
            wynik += static_cast<char>(cytat.sliced(i + 1, 2).toByteArray().toInt(nullptr, 16));
            i += 2;
        } else {
            wynik += cytat[i];
        }
    }
    return wynik;
}

// The value of "name=" in a line of velqsim (a quoted text or a word).
QByteArray Pole(const QByteArray &linia, const QByteArray &nazwa)
{
    // The leading space keeps a short name such as "n" from matching the end of a longer one.
    const qsizetype start = linia.indexOf(" " + nazwa + "=");
    if (start < 0)
        return {};
    // Skips the space, the name and the equals sign: in "fixed n=0" the space is at 5, so the
    // value starts at 5 + 1 + 2 = 8.
    const qsizetype od = start + nazwa.size() + 2;
    if (linia.at(od) == '"') {
        qsizetype i = od + 1;
        // A backslash is skipped together with the next character, so an escaped quote does not
        // end the value.
        while (i < linia.size() && linia.at(i) != '"')
            i += linia.at(i) == '\\' ? 2 : 1;
        // Both quotes stay in the result, as ZCytatu expects them.
        return linia.mid(od, i + 1 - od);
    }
    const qsizetype koniec = linia.indexOf(' ', od);
    // The last word of a line has no space after it; a length of -1 takes the rest.
    return linia.mid(od, koniec < 0 ? -1 : koniec - od);
}

// The member order matters: the expected values below are written as {time, attribute, text}.
struct Reklama {
    int czas;
    int atrybut;
    std::string tekst;
    bool operator==(const Reklama &) const = default;
};

// What the terminal holds, from its "show" lines.
struct Pamiec {
    // Keyed by the terminal's numbers, which start at 0: the window's text 1 is number 0 here.
    std::map<int, std::string> stale;
    std::map<int, Reklama> reklamy;
    QByteArray reklamyWlaczone;
};

// Goes through code page 1250 first, since TekstNa852 takes its input in that form. Expected texts
// built this way share any error of the conversions, so the tests also compare some literal bytes.
std::string Cp852(const QString &tekst) { return TekstNa852(NaCp1250(tekst)); }
std::string Spacje(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

} // namespace

// No error report opened its box; else the boxes and the screen say what went wrong.
#define BEZ_KOMUNIKATOW()                                                                                              \
    QVERIFY2(komunikaty.isEmpty(),                                                                                     \
             qPrintable(komunikaty.join(" | ") + "\n" + LinieEkranu(glowne->EkranMemo).join("\n")))

// One simulator and one main window serve all tests, and Qt Test runs them in the order they are
// declared, so the terminal's memory carries over from one test to the next.
class TestOknaSiec : public QObject {
    Q_OBJECT

    QProcess symulator;
    // Output received but not yet taken by Polecenie.
    QByteArray wyjscie;
    int znacznik = 0;
    std::unique_ptr<TOknoGlowne> glowne;
    QStringList komunikaty; // message boxes that opened
    QTimer zamykanie;

    // Sends a command and "mark", returns the lines up to the mark.
    QList<QByteArray> Polecenie(const QByteArray &polecenie)
    {
        // A new number each time, so a late mark of an earlier command cannot end this one. The
        // line feed in the search keeps koniec-1 from matching koniec-10.
        const QByteArray znak = "mark koniec-" + QByteArray::number(++znacznik);
        symulator.write(polecenie + "\n" + znak + "\n");
        // The macro returns without a value on failure, which only a void function allows, hence
        // the lambda. While waiting it runs the event loop, which delivers the simulator's output.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(wyjscie.contains(znak + "\n"), 5000); }();
        const qsizetype koniec = wyjscie.indexOf(znak + "\n");
        QList<QByteArray> linie = wyjscie.left(koniec).split('\n');
        // Removes the answer and its mark with the line feed; anything after it stays for the next
        // command.
        wyjscie.remove(0, koniec + znak.size() + 1);
        return linie;
    }

    // A number the terminal does not list is absent from the maps, so their sizes tell how many
    // texts are stored.
    Pamiec PamiecTerminala()
    {
        Pamiec pamiec;
        for (const QByteArray &linia : Polecenie("show")) {
            if (linia.startsWith("fixed "))
                pamiec.stale[Pole(linia, "n").toInt()] = ZCytatu(Pole(linia, "text"));
            else if (linia.startsWith("ad-text "))
                pamiec.reklamy[Pole(linia, "n").toInt()] = {Pole(linia, "time").toInt(), Pole(linia, "attr").toInt(),
                                                            ZCytatu(Pole(linia, "text"))};
            else if (linia.startsWith("state "))
                pamiec.reklamyWlaczone = Pole(linia, "ads");
        }
        return pamiec;
    }

    // Lets the library handle the last acknowledgements.
    void Dokoncz() { QTest::qWait(300); }

private slots:
    void initTestCase()
    {
        const QByteArray ns = qgetenv("VQ_NS_TERM");
        const QByteArray velqsim = qgetenv("VELQSIM");
        // Skipping here skips every test of the class, so the binary does no harm outside the test
        // network.
        if (ns.isEmpty() || velqsim.isEmpty())
            QSKIP("runs in the test network: tests/siec/siec.sh run with VELQSIM set");

        // Connected before the start so that no output is missed.
        connect(&symulator, &QProcess::readyReadStandardOutput, this,
                [this] { wyjscie += symulator.readAllStandardOutput(); });
        symulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        symulator.start("ip",
                        {"netns", "exec", QString::fromLocal8Bit(ns), QString::fromLocal8Bit(velqsim), "--headless",
                         "--terminals", Terminal, "--pc", qEnvironmentVariable("VQ_PC_ADDR"), "--seed", "1"});
        QVERIFY(symulator.waitForStarted());
        // The service starts only once the simulator has reported ready; the clear keeps its
        // greeting out of the first answer.
        QTRY_VERIFY_WITH_TIMEOUT(wyjscie.contains("ready "), 5000);
        wyjscie.clear();

        OperacjaNaTekstach = OperacjaBrak;
        glowne = std::make_unique<TOknoGlowne>();
        glowne->SprawdzarkiStart();
        // Exactly one line on the screen: the start added no other message.
        QCOMPARE(LinieEkranu(glowne->EkranMemo), QStringList{"Czekam na kod kreskowy..."});

        // An error report would open a modal box: note it and close it.
        connect(&zamykanie, &QTimer::timeout, this, [this] {
            // A modal box holds up the test code but runs its own event loop, so this timer still
            // fires and can close it.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                komunikaty << box->text();
                box->accept();
            }
        });
        zamykanie.start(5);
    }

    void cleanupTestCase()
    {
        zamykanie.stop();
        glowne.reset();
        // After a skipped start the process never ran and glowne is empty, so nothing is left to
        // do. Otherwise it is asked to quit and killed only if it has not ended within 3 seconds.
        if (symulator.state() != QProcess::NotRunning) {
            symulator.write("quit\n");
            if (!symulator.waitForFinished(3000)) {
                symulator.kill();
                symulator.waitForFinished();
            }
        }
    }

    // Boxes noted in one test must not fail the next.
    void init() { komunikaty.clear(); }

    void staleDoTerminala()
    {
        TOknoTextowStalych okno(glowne->EkranMemo);
        okno.eIP->setText(Terminal);
        okno.TextStaly1->setText("AB");
        okno.TextStaly2->setText("Zażółć");
        okno.TextStaly3->setText("");
        // TextStaly4 keeps "     Z SERWEREM".
        okno.Button1Click();
        Dokoncz();

        BEZ_KOMUNIKATOW();
        const Pamiec pamiec = PamiecTerminala();
        // Each text is centred in 20 characters: "AB" leaves 18, so 9 on each side. The five
        // blanks kept in text 4 count as text: 15 characters leave 5, split 2 and 3, which gives 7
        // blanks before and 3 after.
        const std::map<int, std::string> oczekiwane{
            {0, Spacje(9) + "AB" + Spacje(9)},
            {1, Spacje(7) + Cp852("Zażółć") + Spacje(7)},
            {2, Spacje(20)},
            {3, Spacje(7) + "Z SERWEREM" + Spacje(3)},
        };
        // Checked first, since at() below throws for a number that is missing.
        QCOMPARE(pamiec.stale.size(), oczekiwane.size());
        for (const auto &[nr, tekst] : oczekiwane)
            QCOMPARE(QByteArray::fromStdString(pamiec.stale.at(nr)), QByteArray::fromStdString(tekst));
        // Literal bytes at offset 7, after the blanks, so the check does not rest on Cp852.
        QCOMPARE(pamiec.stale.at(1).substr(7, 6), std::string("Za\xbe\xa2\x88\x86"));
    }

    void reklamyDoTerminala()
    {
        TOknoTextowReklamowych okno(glowne->EkranMemo);
        okno.eIP->setText(Terminal);
        okno.LiniaTextu11->setText("Pierwszy");
        okno.LiniaTextu12->setText("ąę");
        okno.LiniaTextu21->setText("Drugi");
        okno.LiniaTextu31->setText("Trzeci");
        okno.IleSekund1->setValue(5);
        okno.IleSekund3->setValue(7);
        okno.ZapiszTexty();
        Dokoncz();
        BEZ_KOMUNIKATOW();

        // An advertisement is stored as one text of two 20-character lines, so the second line
        // starts at byte 20.
        const auto dwieLinie = [](const QString &l1, const QString &l2) {
            return DopelnienieNapisu(Cp852(l1), 20) + DopelnienieNapisu(Cp852(l2), 20);
        };
        Pamiec pamiec = PamiecTerminala();
        // Texts 4..10 went as two line feeds: nothing stored.
        QCOMPARE(pamiec.reklamy.size(), std::size_t(3));
        QVERIFY(pamiec.reklamy.at(0) == (Reklama{5, 0, dwieLinie("Pierwszy", "ąę")}));
        // No time was set for text 2, so it goes with the window's initial 1.
        QVERIFY(pamiec.reklamy.at(1) == (Reklama{1, 0, dwieLinie("Drugi", "")}));
        QVERIFY(pamiec.reklamy.at(2) == (Reklama{7, 0, dwieLinie("Trzeci", "")}));
        QCOMPARE(pamiec.reklamy.at(0).tekst.substr(20, 2), std::string("\xa5\xa9"));
        // Saving the texts also switched the advertisements on.
        QCOMPARE(pamiec.reklamyWlaczone, QByteArray("1"));

        // Text 3 unticked keeps what the terminal holds under number 2; attributes
        // "from the left", "clear" give code 2.
        okno.ZaznaczZapisz3->setChecked(false);
        okno.LiniaTextu11->setText("Nowy");
        okno.LiniaTextu12->setText("");
        okno.CzyEfekty->click();
        okno.WyborKierunku->Pozycja(1)->click();
        okno.WyborKasuj->Pozycja(1)->click();
        okno.ZapiszTexty();
        Dokoncz();
        BEZ_KOMUNIKATOW();
        pamiec = PamiecTerminala();
        QCOMPARE(pamiec.reklamy.size(), std::size_t(3));
        QVERIFY(pamiec.reklamy.at(0) == (Reklama{5, 2, dwieLinie("Nowy", "")}));
        // The new attribute goes to text 2 as well, though its words did not change.
        QVERIFY(pamiec.reklamy.at(1) == (Reklama{1, 2, dwieLinie("Drugi", "")}));
        // The window still shows "Trzeci", so the text alone would not prove it was left out; the
        // attribute still being 0 does.
        QVERIFY(pamiec.reklamy.at(2) == (Reklama{7, 0, dwieLinie("Trzeci", "")}));
    }

    void kasowanieReklam()
    {
        TOknoTextowReklamowych okno(glowne->EkranMemo);
        okno.eIP->setText(Terminal);
        for (int i = 0; i < 10; ++i)
            okno.Linie1[i]->setText(QString("Tekst %1").arg(i + 1));
        okno.ZapiszTexty();
        Dokoncz();
        BEZ_KOMUNIKATOW();
        // All ten are stored first, so the zero at the end can only come from the deletion.
        // Numbers 0 to 2 overwrite the texts of the previous test.
        QCOMPARE(PamiecTerminala().reklamy.size(), std::size_t(10));

        // Answers the confirmation in place of a box.
        okno.Pytanie = [](QWidget *, const QString &, const QString &) { return QMessageBox::Yes; };
        okno.Button1Click();
        Dokoncz();
        BEZ_KOMUNIKATOW();
        QCOMPARE(PamiecTerminala().reklamy.size(), std::size_t(0));
    }
};

// The class is defined in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestOknaSiec)
#include "test_okna_siec.moc"
