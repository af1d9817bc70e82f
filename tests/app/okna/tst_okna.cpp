// The terminal configuration dialog, the fixed texts window and the advertisement texts
// window against the recording stand-in of the library, in the edition this binary is
// built for: the calls of every button, the texts files, the dialogs.
#include "atrapa.h"
#include "biblioteka.h"
#include "spr_spr.h"
#include "spr_t.h"
#include "teksty.h"
#include "tekstystale.h"
#include "ustaw.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

using atrapa::Wywolanie;

namespace {

// Used in ordinary conditional expressions, so the expected values of both editions are compiled
// in every build and must have matching types.
constexpr bool Angielska = biblioteka::Angielska;

// Commands are recorded under the library's function names, which differ by edition: the same call
// is "WpiszTekstStaly" in the Polish one and "SetFixedText" in the English one.
std::string Nazwa(const char *polska, const char *angielska) { return Angielska ? angielska : polska; }

// The calls as QTest prints them when they differ.
QString Opis(const std::vector<Wywolanie> &wywolania)
{
    QStringList linie;
    for (const auto &w : wywolania) {
        QStringList argumenty;
        // Arguments hold raw bytes, so anything that is not plain text is shown as a percent code:
        // "\n\n" prints as %0A%0A and byte 0x88 as %88. A comma inside an argument becomes %2C and
        // cannot be taken for the separator.
        for (const auto &a : w.argumenty)
            argumenty << QString::fromLatin1(QByteArray::fromStdString(a).toPercentEncoding(" .$"));
        linie << QString::fromStdString(w.nazwa) + "(" + argumenty.join(", ") + ")";
    }
    return linie.join("\n");
}

// A macro and not a function, because a failing QCOMPARE returns from the function it stands in
// and reports that line. The texts are compared first for a readable difference, then the calls
// themselves, since Opis prints a call with no argument and one with a single empty argument
// alike, as "()". Pass a braced list in its own parentheses, or its commas split the argument.
#define SPRAWDZ_WYWOLANIA(oczekiwane)                                                                                 \
    do {                                                                                                             \
        const std::vector<Wywolanie> rzeczywiste_ = atrapa::Wywolania();                                             \
        const std::vector<Wywolanie> oczekiwane_ = (oczekiwane);                                                     \
        QCOMPARE(Opis(rzeczywiste_), Opis(oczekiwane_));                                                             \
        QVERIFY(rzeczywiste_ == oczekiwane_);                                                                        \
    } while (0)

// Builds the expected call in the library's argument order: address, text number from 0, text.
// Numbers are recorded as decimal strings.
Wywolanie TekstStaly(const std::string &adres, int nr, const std::string &tekst)
{
    return {Nazwa("WpiszTekstStaly", "SetFixedText"), {adres, std::to_string(nr), tekst}};
}

// Argument order is address, number, text, time, attribute; tests that pick the time alone read
// argumenty[3].
Wywolanie TekstReklamowy(const std::string &adres, int nr, const std::string &tekst, int czas, int atrybut)
{
    return {Nazwa("WpiszTekstReklamowy", "SetAdvertisementText"),
            {adres, std::to_string(nr), tekst, std::to_string(czas), std::to_string(atrybut)}};
}

Wywolanie WlaczenieReklam(const std::string &adres)
{
    return {Nazwa("WlaczTekstyReklamowe", "AdvertisementsOn"), {adres}};
}

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string Spacje(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

QByteArray ZawartoscPliku(const QString &plik)
{
    QFile f(plik);
    // Returns a marker because QVERIFY, with its bare return, cannot stand in a function that
    // returns a value. The caller's QCOMPARE then fails and shows this text.
    if (!f.open(QIODevice::ReadOnly))
        return "<cannot read>";
    return f.readAll();
}

void ZapiszPlik(const QString &plik, const QByteArray &bajty)
{
    // WriteOnly truncates, so a test may call this twice for one name. The file is closed when f
    // goes out of scope, which puts the bytes on disk before a window reads them. A failed check
    // here leaves only this helper, not the calling test.
    QFile f(plik);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bajty), bajty.size());
}

// Records the text-operation indicator at every command and then does what the error
// report does when it has read it.
struct WskaznikPrzyKomendach {
    // One value per command, in sending order.
    std::vector<int> wartosci;
    // When set, the indicator is cleared after being recorded, so later commands show whether the
    // window sets it again.
    bool jakRaportBledu = false;
    // The handler keeps a pointer to this object, so the object must stay in place and alive while
    // commands can still be sent. Podlacz has to be called before the operation under test, or its
    // first commands are missed.
    void Podlacz()
    {
        atrapa::PoKomendzie([this](const Wywolanie &) {
            // Recorded before it is cleared, so the first entry is what the window itself had set.
            wartosci.push_back(OperacjaNaTekstach);
            if (jakRaportBledu)
                OperacjaNaTekstach = OperacjaBrak;
        });
    }
};

} // namespace

class TestOkna : public QObject {
    Q_OBJECT

    std::unique_ptr<QPlainTextEdit> memo;
    // The two texts windows are given a raw pointer to memo, so it has to be created before them
    // and outlive them.
    std::unique_ptr<TUstawienia> ustawienia;
    std::unique_ptr<TOknoTextowStalych> stale;
    std::unique_ptr<TOknoTextowReklamowych> reklamy;
    std::unique_ptr<QTemporaryDir> katalog;

    // Adds the lines through DodajLinie, after clearing, so a test can set the screen's last line,
    // which some operations replace and others keep.
    void UstawMemo(const QStringList &linie)
    {
        memo->clear();
        for (const auto &linia : linie)
            DodajLinie(memo.get(), linia);
    }

    // The file dialogs answer with this name.
    void WybierzPlik(const QString &plik)
    {
        // The name is captured by value because the windows keep the handler long after this
        // function has returned. All four dialogs get the same answer; an empty name stands for a
        // cancelled dialog.
        const auto wybor = [plik] { return plik; };
        stale->odStale.Wybor = wybor;
        stale->zdStale.Wybor = wybor;
        reklamy->odReklamowe.Wybor = wybor;
        reklamy->zdReklamowe.Wybor = wybor;
    }

private slots:
    void init()
    {
        atrapa::Resetuj();
        // The indicator is a global, so a value left by an earlier test would otherwise be seen
        // here.
        OperacjaNaTekstach = OperacjaBrak;
        memo = std::make_unique<QPlainTextEdit>();
        ustawienia = std::make_unique<TUstawienia>();
        stale = std::make_unique<TOknoTextowStalych>(memo.get());
        reklamy = std::make_unique<TOknoTextowReklamowych>(memo.get());
        katalog = std::make_unique<QTemporaryDir>();
        // A failure in init makes QtTest skip the test function, so no test runs without its
        // directory.
        QVERIFY(katalog->isValid());
        // A dialog that a test did not expect fails it instead of blocking it.
        WybierzPlik("<unexpected file dialog>");
        // QFAIL marks the test as failed but returns only from this lambda; the button's handler
        // still runs to its end.
        const auto blad = [](QWidget *, const QString &tekst) { QFAIL(qPrintable("unexpected error box: " + tekst)); };
        stale->PokazBlad = blad;
        reklamy->PokazBlad = blad;
        // Calls qFail directly because QFAIL contains a bare return and this lambda must return an
        // answer. That answer is No, so an unexpected question does not go on to delete the texts.
        reklamy->Pytanie = [](QWidget *, const QString &, const QString &tekst) {
            QTest::qFail(qPrintable("unexpected question: " + tekst), __FILE__, __LINE__);
            return QMessageBox::No;
        };
    }

