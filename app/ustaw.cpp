#include "ustaw.h"

#include "widok_qt.h"
#include "wspolne_okna.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <string>

TUstawienia::TUstawienia(QWidget *parent)
    : QWidget(parent, Qt::Window), widok_(std::make_unique<WidokQt>(this)),
      zachowanie_(std::make_unique<zachowanie::TUstawienia>(*widok_))
{
    setObjectName("Ustawienia");
    setWindowTitle(TekstEdycji("Konfiguracja sprawdzarki", "Terminal's configuration"));

    const auto przycisk = [this](const char *nazwa) {
        auto *p = new QPushButton(TekstEdycji("Zapisz do sprawdzarki", "Write to terminal"), this);
        p->setObjectName(nazwa);
        return p;
    };
    const auto grupa = [this](const char *nazwa, const char *pl, const char *en) {
        auto *g = new GrupaOpcji(TekstEdycji(pl, en), {"OFF", "ON"}, 2, this);
        g->setObjectName(nazwa);
        g->UstawItemIndex(1);
        return g;
    };

    // Created in the order of their tab stops, which Qt follows.
    bObslugaCzytnika = przycisk("bObslugaCzytnika");
    ObslugaCzytnika = grupa("ObslugaCzytnika", "Obsługa czytnika kodów", "Handling scaner");
    ZasilanieCzytnika = grupa("ZasilanieCzytnika", "Zasilanie czytnika kodów", "Scaner's power supply");
    bZasilanieCzytnika = przycisk("bZasilanieCzytnika");
    PodswietlenieWyswietlacza = grupa("PodswietlenieWyswietlacza", "Podswietlenie wyswietlacza", "Backlight");
    bPodswietlenie = przycisk("bPodswietlenie");
    eIP = new QLineEdit(this);
    eIP->setObjectName("eIP");

    auto *uklad = new QGridLayout(this);
    uklad->addWidget(eIP, 0, 1);
    uklad->addWidget(ObslugaCzytnika, 1, 0);
    uklad->addWidget(bObslugaCzytnika, 1, 1);
    uklad->addWidget(ZasilanieCzytnika, 2, 0);
    uklad->addWidget(bZasilanieCzytnika, 2, 1);
    uklad->addWidget(PodswietlenieWyswietlacza, 3, 0);
    uklad->addWidget(bPodswietlenie, 3, 1);

    connect(bObslugaCzytnika, &QPushButton::clicked, this, &TUstawienia::bObslugaCzytnikaClick);
    connect(bZasilanieCzytnika, &QPushButton::clicked, this, &TUstawienia::bZasilanieCzytnikaClick);
    connect(bPodswietlenie, &QPushButton::clicked, this, &TUstawienia::bPodswietlenieClick);
}

TUstawienia::~TUstawienia() = default;

void TUstawienia::showEvent(QShowEvent *zdarzenie)
{
    // A show event comes again after each hide and show. The flag limits the centring to the first
    // one, so a window the operator has moved is not pulled back.
    if (!pokazane_) {
        pokazane_ = true;
        WysrodkujNaRodzicu(this);
    }
    QWidget::showEvent(zdarzenie);
}

void TUstawienia::bObslugaCzytnikaClick() { zachowanie_->bObslugaCzytnikaClick(); }
void TUstawienia::bZasilanieCzytnikaClick() { zachowanie_->bZasilanieCzytnikaClick(); }
void TUstawienia::bPodswietlenieClick() { zachowanie_->bPodswietlenieClick(); }
