// The command panel's controls: one button per library command (the behaviour sends
// each at once to the address that stands in the address field).
#include "spr_spr.h"

#include "wspolne_okna.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// A spin box that lets a number outside its range be typed and sets it to the nearer
// bound when the text is taken (focus lost, Enter, a button pressed); a text that is
// not a number gives the minimum.  A limit on the typed length may be set (seStart
// takes one typed character, higher values are reached with its arrows).
class TSpinEdit : public QSpinBox {
public:
    TSpinEdit(int minimum, int maksimum, int poczatek, int dlugoscWpisu, QWidget *rodzic)
        : QSpinBox(rodzic), dlugoscWpisu(dlugoscWpisu)
    {
        setRange(minimum, maksimum);
        setValue(poczatek);
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        setProperty(WlasciwoscWpisuBranegoTeraz, true);
    }

    QValidator::State validate(QString &tekst, int &) const override
    {
        if (dlugoscWpisu > 0 && tekst.size() > dlugoscWpisu && tekst != textFromValue(value()))
            return QValidator::Invalid;
        if (tekst.isEmpty())
            return QValidator::Intermediate;
        for (QChar znak : tekst)
            if (!znak.isDigit())
                return QValidator::Invalid;
        bool ok = false;
        const int liczba = tekst.toInt(&ok);
        return ok && liczba >= minimum() && liczba <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    }

    void fixup(QString &tekst) const override
    {
        bool ok = false;
        const qlonglong liczba = tekst.toLongLong(&ok);
        if (!ok || liczba < minimum())
            tekst = QString::number(minimum());
        else if (liczba > maximum())
            tekst = QString::number(maximum());
    }

private:
    int dlugoscWpisu;
};

} // namespace

void TOknoGlowne::ZbudujPanel(QWidget *rodzic)
{
    Panel = new QWidget(rodzic);
    Panel->setObjectName(QStringLiteral("Panel"));
    auto *siatka = new QGridLayout(Panel);
    siatka->setContentsMargins(0, 0, 0, 0);

    auto przycisk = [this](const char *nazwa, const char *napis) {
        auto *p = new QPushButton(QString::fromUtf8(napis), Panel);
        p->setObjectName(QString::fromLatin1(nazwa));
        return p;
    };
    auto etykieta = [this](const char *napis, QWidget *dla) {
        auto *e = new QLabel(QString::fromUtf8(napis), Panel);
        e->setBuddy(dla);
        return e;
    };
    auto pole = [this](const char *nazwa, int maksimum, int poczatek, int dlugoscWpisu = 0) {
        auto *s = new TSpinEdit(0, maksimum, poczatek, dlugoscWpisu, Panel);
        s->setObjectName(QString::fromLatin1(nazwa));
        return s;
    };

    KlawiszStatus = przycisk("KlawiszStatus", "Odczytaj status");
    Button1 = przycisk("Button1", "Odczytaj wyswietlacz");
    Button2 = przycisk("Button2", "Odczytaj ostatni barkod");
    Button3 = przycisk("Button3", "Odczytaj ostatni klawisz");
    TWysw = new QLineEdit(Panel);
    TWysw->setObjectName(QStringLiteral("TWysw"));
    TWysw->setMaxLength(40);
    seDzwiek = pole("seDzwiek", 127, 0);
    bDzwiek = przycisk("bDzwiek", "Dźwięk");
    Button4 = przycisk("Button4", "Wpisz na wyswietlacz");
    seStart = pole("seStart", 40, 1, 1);
    seKursor = pole("seKursor", 40, 0);
    TWyswZapis = przycisk("TWyswZapis", "Wpisz na wyswietlacz bez kasowania");
    seBank = pole("seBank", 99, 0);
    bOdczytajPamiec = przycisk("bOdczytajPamiec", "Odczyt z pamięci");
    bPamiec = przycisk("bPamiec", "Zapis do pamięci");
    mZapisDoPamieci = new QLineEdit(Panel);
    mZapisDoPamieci->setObjectName(QStringLiteral("mZapisDoPamieci"));
    mZapisDoPamieci->setMaxLength(128);
    mZapisDoPamieci->setText(QStringLiteral("Tu należy wpisac 128 znaków które zostaną zapisane do pamięci"));

    siatka->addWidget(KlawiszStatus, 0, 0, 1, 2);
    siatka->addWidget(Button1, 0, 2, 1, 2);
    siatka->addWidget(Button2, 0, 4, 1, 2);
    siatka->addWidget(Button3, 0, 6, 1, 2);
    siatka->addWidget(etykieta("Tekst na wyświetlacz", TWysw), 1, 0, 1, 2);
    siatka->addWidget(TWysw, 1, 2, 1, 6);
    siatka->addWidget(etykieta("Dźwięk", seDzwiek), 2, 0);
    siatka->addWidget(seDzwiek, 2, 1);
    siatka->addWidget(bDzwiek, 2, 2, 1, 2);
    siatka->addWidget(Button4, 2, 4, 1, 4);
    siatka->addWidget(etykieta("Początek tekstu", seStart), 3, 0);
    siatka->addWidget(seStart, 3, 1);
    siatka->addWidget(etykieta("Pozycja kursora", seKursor), 3, 2);
    siatka->addWidget(seKursor, 3, 3);
    siatka->addWidget(TWyswZapis, 3, 4, 1, 4);
    siatka->addWidget(etykieta("Bank", seBank), 4, 0);
    siatka->addWidget(seBank, 4, 1);
    siatka->addWidget(bOdczytajPamiec, 4, 2, 1, 2);
    siatka->addWidget(bPamiec, 4, 4, 1, 4);
    siatka->addWidget(mZapisDoPamieci, 5, 0, 1, 8);

    connect(KlawiszStatus, &QPushButton::clicked, this, &TOknoGlowne::DajStatus);
    connect(Button1, &QPushButton::clicked, this, &TOknoGlowne::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOknoGlowne::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TOknoGlowne::Button3Click);
    connect(bDzwiek, &QPushButton::clicked, this, &TOknoGlowne::bDzwiekClick);
    connect(Button4, &QPushButton::clicked, this, &TOknoGlowne::Button4Click);
    connect(TWyswZapis, &QPushButton::clicked, this, &TOknoGlowne::TWyswZapisClick);
    connect(bOdczytajPamiec, &QPushButton::clicked, this, &TOknoGlowne::bOdczytajPamiecClick);
    connect(bPamiec, &QPushButton::clicked, this, &TOknoGlowne::bPamiecClick);
}

void TOknoGlowne::DajStatus() { zachowanie_->DajStatus(); }
void TOknoGlowne::Button1Click() { zachowanie_->Button1Click(); }
void TOknoGlowne::Button2Click() { zachowanie_->Button2Click(); }
void TOknoGlowne::Button3Click() { zachowanie_->Button3Click(); }
void TOknoGlowne::bDzwiekClick() { zachowanie_->bDzwiekClick(); }
void TOknoGlowne::Button4Click() { zachowanie_->Button4Click(); }
void TOknoGlowne::TWyswZapisClick() { zachowanie_->TWyswZapisClick(); }
void TOknoGlowne::bOdczytajPamiecClick() { zachowanie_->bOdczytajPamiecClick(); }
void TOknoGlowne::bPamiecClick() { zachowanie_->bPamiecClick(); }