    void cleanup()
    {
        // The windows go before the memo whose pointer they hold, and the directory goes after the
        // windows that may have used files in it.
        reklamy.reset();
        stale.reset();
        ustawienia.reset();
        memo.reset();
        katalog.reset();
        atrapa::Resetuj();
    }

    // ---------------------------------------------------------------- configuration

    void ustawieniaNaStarcie()
    {
        QCOMPARE(ustawienia->windowTitle(),
                 Angielska ? QString("Terminal's configuration") : QString("Konfiguracja sprawdzarki"));
        // Qt::Dialog contains the Qt::Window bit, so this holds for a dialog as well as for a
        // plain window; it fails only for an embedded widget.
        QVERIFY(ustawienia->windowFlags() & Qt::Window);
        QCOMPARE(ustawienia->eIP->text(), QString());
        // All three groups open at index 1, "ON", so a button pressed without a choice sends "1".
        for (const GrupaOpcji *grupa :
             {ustawienia->ObslugaCzytnika, ustawienia->ZasilanieCzytnika, ustawienia->PodswietlenieWyswietlacza}) {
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
        // Only an index is stored, as this function runs once before init and the widgets of the
        // rows do not exist yet.
        QTest::newRow("scanner handling") << 0;
        QTest::newRow("scanner power") << 1;
        QTest::newRow("backlight") << 2;
    }

    void ustawieniaPrzyciski()
    {
        QFETCH(int, ktory);
        // The table is built inside the test because its pointers belong to the dialog init has
        // just created for this row. Each entry holds the button, the group it reads and the
        // command it sends.
        const struct {
            QPushButton *przycisk;
            GrupaOpcji *grupa;
            std::string nazwa;
        } przypadki[] = {
            {ustawienia->bObslugaCzytnika, ustawienia->ObslugaCzytnika,
             Nazwa("ObslugaCzytnikaKodow", "HandleScanner")},
            {ustawienia->bZasilanieCzytnika, ustawienia->ZasilanieCzytnika,
             Nazwa("ZasilanieCzytnikaKodow", "ScannerPowerSupply")},
            {ustawienia->bPodswietlenie, ustawienia->PodswietlenieWyswietlacza,
             Nazwa("PodswietlenieWyswietlenia", "BackLight")},
        };
        const auto &p = przypadki[ktory];
        ustawienia->show();
        // Waits until the window is on the screen, so that the clicks and keys below reach widgets
        // that are laid out and can take input.
        QVERIFY(QTest::qWaitForWindowExposed(ustawienia.get()));

        // Freshly opened: the empty address and "ON".
        QTest::mouseClick(p.przycisk, Qt::LeftButton);
        // ItemIndex goes out as a decimal string, and an empty address is passed on instead of
        // being refused.
        SPRAWDZ_WYWOLANIA((std::vector<Wywolanie>{{p.nazwa, {"", "1"}}}));

        // A radio group alone sends nothing; the address goes as typed, untrimmed.
        atrapa::Wyczysc();
        // Clicking "OFF" moves the index to 0 but must not send; the value is read only when the
        // button is pressed.
        QTest::mouseClick(p.grupa->Pozycja(0), Qt::LeftButton);
        QCOMPARE(p.grupa->ItemIndex(), 0);
        QTest::keyClicks(ustawienia->eIP, " 10.0.0.5");
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{});

        // Twice the same request; the other settings go nowhere.
        QTest::mouseClick(p.przycisk, Qt::LeftButton);
        QTest::mouseClick(p.przycisk, Qt::LeftButton);
        // Both clicks are recorded: the dialog does not suppress a repeated request, stays usable
        // after sending and keeps the leading blank of the address.
        SPRAWDZ_WYWOLANIA((std::vector<Wywolanie>{{p.nazwa, {" 10.0.0.5", "0"}}, {p.nazwa, {" 10.0.0.5", "0"}}}));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
    }

    // ---------------------------------------------------------------- fixed texts

    void staleNaStarcie()
    {
        QCOMPARE(stale->windowTitle(), Angielska ? QString("Fixed texts") : QString("Obsługa tekstów stałych"));
        // The opening texts are not those of the Default button: the second one here is "WERSJA
        // PROG. SPRx.xx", there "WERSJA PROGRAMU x.xx". Only the first text depends on the
        // edition.
        QCOMPARE(stale->TextStaly1->text(),
                 Angielska ? QString("   SPRAWDZARKA CEN  ") : QString("    VELQUARD NET    "));
        QCOMPARE(stale->TextStaly2->text(), QString("WERSJA PROG. SPRx.xx"));
        QCOMPARE(stale->TextStaly3->text(), QString("  BRAK KOMUNIKACJI  "));
        QCOMPARE(stale->TextStaly4->text(), QString("     Z SERWEREM"));
        // This window opens with a filled address, while the other two open with an empty one.
        QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
        QVERIFY(stale->Zapisz1->isChecked());
        QVERIFY(stale->Zapisz2->isChecked());
        QCOMPARE(stale->Zapisz1->text(), Angielska ? QString("Write") : QString("Zapisz"));
        QCOMPARE(stale->Button1->text(), Angielska ? QString("Wri&te to terminal") : QString("Zapisz teksty do terminala"));
        QCOMPARE(stale->Button4->text(), Angielska ? QString("&Default") : QString("Domyślne"));
        // The limit also applies to QLineEdit::setText, so longer texts have to be put in with
        // UstawTekstBezObcinania.
        for (auto *tekst : stale->TekstyStale)
            QCOMPARE(tekst->maxLength(), 20);
    }

