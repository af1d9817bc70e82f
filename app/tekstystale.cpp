/*
 * Builds a window with four single-line texts, grouped in two pairs, and sends the ticked pairs to
 * the terminal whose address stands in eIP. Sending turns the fields into records and the records
 * into requests, with a pause after each request. OperacjaNaTekstach is set around that loop so
 * that the error callback can name the failed operation. The file handlers move the address and
 * the texts through a record, and Button4Click puts fixed defaults into the fields.
 */
#include "tekstystale.h"

#include "biblioteka.h"
#include "profil.h"
#include "spr_spr.h"
#include "teksty.h"
#include "text_requests.h"
#include "texts_file.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Set by "Domyślne", the same in both editions.
const char *const TekstyDomyslne[TOknoTextowStalych::IleTekstow] = {"   VELQUARD NET     ", "WERSJA PROGRAMU x.xx",
                                                                    " SERWER USZKODZONY  ", "                    "};

} // namespace

TOknoTextowStalych::TOknoTextowStalych(QPlainTextEdit *ekranMemo, QWidget *parent)
    : QWidget(parent, Qt::Window),
      odStale(DialogPlikuTekstow::Rodzaj::Otwarcie, QStringLiteral("Plik tekstów stałych"), "sta"),
      zdStale(DialogPlikuTekstow::Rodzaj::Zapis, QStringLiteral("Plik tekstów stałych "), "sta"), ekranMemo_(ekranMemo)
{
    setObjectName("OknoTextowStalych");
    setWindowTitle(TekstEdycji("Obsługa tekstów stałych", "Fixed texts"));

    // Contents of a newly made window. They are separate from TekstyDomyslne, which replaces them
    // only when Button4 is pressed, and the first one depends on the edition.
    const char *const poczatkowe[IleTekstow] = {biblioteka::Angielska ? "   SPRAWDZARKA CEN  " : "    VELQUARD NET    ",
                                                "WERSJA PROG. SPRx.xx", "  BRAK KOMUNIKACJI  ", "     Z SERWEREM"};

    // Created in the order of their tab stops.
    for (int i = 0; i < IleTekstow; ++i) {
        auto *edycja = new QLineEdit(QString::fromLatin1(poczatkowe[i]), this);
        edycja->setObjectName(QString("TextStaly%1").arg(i + 1));
        OgraniczPisanie(edycja, 20);
        edycja->setMinimumWidth(edycja->fontMetrics().horizontalAdvance(QString(22, 'W')));
        TekstyStale[i] = edycja;
        // Zapisz2 is made between the third and the fourth field because that is its place in the
        // tab order.
        if (i == 2) {
            Zapisz2 = new QCheckBox(TekstEdycji("Zapisz", "Write"), this);
            Zapisz2->setObjectName("Zapisz2");
            Zapisz2->setChecked(true);
        }
    }
    // Second pointers to the same four fields; the names count from 1 and the array from 0.
    TextStaly1 = TekstyStale[0];
    TextStaly2 = TekstyStale[1];
    TextStaly3 = TekstyStale[2];
    TextStaly4 = TekstyStale[3];

    const auto przycisk = [this](const char *nazwa, const char *pl, const char *en) {
        auto *p = new QPushButton(TekstEdycji(pl, en), this);
        p->setObjectName(nazwa);
        return p;
    };
    Button1 = przycisk("Button1", "Zapisz teksty do terminala", "Wri&te to terminal");
    Button2 = przycisk("Button2", "Zapisz do pliku", "&Write to file");
    Button3 = przycisk("Button3", "Odczytaj z pliku", "&Read from file");
    Button4 = przycisk("Button4", "Domyślne", "&Default");
    eIP = new QLineEdit("0.0.0.0", this);
    eIP->setObjectName("eIP");
    Zapisz1 = new QCheckBox(TekstEdycji("Zapisz", "Write"), this);
    Zapisz1->setObjectName("Zapisz1");
    Zapisz1->setChecked(true);

    // Two framed pairs: texts 0 and 1 with Zapisz1, texts 2 and 3 with Zapisz2.
    auto *glowny = new QVBoxLayout(this);
    for (int para = 0; para < 2; ++para) {
        auto *ramka = new QGroupBox(this);
        auto *siatka = new QGridLayout(ramka);
        for (int j = 0; j < 2; ++j) {
            // The labels count from 0 while the object names count from 1: pair 1, row 0 gives i =
            // 2, so the field TextStaly3 is labelled with the number 2.
            const int i = para * 2 + j;
            auto *etykieta = new QLabel(TekstEdycji("Tekst ", "Text ") + QString::number(i), ramka);
            etykieta->setBuddy(TekstyStale[i]);
            siatka->addWidget(etykieta, j, 0);
            siatka->addWidget(TekstyStale[i], j, 1);
        }
        // One tick box stands in the first row of each frame and governs both texts of the pair.
        siatka->addWidget(para == 0 ? Zapisz1 : Zapisz2, 0, 2);
        glowny->addWidget(ramka);
    }
    auto *dol = new QGridLayout;
    glowny->addLayout(dol);
    auto *etykietaIP = new QLabel("IP", this);
    etykietaIP->setBuddy(eIP);
    auto *adres = new QHBoxLayout;
    adres->addWidget(etykietaIP);
    adres->addWidget(eIP);
    dol->addLayout(adres, 0, 0);
    dol->addWidget(Button1, 0, 1);
    dol->addWidget(Button4, 1, 0);
    dol->addWidget(Button2, 1, 1);
    dol->addWidget(Button3, 2, 1);

    // The frames took some of the controls over: set the tab stops again.
    QWidget *const kolejnosc[] = {TextStaly1, TextStaly2, TextStaly3, Zapisz2, TextStaly4, Button1,
                                  Button2,    Button3,    Button4,    eIP,     Zapisz1};
    // Each call links one control to the one before it, so the loop starts at 1 and the eleven
    // entries make ten links. A new control has to be put into the list to get a definite place.
    for (std::size_t i = 1; i < std::size(kolejnosc); ++i)
        setTabOrder(kolejnosc[i - 1], kolejnosc[i]);

    connect(Button1, &QPushButton::clicked, this, &TOknoTextowStalych::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOknoTextowStalych::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TOknoTextowStalych::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TOknoTextowStalych::Button4Click);
}

