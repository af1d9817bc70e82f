#include "tekstystale.h"

#include "biblioteka.h"
#include "teksty.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The face: the error box and the file dialogs are the window's, which tests replace.
class TOknoTextowStalych::Widok final : public WidokQt {
public:
    explicit Widok(TOknoTextowStalych &okno) : WidokQt(&okno), okno(okno) {}

    void BladPliku(std::string_view tekst) override { okno.PokazBlad(&okno, ZCp1250(tekst)); }

    std::optional<std::filesystem::path> WybierzPlik(const zachowanie::DialogPliku &dialog) override
    {
        const DialogPlikuTekstow &wybor =
            dialog.rodzaj == zachowanie::DialogPliku::Rodzaj::Zapis ? okno.zdStale : okno.odStale;
        const QString plik = wybor.Wykonaj(&okno);
        if (plik.isEmpty())
            return std::nullopt;
        return Sciezka(plik);
    }

private:
    TOknoTextowStalych &okno;
};

TOknoTextowStalych::TOknoTextowStalych(QPlainTextEdit *ekranMemo, QWidget *parent)
    : QWidget(parent, Qt::Window), ekranMemo_(ekranMemo), widok_(std::make_unique<Widok>(*this)),
      zachowanie_(std::make_unique<zachowanie::TOknoTextowStalych>(*widok_, ekranMemo_)),
      odStale(DialogPlikuTekstow::Rodzaj::Otwarcie, ZCp1250(zachowanie::TOknoTextowStalych::odStale.opis),
              ZCp1250(zachowanie::TOknoTextowStalych::odStale.rozszerzenie)),
      zdStale(DialogPlikuTekstow::Rodzaj::Zapis, ZCp1250(zachowanie::TOknoTextowStalych::zdStale.opis),
              ZCp1250(zachowanie::TOknoTextowStalych::zdStale.rozszerzenie)),
      Teksty(zachowanie_->Teksty), DoZapisu(zachowanie_->DoZapisu)
{
    setObjectName("OknoTextowStalych");
    setWindowTitle(TekstEdycji("Obsługa tekstów stałych", "Fixed texts"));

    // Created in the order of their tab stops.
    for (int i = 0; i < IleTekstow; ++i) {
        auto *edycja = new QLineEdit(ZCp1250(zachowanie::TOknoTextowStalych::TekstyPoczatkowe()[i]), this);
        edycja->setObjectName(zachowanie::TOknoTextowStalych::NazwyTekstow[i]);
        OgraniczPisanie(edycja, 20);
        edycja->setMinimumWidth(edycja->fontMetrics().horizontalAdvance(QString(22, 'W')));
        TekstyStale[i] = edycja;
        if (i == 2) {
            Zapisz2 = new QCheckBox(TekstEdycji("Zapisz", "Write"), this);
            Zapisz2->setObjectName("Zapisz2");
            Zapisz2->setChecked(true);
        }
    }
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
            const int i = para * 2 + j;
            auto *etykieta = new QLabel(TekstEdycji("Tekst ", "Text ") + QString::number(i), ramka);
            etykieta->setBuddy(TekstyStale[i]);
            siatka->addWidget(etykieta, j, 0);
            siatka->addWidget(TekstyStale[i], j, 1);
        }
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
    for (std::size_t i = 1; i < std::size(kolejnosc); ++i)
        setTabOrder(kolejnosc[i - 1], kolejnosc[i]);

    connect(Button1, &QPushButton::clicked, this, &TOknoTextowStalych::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOknoTextowStalych::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TOknoTextowStalych::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TOknoTextowStalych::Button4Click);
}

TOknoTextowStalych::~TOknoTextowStalych() = default;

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

void TOknoTextowStalych::Button1Click() { zachowanie_->Button1Click(); }
void TOknoTextowStalych::Button2Click() { zachowanie_->Button2Click(); }
void TOknoTextowStalych::Button3Click() { zachowanie_->Button3Click(); }
void TOknoTextowStalych::Button4Click() { zachowanie_->Button4Click(); }