    void staleDomyslne()
    {
        // The address and one tick are changed first, to show that the button replaces the four
        // texts and nothing else.
        stale->eIP->setText("1.2.3.4");
        stale->Zapisz1->setChecked(false);
        QTest::mouseClick(stale->Button4, Qt::LeftButton);
        QCOMPARE(stale->TextStaly1->text(), QString("   VELQUARD NET     "));
        QCOMPARE(stale->TextStaly2->text(), QString("WERSJA PROGRAMU x.xx"));
        QCOMPARE(stale->TextStaly3->text(), QString(" SERWER USZKODZONY  "));
        // The fourth default is twenty blanks, not an empty text as it may look in the window.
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
        // Each character after the colon stands for one byte of the same value, which lets a row
        // hold code page 852 bytes in a QString. The digit in front is the text number.
        QTest::addColumn<QStringList>("wyslane"); // "number:bytes in Latin-1"

        // A text is centred to 20 characters with the odd blank behind: "AB" leaves 18, so 9 and
        // 9; "ABC" leaves 17, so 8 in front and 9 behind. An empty text becomes 20 blanks.
        const QStringList zwykle{"AB", "ABC", "", "     Z SERWEREM"};
        // The initial text 3 keeps its five leading blanks: two more in front, three behind.
        QTest::newRow("centred, all four")
            << zwykle << true << true
            << QStringList{"0:" + QString(9, ' ') + "AB" + QString(9, ' '), "1:" + QString(8, ' ') + "ABC" + QString(9, ' '),
                           "2:" + QString(20, ' '), "3:" + QString(7, ' ') + "Z SERWEREM" + QString(3, ' ')};
        // Zapisz1 covers texts 0 and 1, Zapisz2 texts 2 and 3. Skipped texts do not shift the
        // numbers of the others.
        QTest::newRow("first pair unticked: 2 and 3 only")
            << zwykle << false << true
            << QStringList{"2:" + QString(20, ' '), "3:" + QString(7, ' ') + "Z SERWEREM" + QString(3, ' ')};
        QTest::newRow("second pair unticked") << zwykle << true << false
                                              << QStringList{"0:" + QString(9, ' ') + "AB" + QString(9, ' '),
                                                             "1:" + QString(8, ' ') + "ABC" + QString(9, ' ')};
        // Without a tick no command goes out, yet the test still expects the line on the screen
        // and the window closed.
        QTest::newRow("nothing ticked") << zwykle << false << false << QStringList{};
        // ą is 0xA5 and Ć 0x8F in code page 852, converted once.
        QTest::newRow("Polish letters in code page 852")
            << QStringList{"ą", "Ć", "ŻÓŁW", "x"} << true << true
            << QStringList{"0:" + QString(9, ' ') + QChar(0xA5) + QString(10, ' '),
                           "1:" + QString(9, ' ') + QChar(0x8F) + QString(10, ' '),
                           "2:" + QString(8, ' ') + QChar(0xBD) + QChar(0xE0) + QChar(0x9D) + "W" + QString(8, ' '),
                           "3:" + QString(9, ' ') + "x" + QString(10, ' ')};
        // Padding is added only up to 20, so 24 characters go out whole. Blanks typed by the user
        // count as text: "  a  " is 5 long and gets 7 in front and 8 behind.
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

        // A plain setText would cut the row with 24 characters to 20 before the window ever sent
        // it.
        for (int i = 0; i < 4; ++i)
            UstawTekstBezObcinania(stale->TekstyStale[i], teksty[i]);
        stale->Zapisz1->setChecked(zapisz1);
        stale->Zapisz2->setChecked(zapisz2);
        stale->eIP->setText("192.168.1.10");
        // The last line is the one the operation is expected to replace; the two above it, one of
        // them empty, must stay.
        UstawMemo({"Kod kreskowy: 123", "", "Czekam na kod kreskowy..."});
        stale->show();
        WskaznikPrzyKomendach wskaznik;
        wskaznik.Podlacz();

        QTest::mouseClick(stale->Button1, Qt::LeftButton);

        std::vector<Wywolanie> oczekiwane;
        for (const QString &w : wyslane) {
            // Turns the row's notation back into bytes: mid(2) drops the digit and the colon, and
            // toLatin1 maps QChar(0xA5) to byte 0xA5.
            const QByteArray bajty = w.mid(2).toLatin1();
            oczekiwane.push_back(TekstStaly("192.168.1.10", w.left(1).toInt(), bajty.toStdString()));
        }
        SPRAWDZ_WYWOLANIA(oczekiwane);
        // The message takes the place of the waiting line instead of following it, so the count
        // stays at three.
        QCOMPARE(LinieEkranu(memo.get()),
                 (QStringList{"Kod kreskowy: 123", "",
                              Angielska ? "Zapisuję teksty stałe do sprzewdzarki nr192.168.1.10..."
                                        : "Zapisuję teksty stałe do terminala nr192.168.1.10..."}));
        // The indicator must be set before the first command and still be set at the last one,
        // since the error report reads it to choose its message. With nothing ticked the list is
        // empty.
        QCOMPARE(wskaznik.wartosci, std::vector<int>(oczekiwane.size(), OperacjaTekstyStale));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        // Sending closes the window, whether or not a command went out.
        QVERIFY(!stale->isVisible());
        // The edits keep what they held.
        QCOMPARE(stale->TextStaly1->text(), teksty[0]);
    }

    // The error report clears the indicator; the window does not set it again, so the
    // report shows its box once per sending.
    void staleWskaznikRazNaOperacje()
    {
        WskaznikPrzyKomendach wskaznik;
        // The handler plays the error report: it notes the indicator and then clears it.
        wskaznik.jakRaportBledu = true;
        wskaznik.Podlacz();
        stale->Button1Click();
        // Only the first of the four commands sees the operation. If the window set the indicator
        // before each text, all four entries would be OperacjaTekstyStale and four boxes would
        // appear.
        QCOMPARE(wskaznik.wartosci, (std::vector<int>{OperacjaTekstyStale, OperacjaBrak, OperacjaBrak, OperacjaBrak}));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
    }