// Centres the window only the first time; after sending it is merely hidden, and the next showing
// does not centre it again.
void TOknoTextowStalych::showEvent(QShowEvent *zdarzenie)
{
    if (!pokazane_) {
        pokazane_ = true;
        WysrodkujNaRodzicu(this);
    }
    QWidget::showEvent(zdarzenie);
}

// The indicator is set before the first request and cleared after the last pause. An error in
// between gets the message box for fixed texts, and the loop still goes on to the next text.
void TOknoTextowStalych::Button1Click()
{
    UsunOstatniaLinie(ekranMemo_);
    DodajLinie(ekranMemo_,
               TekstEdycji("Zapisuję teksty stałe do terminala nr", "Zapisuję teksty stałe do sprzewdzarki nr") +
                   eIP->text() + "...");
    OperacjaNaTekstach = OperacjaTekstyStale;

    // Each tick is entered twice, once per text of its pair: Zapisz1 ticked and Zapisz2 not gives
    // true, true, false, false.
    DoZapisu = {Zapisz1->isChecked(), Zapisz1->isChecked(), Zapisz2->isChecked(), Zapisz2->isChecked()};
    std::array<std::string, IleTekstow> teksty;
    for (int i = 0; i < IleTekstow; ++i)
        teksty[i] = NaCp1250(TekstyStale[i]->text());
    // All four fields are prepared whatever the ticks say; the choice is applied below, where
    // DoZapisu goes into making the requests.
    Teksty = PrepareFixedTexts(teksty);

    for (const TextRequest &zadanie : FixedTextRequests(Teksty, DoZapisu)) {
        const std::string adres = NaCp1250(eIP->text());
        biblioteka::WpiszTekstStaly(adres.c_str(), zadanie.number, zadanie.text.c_str());
        PauzaPoZapisieTekstu();
    }

    OperacjaNaTekstach = OperacjaBrak;
    hide();
}

// Changes the four fields only. The address and ticks stay, and nothing is sent until Button1 is
// pressed.
void TOknoTextowStalych::Button4Click()
{
    for (int i = 0; i < IleTekstow; ++i)
        TekstyStale[i]->setText(QString::fromLatin1(TekstyDomyslne[i]));
}

// Both pairs are stored regardless of their ticks, and the ticks themselves are not part of the
// record.
void TOknoTextowStalych::Zapisz(Profil &profil) const
{
    FixedTextsFile plik;
    plik.address = NaCp1250(eIP->text());
    for (int i = 0; i < IleTekstow; ++i)
        plik.texts[i] = NaCp1250(TekstyStale[i]->text());
    WriteFixedTexts(profil, plik);
}

// Overwrites the address and all four texts, converting from code page 1250; the ticks keep their
// state.
void TOknoTextowStalych::Wczytaj(const Profil &profil)
{
    const FixedTextsFile plik = ReadFixedTexts(profil);
    eIP->setText(ZCp1250(plik.address));
    for (int i = 0; i < IleTekstow; ++i)
        UstawTekstBezObcinania(TekstyStale[i], ZCp1250(plik.texts[i]));
}

void TOknoTextowStalych::Button2Click()
{
    // Zapisz is private, so the shared routine reaches it through this lambda.
    ZapiszPlikTekstow(this, zdStale, PokazBlad, [this](Profil &profil) { Zapisz(profil); });
}

void TOknoTextowStalych::Button3Click()
{
    WczytajPlikTekstow(this, odStale, PokazBlad, [this](const Profil &profil) { Wczytaj(profil); });
}
