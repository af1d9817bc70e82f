#include "spr_t.h"

#include "teksty.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// The face: the question, the error box and the file dialogs are the window's, which
// tests replace.
class TOknoTextowReklamowych::Widok final : public WidokQt {
public:
    explicit Widok(TOknoTextowReklamowych &okno) : WidokQt(&okno), okno(okno) {}

    bool Pytanie(std::string_view tytul, std::string_view tekst) override
    {
        return okno.Pytanie(&okno, ZCp1250(tytul), ZCp1250(tekst)) == QMessageBox::Yes;
    }

    void BladPliku(std::string_view tekst) override { okno.PokazBlad(&okno, ZCp1250(tekst)); }

    std::optional<std::filesystem::path> WybierzPlik(const zachowanie::DialogPliku &dialog) override
    {
        const DialogPlikuTekstow &wybor =
            dialog.rodzaj == zachowanie::DialogPliku::Rodzaj::Zapis ? okno.zdReklamowe : okno.odReklamowe;
        const QString plik = wybor.Wykonaj(&okno);
        if (plik.isEmpty())
            return std::nullopt;
        return Sciezka(plik);
    }

private:
    TOknoTextowReklamowych &okno;
};

TOknoTextowReklamowych::TOknoTextowReklamowych(QPlainTextEdit *ekranMemo, QWidget *parent)
    : QWidget(parent, Qt::Window), ekranMemo_(ekranMemo), widok_(std::make_unique<Widok>(*this)),
      zachowanie_(std::make_unique<zachowanie::TOknoTextowReklamowych>(*widok_, ekranMemo_)),
      odReklamowe(DialogPlikuTekstow::Rodzaj::Otwarcie, ZCp1250(zachowanie::TOknoTextowReklamowych::odReklamowe.opis),
                  ZCp1250(zachowanie::TOknoTextowReklamowych::odReklamowe.rozszerzenie)),
      zdReklamowe(DialogPlikuTekstow::Rodzaj::Zapis, ZCp1250(zachowanie::TOknoTextowReklamowych::zdReklamowe.opis),
                  ZCp1250(zachowanie::TOknoTextowReklamowych::zdReklamowe.rozszerzenie)),
      Teksty(zachowanie_->Teksty), DoZapisu(zachowanie_->DoZapisu)
{
    setObjectName("OknoTextowReklamowych");
    setWindowTitle(TekstEdycji("Obsluga tekstów reklamowych", "Advertisements"));

    auto *glowny = new QVBoxLayout(this);
    auto *kolumny = new QHBoxLayout;
    glowny->addLayout(kolumny);

    for (int kolumna = 0; kolumna < 2; ++kolumna) {
        auto *siatka = new QGridLayout;
        kolumny->addLayout(siatka);
        siatka->addWidget(new QLabel(TekstEdycji("Zapis", "Write"), this), 0, 2, Qt::AlignCenter);
        siatka->addWidget(new QLabel(TekstEdycji("Czas [s]", "Time [sec]"), this), 0, 3, Qt::AlignCenter);
        for (int wiersz = 0; wiersz < 5; ++wiersz) {
            const int i = kolumna * 5 + wiersz;
            const int n = i + 1;
            OpisLinii[i] = new QLabel(TekstEdycji("Tekst ", "Text ") + QString::number(n), this);
            OpisLinii[i]->setObjectName(QString("OpisLinii%1").arg(n));
            Linie1[i] = new QLineEdit(this);
            Linie1[i]->setObjectName(QString::fromStdString(zachowanie::TOknoTextowReklamowych::NazwaLinii1(i)));
            Linie2[i] = new QLineEdit(this);
            Linie2[i]->setObjectName(QString::fromStdString(zachowanie::TOknoTextowReklamowych::NazwaLinii2(i)));
            for (auto *linia : {Linie1[i], Linie2[i]}) {
                OgraniczPisanie(linia, 20);
                linia->setMinimumWidth(linia->fontMetrics().horizontalAdvance(QString(22, 'W')));
            }
            ZaznaczZapisz[i] = new QCheckBox(this);
            ZaznaczZapisz[i]->setObjectName(QString("ZaznaczZapisz%1").arg(n));
            ZaznaczZapisz[i]->setChecked(true);
            IleSekund[i] = new QSpinBox(this);
            IleSekund[i]->setObjectName(QString("IleSekund%1").arg(n));
            IleSekund[i]->setRange(n == 2 ? 1 : 0, 99);
            IleSekund[i]->setValue(1);

            auto *linie = new QVBoxLayout;
            linie->addWidget(Linie1[i]);
            linie->addWidget(Linie2[i]);
            siatka->addWidget(OpisLinii[i], wiersz + 1, 0);
            siatka->addLayout(linie, wiersz + 1, 1);
            siatka->addWidget(ZaznaczZapisz[i], wiersz + 1, 2, Qt::AlignCenter);
            siatka->addWidget(IleSekund[i], wiersz + 1, 3);
        }
    }
    Linie1[0]->setText("1");
    Linie2[0]->setText("2");

    LiniaTextu11 = Linie1[0], LiniaTextu12 = Linie2[0], LiniaTextu21 = Linie1[1], LiniaTextu22 = Linie2[1];
    LiniaTextu31 = Linie1[2], LiniaTextu32 = Linie2[2], LiniaTextu41 = Linie1[3], LiniaTextu42 = Linie2[3];
    LiniaTextu51 = Linie1[4], LiniaTextu52 = Linie2[4], LiniaTextu61 = Linie1[5], LiniaTextu62 = Linie2[5];
    LiniaTextu71 = Linie1[6], LiniaTextu72 = Linie2[6], LiniaTextu81 = Linie1[7], LiniaTextu82 = Linie2[7];
    LiniaTextu91 = Linie1[8], LiniaTextu92 = Linie2[8], LiniaTextu101 = Linie1[9], LiniaTextu102 = Linie2[9];
    ZaznaczZapisz1 = ZaznaczZapisz[0], ZaznaczZapisz2 = ZaznaczZapisz[1], ZaznaczZapisz3 = ZaznaczZapisz[2];
    ZaznaczZapisz4 = ZaznaczZapisz[3], ZaznaczZapisz5 = ZaznaczZapisz[4], ZaznaczZapisz6 = ZaznaczZapisz[5];
    ZaznaczZapisz7 = ZaznaczZapisz[6], ZaznaczZapisz8 = ZaznaczZapisz[7], ZaznaczZapisz9 = ZaznaczZapisz[8];
    ZaznaczZapisz10 = ZaznaczZapisz[9];
    IleSekund1 = IleSekund[0], IleSekund2 = IleSekund[1], IleSekund3 = IleSekund[2], IleSekund4 = IleSekund[3];
    IleSekund5 = IleSekund[4], IleSekund6 = IleSekund[5], IleSekund7 = IleSekund[6], IleSekund8 = IleSekund[7];
    IleSekund9 = IleSekund[8], IleSekund10 = IleSekund[9];

    auto *dol = new QHBoxLayout;
    glowny->addLayout(dol);

    auto *atrybuty = new QVBoxLayout;
    dol->addLayout(atrybuty);
    CzyEfekty = new QCheckBox(TekstEdycji("Włącz atrybuty", "Attributes on"), this);
    CzyEfekty->setObjectName("CzyEfekty");
    WyborKierunku = new GrupaOpcji(
        TekstEdycji("Wpisz tekst na wyświetlacz", "Write to display"),
        {TekstEdycji(" z prawej", "from right to left"), TekstEdycji(" z lewej", "from left to right")}, 1, this);
    WyborKierunku->setObjectName("WyborKierunku");
    WyborKasuj = new GrupaOpcji(TekstEdycji("Poprzedni tekst reklamowy", "Previous advertisement"),
                                {TekstEdycji(" nie  usuwaj", "do not clear"), TekstEdycji(" usuń", "clear")}, 1, this);
    WyborKasuj->setObjectName("WyborKasuj");
    WyborKierunku->setEnabled(false);
    WyborKasuj->setEnabled(false);
    atrybuty->addWidget(CzyEfekty);
    auto *grupy = new QHBoxLayout;
    grupy->addWidget(WyborKierunku);
    grupy->addWidget(WyborKasuj);
    atrybuty->addLayout(grupy);

    auto *przyciski = new QGridLayout;
    dol->addLayout(przyciski);
    const auto przycisk = [this](const char *nazwa, const char *pl, const char *en) {
        auto *p = new QPushButton(TekstEdycji(pl, en), this);
        p->setObjectName(nazwa);
        return p;
    };
    KlawiszZapisz = przycisk("KlawiszZapisz", "Zapisz teksty do terminala", "Wri&te to terminal");
    bOdczyt = przycisk("bOdczyt", "Odczyt z pliku", "&Read from file");
    bZapis = przycisk("bZapis", "Zapis do pliku", "&Write to file");
    Button1 = przycisk("Button1", "Kasuj teksty reklamowe", "Cle&ar advertisements");
    Button2 = przycisk("Button2", "Włącz teksty reklamowe", "&Switch advertisements ON");
    eIP = new QLineEdit(this);
    eIP->setObjectName("eIP");
    auto *etykietaIP = new QLabel("IP", this);
    etykietaIP->setBuddy(eIP);
    auto *adres = new QHBoxLayout;
    adres->addWidget(etykietaIP);
    adres->addWidget(eIP);
    przyciski->addWidget(KlawiszZapisz, 0, 0);
    przyciski->addWidget(Button1, 0, 1);
    przyciski->addWidget(bZapis, 1, 0);
    przyciski->addWidget(bOdczyt, 1, 1);
    przyciski->addLayout(adres, 2, 0);
    przyciski->addWidget(Button2, 2, 1);

    connect(CzyEfekty, &QCheckBox::clicked, this, &TOknoTextowReklamowych::WlaczAtrybuty);
    connect(KlawiszZapisz, &QPushButton::clicked, this, &TOknoTextowReklamowych::ZapiszTexty);
    connect(bOdczyt, &QPushButton::clicked, this, &TOknoTextowReklamowych::bOdczytClick);
    connect(bZapis, &QPushButton::clicked, this, &TOknoTextowReklamowych::bZapisClick);
    connect(Button1, &QPushButton::clicked, this, &TOknoTextowReklamowych::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOknoTextowReklamowych::Button2Click);

    Pytanie = [](QWidget *okno, const QString &tytul, const QString &tekst) {
        QMessageBox pytanie(QMessageBox::Warning, tytul, tekst, QMessageBox::Yes | QMessageBox::No, okno);
        return static_cast<QMessageBox::StandardButton>(pytanie.exec());
    };
}

TOknoTextowReklamowych::~TOknoTextowReklamowych() = default;

// The window is centred on its first showing only. Sending hides it instead of destroying it, so a
// later showing does not centre it again.
void TOknoTextowReklamowych::showEvent(QShowEvent *zdarzenie)
{
    if (!pokazane_) {
        pokazane_ = true;
        WysrodkujNaRodzicu(this);
    }
    QWidget::showEvent(zdarzenie);
}

void TOknoTextowReklamowych::WlaczAtrybuty() { zachowanie_->WlaczAtrybuty(); }
int TOknoTextowReklamowych::KodAtrybutu() const { return zachowanie_->KodAtrybutu(); }
void TOknoTextowReklamowych::ZapiszTexty() { zachowanie_->ZapiszTexty(); }
void TOknoTextowReklamowych::Button1Click() { zachowanie_->Button1Click(); }
void TOknoTextowReklamowych::Button2Click() { zachowanie_->Button2Click(); }
void TOknoTextowReklamowych::bZapisClick() { zachowanie_->bZapisClick(); }
void TOknoTextowReklamowych::bOdczytClick() { zachowanie_->bOdczytClick(); }