    void staleAdresCzytanyPrzedKazdymTekstem()
    {
        // A handler that runs during the sending changes the address (Polish edition:
        // in a pause; the stand-in's reaction stands in for both editions).
        stale->eIP->setText("10.0.0.1");
        // Runs after each command, so the first text goes to the old address and the second to the
        // new one.
        atrapa::PoKomendzie([this](const Wywolanie &) { stale->eIP->setText("10.0.0.2"); });
        // Leaves two commands, enough to tell an address read once from one read before each text.
        stale->Zapisz2->setChecked(false);
        stale->Button1Click();
        const auto w = atrapa::Wywolania();
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[0].argumenty[0], std::string("10.0.0.1"));
        QCOMPARE(w[1].argumenty[0], std::string("10.0.0.2"));
    }

    // ---------------------------------------------------------------- advertisement texts

    void reklamyNaStarcie()
    {
        QCOMPARE(reklamy->windowTitle(),
                 Angielska ? QString("Advertisements") : QString("Obsluga tekstów reklamowych"));
        QCOMPARE(reklamy->LiniaTextu11->text(), QString("1"));
        QCOMPARE(reklamy->LiniaTextu12->text(), QString("2"));
        for (int i = 0; i < 10; ++i) {
            // The first text opens with "1" and "2" in its lines, checked above; the other nine
            // are empty.
            if (i > 0) {
                QCOMPARE(reklamy->Linie1[i]->text(), QString());
                QCOMPARE(reklamy->Linie2[i]->text(), QString());
            }
            QCOMPARE(reklamy->Linie1[i]->maxLength(), 20);
            QVERIFY(reklamy->ZaznaczZapisz[i]->isChecked());
            QCOMPARE(reklamy->IleSekund[i]->value(), 1);
            // Only the second time field (i == 1) has a minimum of 1. The same difference shows
            // when a field is emptied or a file gives 0.
            QCOMPARE(reklamy->IleSekund[i]->minimum(), i == 1 ? 1 : 0);
            QCOMPARE(reklamy->IleSekund[i]->maximum(), 99);
            QCOMPARE(reklamy->OpisLinii[i]->text(), (Angielska ? "Text " : "Tekst ") + QString::number(i + 1));
        }
        QCOMPARE(reklamy->findChild<QLineEdit *>("LiniaTextu102"), reklamy->LiniaTextu102);
        QCOMPARE(reklamy->findChild<QSpinBox *>("IleSekund2"), reklamy->IleSekund2);
        QVERIFY(!reklamy->CzyEfekty->isChecked());
        QVERIFY(!reklamy->WyborKierunku->isEnabled());
        QVERIFY(!reklamy->WyborKasuj->isEnabled());
        // -1 means that no button of the group is chosen.
        QCOMPARE(reklamy->WyborKierunku->ItemIndex(), -1);
        QCOMPARE(reklamy->WyborKasuj->ItemIndex(), -1);
        QCOMPARE(reklamy->WyborKasuj->Pozycja(0)->text(), Angielska ? QString("do not clear") : QString(" nie  usuwaj"));
        QCOMPARE(reklamy->eIP->text(), QString());
        QCOMPARE(reklamy->Button2->text(),
                 Angielska ? QString("&Switch advertisements ON") : QString("Włącz teksty reklamowe"));
    }

    void reklamyWlaczAtrybuty()
    {
        QTest::mouseClick(reklamy->CzyEfekty, Qt::LeftButton);
        QVERIFY(reklamy->WyborKierunku->isEnabled());
        QVERIFY(reklamy->WyborKasuj->isEnabled());
        // Ticking only enables the groups; no choice is made for the user, so the attribute code
        // stays 0 until both are picked.
        QCOMPARE(reklamy->WyborKierunku->ItemIndex(), -1);
        reklamy->WyborKierunku->Pozycja(1)->click();
        reklamy->WyborKasuj->Pozycja(0)->click();
        // Direction 1 with clearing 0 gives code 4; the full table is in reklamyAtrybuty_data.
        QCOMPARE(reklamy->KodAtrybutu(), 4);
        QTest::mouseClick(reklamy->CzyEfekty, Qt::LeftButton);
        QVERIFY(!reklamy->WyborKierunku->isEnabled());
        QVERIFY(!reklamy->WyborKasuj->isEnabled());
        // Unticking drops both choices instead of just greying them out, which brings the code
        // back to 0.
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
        wskaznik.Podlacz();

        QTest::mouseClick(reklamy->KlawiszZapisz, Qt::LeftButton);

        // Each line is padded to 20 characters, so "1" and "2" give one text of 40. The nine blank
        // texts go out as two line feeds and not as 40 blanks.
        std::vector<Wywolanie> oczekiwane{TekstReklamowy("198.18.0.7", 0, "1" + Spacje(19) + "2" + Spacje(19), 1, 0)};
        for (int nr = 1; nr < 10; ++nr)
            oczekiwane.push_back(TekstReklamowy("198.18.0.7", nr, "\n\n", 1, 0));
        // Only the Polish edition ends the writing with the switch-on command, so it has 11
        // commands and the English one 10.
        if (!Angielska)
            oczekiwane.push_back(WlaczenieReklam("198.18.0.7"));
        SPRAWDZ_WYWOLANIA(oczekiwane);
        QCOMPARE(LinieEkranu(memo.get()), QStringList{"Zapisuję teksty reklamowe do terminala nr 198.18.0.7..."});
        // 1 while writing, 3 again before the switch-on.
        std::vector<int> wartosci(10, OperacjaTekstyReklamowe);
        // The indicator is cleared before the switch-on, so an error of that last command is not
        // reported as a failed write.
        if (!Angielska)
            wartosci.push_back(OperacjaBrak);
        QCOMPARE(wskaznik.wartosci, wartosci);
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        QVERIFY(!reklamy->isVisible());
        QCOMPARE(reklamy->Teksty[0].Tekst, "1" + Spacje(19) + "2" + Spacje(19));
        // The stored form of a blank text is 40 blanks; the two line feeds take its place only in
        // the command.
        QCOMPARE(reklamy->Teksty[1].Tekst, Spacje(40));
    }

    void reklamyNieZaznaczoneIPuste()
    {
        reklamy->eIP->setText("1.1.1.1");
        // Text number nr gets the time nr + 10, so a time sent with the wrong text would show in
        // the expected list.
        for (int i = 0; i < 10; ++i) {
            reklamy->Linie1[i]->setText(QString("L%1").arg(i + 1));
            reklamy->IleSekund[i]->setValue(i + 10);
        }
        // These are texts 3 and 10 on the screen but numbers 2 and 9 in the commands; both are
        // left out below, without renumbering the rest.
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

        // Pads both lines to 20 bytes. Neither may be longer, as Spacje would get a negative
        // count; the line of 25 is therefore written out by hand below.
        const auto tekst = [](const std::string &l1, const std::string &l2) {
            return l1 + Spacje(20 - static_cast<int>(l1.size())) + l2 + Spacje(20 - static_cast<int>(l2.size()));
        };
        // The first text still has "2" in its second line from the opening state. Text 7 comes to
        // 45 bytes: 25 uncut plus 20 blanks for its empty second line.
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
        // An unticked text is left blank in the prepared data too: its line "L3" and its time 12
        // are not taken over.
        QVERIFY(!reklamy->DoZapisu[2]);
        QCOMPARE(reklamy->Teksty[2].Tekst, Spacje(40));
        QCOMPARE(reklamy->Teksty[2].Czas, std::uint8_t(0));
    }

    void reklamyAtrybuty_data()
    {
        QTest::addColumn<bool>("efekty");
        QTest::addColumn<int>("kierunek");
        QTest::addColumn<int>("kasuj");
        QTest::addColumn<int>("kod");
        // The code follows a table and no formula: (direction, clearing) 0,0 is 1; 1,0 is 4; 0,1
        // is 3; 1,1 is 2.
        QTest::newRow("from the right, keep") << true << 0 << 0 << 1;
        QTest::newRow("from the left, keep") << true << 1 << 0 << 4;
        QTest::newRow("from the right, clear") << true << 0 << 1 << 3;
        QTest::newRow("from the left, clear") << true << 1 << 1 << 2;
        // One choice without the other counts as no attribute, so the code is 0 and the text is
        // still sent.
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
        // Must come before the choices, because click() on a button of a disabled group does
        // nothing.
        if (efekty)
            QTest::mouseClick(reklamy->CzyEfekty, Qt::LeftButton);
        if (kierunek >= 0)
            reklamy->WyborKierunku->Pozycja(kierunek)->click();
        if (kasuj >= 0)
            reklamy->WyborKasuj->Pozycja(kasuj)->click();
        reklamy->LiniaTextu21->setText("x");
        // Leaves only texts 2 and 3 ticked, one filled and one blank.
        reklamy->ZaznaczZapisz1->setChecked(false);
        for (int i = 3; i < 10; ++i)
            reklamy->ZaznaczZapisz[i]->setChecked(false);

        reklamy->ZapiszTexty();

        // The attribute goes with the blank text as well, and the empty address is passed on
        // unchanged.
        std::vector<Wywolanie> oczekiwane{TekstReklamowy("", 1, "x" + Spacje(39), 1, kod),
                                          TekstReklamowy("", 2, "\n\n", 1, kod)};
        if (!Angielska)
            oczekiwane.push_back(WlaczenieReklam(""));
        SPRAWDZ_WYWOLANIA(oczekiwane);
    }

    void reklamyCzasBezLiczby()
    {
        // A time field that holds no number counts as its minimum.
        for (int i : {0, 1}) {
            // Clears the edit inside the spin box, since setValue cannot produce a field without a
            // number.
            auto *edycja = reklamy->IleSekund[i]->findChild<QLineEdit *>();
            QVERIFY(edycja);
            edycja->clear();
        }
        for (int i = 2; i < 10; ++i)
            reklamy->ZaznaczZapisz[i]->setChecked(false);
        reklamy->ZapiszTexty();
        const auto w = atrapa::Wywolania();
        QVERIFY(w.size() >= 2);
        // The first field has minimum 0 and the second minimum 1, so the two results differ.
        QCOMPARE(w[0].argumenty[3], std::string("0"));
        QCOMPARE(w[1].argumenty[3], std::string("1"));
    }

    // The terminal's answer to a request, coming 20 ms later, is handled in the pause
    // before the next request (else the library would refuse that one as busy).
    void pauzyObslugujaOdpowiedzi_data()
    {
        QTest::addColumn<int>("operacja");
        QTest::addColumn<int>("komend");
        // The shortest time in milliseconds that one pause may take, not an exact length.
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
        // Each answer notes how many commands had been sent when it was handled. If the pauses
        // only slept, the answers of the four fixed texts would all come at the end and note 4, 4,
        // 4, 4 instead of 1, 2, 3, 4.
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
        // Taken before the wait below, which would otherwise add to the measured time.
        const qint64 ms = czas.elapsed();
        // The answer to the last request (the switch-on has no pause after it).
        QTRY_COMPARE(wywolanPrzyOdpowiedzi.size(), std::size_t(komend));

        // Answer i must arrive when exactly i commands have gone out, that is, before command i +
        // 1.
        std::vector<std::size_t> oczekiwane;
        for (int i = 1; i <= komend; ++i)
            oczekiwane.push_back(static_cast<std::size_t>(i));
        QCOMPARE(wywolanPrzyOdpowiedzi, oczekiwane);
        // Writing advertisements has 10 pauses in both editions, because the Polish switch-on has
        // none. Four fixed texts in the Polish edition thus need at least 4 * 49 = 196 ms,
        // deleting 10 * 50 = 500 ms.
        const int pauz = operacja == 1 ? 10 : komend;
        QVERIFY2(ms >= pauz * pauza, qPrintable(QString::number(ms)));
    }

    void reklamyWlaczenie()
    {
        reklamy->eIP->setText("5.6.7.8");
        reklamy->show();
        QTest::mouseClick(reklamy->Button2, Qt::LeftButton);
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{WlaczenieReklam("5.6.7.8")});
        // Unlike writing and deleting, switching on leaves the window open.
        QVERIFY(reklamy->isVisible());
    }

    void reklamyKasowanieTak()
    {
        QString tytul, pytanie;
        // Keeps the title and the question for the checks below; they can be compared only after
        // the click has returned.
        reklamy->Pytanie = [&](QWidget *, const QString &t, const QString &p) {
            tytul = t;
            pytanie = p;
            return QMessageBox::Yes;
        };
        reklamy->eIP->setText("9.9.9.9");
        // Sets attributes that would give code 1 when writing, to show that deleting ignores them.
        reklamy->CzyEfekty->click();
        reklamy->WyborKierunku->Pozycja(0)->click();
        reklamy->WyborKasuj->Pozycja(0)->click();
        UstawMemo({"Czekam na kod kreskowy..."});
        reklamy->show();
        WskaznikPrzyKomendach wskaznik;
        wskaznik.Podlacz();
        // The address is read once, before the first call.
        atrapa::PoKomendzie([&](const Wywolanie &) {
            // This handler records the indicator too, so the ten values expected below hold only
            // if it takes the place of the one set by Podlacz.
            wskaznik.wartosci.push_back(OperacjaNaTekstach);
            // Changes the address after the first command; all ten must still carry 9.9.9.9. The
            // fixed texts window does the opposite and reads it before each text.
            reklamy->eIP->setText("0.0.0.1");
        });
        QTest::mouseClick(reklamy->Button1, Qt::LeftButton);

        QCOMPARE(tytul, QString("Uwaga"));
        QCOMPARE(pytanie, QString("Czy skasowa wszystkie teksty reklamowe w terminalu 9.9.9.9?"));
        std::vector<Wywolanie> oczekiwane;
        // Deleting overwrites all ten texts with two line feeds, time 0 and attribute 0, whatever
        // the ticks and time fields say.
        for (int nr = 0; nr < 10; ++nr)
            oczekiwane.push_back(TekstReklamowy("9.9.9.9", nr, "\n\n", 0, 0));
        SPRAWDZ_WYWOLANIA(oczekiwane);
        QCOMPARE(wskaznik.wartosci, std::vector<int>(10, OperacjaKasowanieReklam));
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        // Here the message is added below the waiting line, while writing replaces that line.
        QCOMPARE(LinieEkranu(memo.get()), (QStringList{"Czekam na kod kreskowy...", "Kasowanie tekstów reklamowych..."}));
        QVERIFY(!reklamy->isVisible());
    }

    void reklamyKasowanieNie()
    {
        int pytan = 0;
        reklamy->Pytanie = [&](QWidget *, const QString &, const QString &) {
            ++pytan;
            // A refusal must leave no trace: no command, no line on the screen, the indicator
            // untouched and the window still open.
            return QMessageBox::No;
        };
        UstawMemo({"Czekam na kod kreskowy..."});
        reklamy->show();
        OperacjaNaTekstach = OperacjaBrak;
        QTest::mouseClick(reklamy->Button1, Qt::LeftButton);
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
        // NoButton stands for closing the box without pressing a button.
        QTest::newRow("closed") << int(QMessageBox::NoButton) << 0;
    }

    void reklamyPytanieOKasowanie()
    {
        QFETCH(int, odpowiedz);
        QFETCH(int, wywolan);
        // A window of its own, because init replaced the question of the shared one with a handler
        // that fails the test.
        TOknoTextowReklamowych okno(memo.get());
        okno.eIP->setText("7.7.7.7");
        QString tytul, tekst;
        QMessageBox::Icon ikona = QMessageBox::NoIcon;
        QMessageBox::StandardButtons przyciski;
        // Has to be queued before Button1Click, which blocks while the box is open; the timer then
        // fires inside the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            tytul = box->windowTitle();
            tekst = box->text();
            ikona = box->icon();
            przyciski = box->standardButtons();
            // reject() ends the box without a button being clicked, and this must delete nothing.
            if (odpowiedz == QMessageBox::NoButton)
                box->reject();
            else
                box->button(static_cast<QMessageBox::StandardButton>(odpowiedz))->click();
        });
        okno.Button1Click();
        QCOMPARE(tytul, QString("Uwaga"));
        QCOMPARE(tekst, QString("Czy skasowa wszystkie teksty reklamowe w terminalu 7.7.7.7?"));
        QCOMPARE(ikona, QMessageBox::Warning);
        QCOMPARE(przyciski, QMessageBox::Yes | QMessageBox::No);
        // Only Yes leads to the ten commands.
        QCOMPARE(int(atrapa::Wywolania().size()), wywolan);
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
        // The Polish edition has one command more, the switch-on. Its error comes after the
        // indicator is cleared, so it adds lines but no second box.
        QTest::newRow("advertisement texts") << 1 << "Błąd zapisu tekstów reklamowych: " << (Angielska ? 10 : 11);
        QTest::newRow("deleting") << 2 << "Błąd kasowania tekstów reklamowych: " << 10;
    }

    void raportBleduRazNaOperacje()
    {
        QFETCH(int, operacja);
        QFETCH(QString, komunikat);
        QFETCH(int, komend);
        // The real main window, since the report writes to its screen. It is declared first and so
        // destroyed after the two windows that use its EkranMemo.
        TOknoGlowne glowne;
        TOknoTextowStalych oknoStale(glowne.EkranMemo);
        TOknoTextowReklamowych oknoReklamy(glowne.EkranMemo);
        oknoReklamy.Pytanie = [](QWidget *, const QString &, const QString &) { return QMessageBox::Yes; };
        // Reports an error after every command, from within the sending, with the address taken
        // from the command's first argument.
        atrapa::PoKomendzie([](const Wywolanie &w) {
            OnError(w.argumenty.at(0).c_str(), 3, 7, "niepoprawny lub niezdefiniowany adres IP");
        });
        QStringList pokazane;
        QTimer zamykanie;
        // A message box blocks the operation until it is closed. This timer still fires in the
        // box's event loop, notes the text and accepts the box, so every box that appears is
        // counted.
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

        // An error does not stop an operation: all its commands still go out.
        QCOMPARE(int(atrapa::Wywolania().size()), komend);
        // One box for as many errors as there were commands, because the first report clears the
        // indicator that the later ones read.
        QCOMPARE(pokazane, QStringList{komunikat});
        QCOMPARE(OperacjaNaTekstach, OperacjaBrak);
        // Every error left its lines; the last one ends the screen.
        const QStringList linie = LinieEkranu(glowne.EkranMemo);
        QVERIFY(linie.size() >= 2);
        QVERIFY2(linie.contains("Błąd nr : 7 (niepoprawny lub niezdefiniowany adres IP)"), qPrintable(linie.join("|")));

        // After the operation: no box.
        atrapa::Wyczysc();
        zamykanie.start(5);
        // Sent while the indicator is OperacjaBrak, as checked above, so there is no operation to
        // name in a box.
        oknoReklamy.Button2Click();
        // Leaves the 5 ms timer several turns to catch a box that should not be there.
        QTest::qWait(20);
        zamykanie.stop();
        QCOMPARE(pokazane.size(), 1);
    }

    // ---------------------------------------------------------------- dialogs

    void dialogiPlikow()
    {
        const struct {
            // A reference to the window's own dialog description, so the test checks what the
            // window would use.
            const DialogPlikuTekstow &dialog;
            QFileDialog::AcceptMode tryb;
            QStringList filtry;
            QString rozszerzenie;
        } przypadki[] = {
            {stale->odStale, QFileDialog::AcceptOpen, {"Plik tekstów stałych (*.sta)", "Wszystkie pliki (*)"}, "sta"},
            // The blank at the end of the description (as the filter is written) is dropped by Qt.
            {stale->zdStale, QFileDialog::AcceptSave, {"Plik tekstów stałych (*.sta)", "Wszystkie pliki (*)"}, "sta"},
            {reklamy->odReklamowe, QFileDialog::AcceptOpen,
             {"Plik tekstów reklamowych (*.rek)", "Wszystkie pliki (*)"}, "rek"},
            {reklamy->zdReklamowe, QFileDialog::AcceptSave,
             {"Plik tekstów reklamowych (*.rek)", "Wszystkie pliki (*)"}, "rek"},
        };
        const QString stary = QDir::currentPath();
        // The dialogs are expected to start in the current directory; an empty temporary one makes
        // that visible.
        QVERIFY(QDir::setCurrent(katalog->path()));
        for (const auto &p : przypadki) {
            // The dialog is created but never shown, so nothing waits for the user.
            const auto dialog = p.dialog.Utworz(stale.get());
            QCOMPARE(dialog->acceptMode(), p.tryb);
            QCOMPARE(dialog->nameFilters(), p.filtry);
            QCOMPARE(dialog->defaultSuffix(), p.rozszerzenie);
            // Canonical paths, because the temporary directory may be reached through a symbolic
            // link.
            QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(katalog->path()).canonicalPath());
        }
        // The current directory belongs to the whole process, so it is put back for the later
        // tests and before cleanup deletes the temporary one.
        QVERIFY(QDir::setCurrent(stary));
    }

    // ---------------------------------------------------------------- files

    void staleZapisIOdczyt()
    {
        const QString plik = katalog->filePath("teksty.sta");
        WybierzPlik(plik);
        stale->eIP->setText("10.1.2.3");
        stale->TextStaly1->setText("Zażółć gęślą jaźń");
        // Blanks at both ends, to show that saving keeps them and reading does not.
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
        // Saving to a file is separate from sending and must not reach the terminal.
        SPRAWDZ_WYWOLANIA(std::vector<Wywolanie>{});

        // A second window reads the file, so no value can simply be left over from the first.
        TOknoTextowStalych drugie(memo.get());
        drugie.odStale.Wybor = [plik] { return plik; };
        // The ticks are not stored, so this one has to be unticked still after the reading.
        drugie.Zapisz1->setChecked(false);
        QTest::mouseClick(drugie.Button3, Qt::LeftButton);
        QCOMPARE(drugie.eIP->text(), QString("10.1.2.3"));
        QCOMPARE(drugie.TextStaly1->text(), QString("Zażółć gęślą jaźń"));
        // Blanks around a value are trimmed on reading: "  spacje  " comes back as "spacje". A
        // saved text therefore does not return exactly.
        QCOMPARE(drugie.TextStaly2->text(), QString("spacje"));
        QCOMPARE(drugie.TextStaly3->text(), QString(""));
        QCOMPARE(drugie.TextStaly4->text(), QString("Z SERWEREM"));
        QVERIFY(!drugie.Zapisz1->isChecked());

        // Sent after loading: "Z SERWEREM" centred to 5 spaces each side.
        drugie.Button1Click();
        const auto w = atrapa::Wywolania();
        // With the first pair unticked only texts 2 and 3 are sent, so w[1] is text 3. Before
        // saving, its five leading blanks counted as text and gave 7 in front and 3 behind.
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[1], TekstStaly("10.1.2.3", 3, Spacje(5) + "Z SERWEREM" + Spacje(5)));
    }

    void reklamyZapisIOdczyt()
    {
        const QString plik = katalog->filePath("teksty.rek");
        WybierzPlik(plik);
        reklamy->eIP->setText("10.9.8.7");
        reklamy->LiniaTextu11->setText("Łódź");
        reklamy->LiniaTextu22->setText(" b ");
        reklamy->LiniaTextu101->setText("ostatni");
        // 99 and 0 are the ends of the range, and field 10, unlike field 2, accepts 0.
        reklamy->IleSekund2->setValue(99);
        reklamy->IleSekund10->setValue(0);
        reklamy->ZaznaczZapisz4->setChecked(false);
        reklamy->CzyEfekty->click();
        QTest::mouseClick(reklamy->bZapis, Qt::LeftButton);

        QByteArray oczekiwany = "[teksty reklamowe]\r\nIP=10.9.8.7\r\n";
        for (int n = 1; n <= 10; ++n) {
            // The literal is split because "d" is a hexadecimal digit and would otherwise be read
            // as part of the escape \xf3.
            const QByteArray l1 = n == 1 ? "\xa3\xf3" "d\x9f" : n == 10 ? "ostatni" : "";
            const QByteArray l2 = n == 1 ? "2" : n == 2 ? " b " : "";
            oczekiwany += "tekst" + QByteArray::number(n) + "1=" + l1 + "\r\n";
            oczekiwany += "tekst" + QByteArray::number(n) + "2=" + l2 + "\r\n";
        }
        // A loop of its own, as the times follow after all the texts in the file.
        for (int n = 1; n <= 10; ++n)
            oczekiwany += "czas" + QByteArray::number(n) + "=" + (n == 2 ? "99" : n == 10 ? "0" : "1") + "\r\n";
        QCOMPARE(ZawartoscPliku(plik), oczekiwany);

        TOknoTextowReklamowych drugie(memo.get());
        drugie.odReklamowe.Wybor = [plik] { return plik; };
        QTest::mouseClick(drugie.bOdczyt, Qt::LeftButton);
        QCOMPARE(drugie.eIP->text(), QString("10.9.8.7"));
        QCOMPARE(drugie.LiniaTextu11->text(), QString("Łódź"));
        QCOMPARE(drugie.LiniaTextu12->text(), QString("2"));
        QCOMPARE(drugie.LiniaTextu22->text(), QString("b"));
        QCOMPARE(drugie.LiniaTextu101->text(), QString("ostatni"));
        QCOMPARE(drugie.IleSekund2->value(), 99);
        QCOMPARE(drugie.IleSekund10->value(), 0);
        QCOMPARE(drugie.IleSekund5->value(), 1);
        // Ticks and attributes are not in the file.
        QVERIFY(drugie.ZaznaczZapisz4->isChecked());
        QVERIFY(!drugie.CzyEfekty->isChecked());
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
        // The letter case differs from the name the windows write, and the key "ip" below does
        // too: both have to be matched regardless of case and keep their spelling.
        const QByteArray sekcja = reklamowy ? "TEKSTY REKLAMOWE" : "Teksty Stale";
        const QString plik = katalog->filePath(reklamowy ? "obcy.rek" : "obcy.sta");
        ZapiszPlik(plik, "; written by another program\r\n"
                         "[Inna]\r\n"
                         "IP=8.8.8.8\r\n"
                         "\r\n"
                         "[" + sekcja + "]\r\n"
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
            // Keys missing from the section are added at its end, after the foreign "wlasny" and
            // before the blank line that separates the next section.
            for (int n = 1; n <= 10; ++n) {
                nowe += "tekst" + QByteArray::number(n) + "1=" + (n == 1 ? "1" : "") + "\r\n";
                nowe += "tekst" + QByteArray::number(n) + "2=" + (n == 1 ? "2" : "") + "\r\n";
            }
            for (int n = 1; n <= 10; ++n)
                nowe += "czas" + QByteArray::number(n) + "=1\r\n";
        } else {
            stale->eIP->setText("2.2.2.2");
            QTest::mouseClick(stale->Button2, Qt::LeftButton);
            // The first text is plain ASCII in both editions, so Latin-1 gives the same bytes as
            // the file's code page.
            nowe = "tekst0=" + stale->TextStaly1->text().toLatin1() + "\r\ntekst1=WERSJA PROG. SPRx.xx\r\n"
                   "tekst2=  BRAK KOMUNIKACJI  \r\ntekst3=     Z SERWEREM\r\n";
        }
        // Only the value of "ip" changes, in its old place. The "IP" of the section [Inna], the
        // comments and the foreign key must come through byte for byte.
        QCOMPARE(ZawartoscPliku(plik), "; written by another program\r\n"
                                       "[Inna]\r\n"
                                       "IP=8.8.8.8\r\n"
                                       "\r\n"
                                       "[" + sekcja + "]\r\n"
                                       "; comment in the section\r\n"
                                       "ip=2.2.2.2\r\n"
                                       "wlasny=klucz\r\n" +
                                           nowe +
                                           "\r\n"
                                           "[Koniec]\r\n"
                                           "a=b\r\n");
    }

    void staleBrakujaceKlucze()
    {
        const QString plik = katalog->filePath("tylko_ip.sta");
        // Bare line feeds and blanks around "=" have to be accepted, and "tekst0" of the other
        // section must not be taken for the missing key.
        ZapiszPlik(plik, "[teksty stale]\nIP = 3.3.3.3 \n[inna]\ntekst0=obcy\n");
        WybierzPlik(plik);
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        QCOMPARE(stale->eIP->text(), QString("3.3.3.3"));
        // A missing key empties its field; the opening text does not stay.
        for (auto *tekst : stale->TekstyStale)
            QCOMPARE(tekst->text(), QString());

        // Without the section: every default, the address too.
        ZapiszPlik(plik, "[inna]\nIP=4.4.4.4\n");
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
    }

    void reklamyBrakujaceKluczeICzasy()
    {
        const QString plik = katalog->filePath("czasy.rek");
        // Each line tries one way a time can be written or be wrong; czas9 and czas10 are left out
        // on purpose, and so is the address.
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
        // 50 is none of the expected results, so a field the reading skipped would be noticed.
        for (int i = 0; i < 10; ++i)
            reklamy->IleSekund[i]->setValue(50);
        QTest::mouseClick(reklamy->bOdczyt, Qt::LeftButton);
        // The window opens with an empty address, but a file without one sets 0.0.0.0.
        QCOMPARE(reklamy->eIP->text(), QString("0.0.0.0"));
        QCOMPARE(reklamy->LiniaTextu11->text(), QString());
        QCOMPARE(reklamy->LiniaTextu12->text(), QString());
        QCOMPARE(reklamy->LiniaTextu31->text(), QString("trzeci"));
        // Numbers are brought into the field's range: -3 gives 0, 150 gives 99, and 0 gives 1 in
        // the second field. "$0A" and "0x0c" are read as hexadecimal, 10 and 12, and " 42 " is
        // trimmed. "abc", the number too large for an int and the two missing keys fall back to 1.
        const int czasy[10] = {0, 1, 10, 99, 12, 1, 42, 1, 1, 1};
        for (int i = 0; i < 10; ++i)
            QCOMPARE(reklamy->IleSekund[i]->value(), czasy[i]);
    }

    void dlugiTekstZPlikuNieObciety()
    {
        const QString plik = katalog->filePath("dlugi.sta");
        ZapiszPlik(plik, "[teksty stale]\r\ntekst0=123456789012345678901234567\r\n");
        WybierzPlik(plik);
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        // All 27 characters are kept although the edit's limit is 20.
        QCOMPARE(stale->TextStaly1->text(), QString("123456789012345678901234567"));
        stale->Zapisz2->setChecked(false);
        stale->Button1Click();
        const auto w = atrapa::Wywolania();
        QCOMPARE(w.size(), std::size_t(2));
        QCOMPARE(w[0], TekstStaly("0.0.0.0", 0, "123456789012345678901234567"));
        // The second text has no key in the file, so it is empty and goes out as 20 blanks.
        QCOMPARE(w[1], TekstStaly("0.0.0.0", 1, Spacje(20)));

        // Typing cannot lengthen it; shortening it brings the limit back to 20.
        stale->TextStaly1->setFocus();
        // Moves the cursor to the end without selecting; typing over a selection would replace the
        // text.
        stale->TextStaly1->end(false);
        QTest::keyClicks(stale->TextStaly1, "8");
        QCOMPARE(stale->TextStaly1->text().size(), 27);
        stale->TextStaly1->setText("abc");
        QTest::keyClicks(stale->TextStaly1, QString(30, 'z'));
        // "abc" and 30 typed letters stop at 20, so 17 of them are taken.
        QCOMPARE(stale->TextStaly1->text().size(), 20);
    }

    void odczytBezPlikuIAnulowanie()
    {
        // A chosen name that does not exist, and a cancelled dialog: nothing changes.
        for (const QString &plik : {katalog->filePath("brak.sta"), QString()}) {
            // Both windows get the name of a file that is not there in the first round and an
            // empty name in the second. Neither may show an error, as init's handler would fail
            // the test.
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
        // Hidden files are listed too, so a temporary file left behind would be found.
        QCOMPARE(QDir(katalog->path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void plikNieDoZapisuAniOdczytu()
    {
        // A directory under the chosen name can be neither written nor read.
        QVERIFY(QDir(katalog->path()).mkdir("katalog.sta"));
        const QString plik = katalog->filePath("katalog.sta");
        WybierzPlik(plik);
        QStringList bledy;
        // Collects the messages in place of init's failing handler. bledy is captured by
        // reference, so no button may be pressed after this test has ended.
        const auto blad = [&](QWidget *okno, const QString &tekst) {
            QVERIFY(okno == stale.get() || okno == reklamy.get());
            bledy << tekst;
        };
        stale->PokazBlad = blad;
        reklamy->PokazBlad = blad;
        // The order of the clicks fixes the indexes below: 0 and 1 are the two writes, 2 and 3 the
        // two readings.
        QTest::mouseClick(stale->Button2, Qt::LeftButton);
        QTest::mouseClick(reklamy->bZapis, Qt::LeftButton);
        QTest::mouseClick(stale->Button3, Qt::LeftButton);
        QTest::mouseClick(reklamy->bOdczyt, Qt::LeftButton);
        // Each failed attempt is reported exactly once.
        QCOMPARE(bledy.size(), 4);
        const QString zapis = Angielska ? "Cannot write the file " : "Nie można zapisać pliku ";
        const QString odczyt = Angielska ? "Cannot read the file " : "Nie można odczytać pliku ";
        // Only the beginning is compared; what follows the file name is left open.
        QVERIFY2(bledy[0].startsWith(zapis + plik), qPrintable(bledy[0]));
        QVERIFY2(bledy[1].startsWith(zapis + plik), qPrintable(bledy[1]));
        QVERIFY2(bledy[2].startsWith(odczyt + plik), qPrintable(bledy[2]));
        QVERIFY2(bledy[3].startsWith(odczyt + plik), qPrintable(bledy[3]));
        // A failed write must not remove or replace what stands under the name.
        QVERIFY(QFileInfo(plik).isDir());
        // A failed reading leaves the fields as they were, instead of filling them with defaults.
        QCOMPARE(stale->eIP->text(), QString("0.0.0.0"));
        QCOMPARE(reklamy->LiniaTextu11->text(), QString("1"));
    }
};

// Supplies main with the application object the widgets need; the .moc include has to follow the
// class, as its Q_OBJECT code is generated from this .cpp file.
QTEST_MAIN(TestOkna)
#include "tst_okna.moc"
