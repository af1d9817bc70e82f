// The command panel: one button per library command, each sent at once to the address
// that stands in the address field.
#include "spr_spr.h"

#include "biblioteka.h"
#include "teksty.h"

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

// The value as the library takes it: the text in the box is interpreted first, so a
// number typed but not yet taken counts as well.
std::uint8_t Wartosc(QSpinBox *pole)
{
    pole->interpretText();
    return static_cast<std::uint8_t>(pole->value());
}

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

void TOknoGlowne::DajStatus()
{
    EkranMemo->clear();
    DodajLinie(EkranMemo, QStringLiteral("Czekam na status z terminala nr ") + LiniaAdresuSprawdzarki->text() +
                              QStringLiteral("..."));
    biblioteka::OdczytajStatus(AdresSprawdzarki().c_str());
}

void TOknoGlowne::Button2Click() { biblioteka::OdczytajOstatniBarkod(AdresSprawdzarki().c_str()); }

void TOknoGlowne::Button3Click() { biblioteka::OdczytajOstatniKlawisz(AdresSprawdzarki().c_str()); }

void TOknoGlowne::Button4Click()
{
    const std::string tekst = TekstNa852(NaCp1250(TWysw->text()));
    biblioteka::WpiszTekstNaWyswietlacz(AdresSprawdzarki().c_str(), tekst.c_str(), Wartosc(seDzwiek));
}

void TOknoGlowne::TWyswZapisClick()
{
    const std::string tekst = TekstNa852(NaCp1250(TWysw->text()));
    const std::uint8_t start = Wartosc(seStart);
    const std::uint8_t kursor = Wartosc(seKursor);
    const std::uint8_t dzwiek = Wartosc(seDzwiek);
    biblioteka::WpiszTekstNaWyswietlaczBezKasowania(AdresSprawdzarki().c_str(), tekst.c_str(), start, kursor, dzwiek);
}

// The English edition binds neither the sound, the display read nor the memory commands:
// these four buttons exist there too but are never shown and send nothing.
#ifndef VELQTEST_ANGIELSKA

void TOknoGlowne::Button1Click() { biblioteka::OdczytajWyswietlacz(AdresSprawdzarki().c_str()); }

void TOknoGlowne::bDzwiekClick() { biblioteka::Dzwiek(AdresSprawdzarki().c_str(), Wartosc(seDzwiek)); }

void TOknoGlowne::bOdczytajPamiecClick()
{
    biblioteka::OdczytajTekstZPamieci(AdresSprawdzarki().c_str(), Wartosc(seBank));
}

void TOknoGlowne::bPamiecClick()
{
    // At most 128 characters as typed, filled with spaces to 128; code page 1250, not 852.
    std::string tekst = NaCp1250(mZapisDoPamieci->text().left(128));
    tekst.resize(128, ' ');
    biblioteka::WpiszTekstDoPamieci(AdresSprawdzarki().c_str(), Wartosc(seBank), tekst.c_str());
}

#else

void TOknoGlowne::Button1Click() {}
void TOknoGlowne::bDzwiekClick() {}
void TOknoGlowne::bOdczytajPamiecClick() {}
void TOknoGlowne::bPamiecClick() {}

#endif
