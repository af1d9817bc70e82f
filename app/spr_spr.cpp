#include "spr_spr.h"

#include "biblioteka.h"
#include "czekanie.h"
#include "teksty.h"
#include "test_klawiatury.h"
#include "widok_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

TOknoGlowne *OknoGlowne = nullptr;

namespace {

// The text of this edition.
QString Wg(const char *polski, const char *angielski)
{
    return QString::fromUtf8(biblioteka::Angielska ? angielski : polski);
}

} // namespace

// The face that the behaviour talks to: the generic controls by name, the memo, the
// library's descriptor, the notification-area icon and the other windows.
class TOknoGlowne::Widok final : public WidokQt, public zachowanie::WidokOknaGlownego {
public:
    explicit Widok(TOknoGlowne &okno) : WidokQt(&okno), okno(okno), memo(okno.EkranMemo) {}

    zachowanie::Memo &EkranMemo() override { return memo; }

    void ObserwujZdarzenia(int deskryptor) override
    {
        if (deskryptor < 0 || okno.powiadamiacz)
            return;
        okno.powiadamiacz = new QSocketNotifier(deskryptor, QSocketNotifier::Read, &okno);
        QObject::connect(okno.powiadamiacz, &QSocketNotifier::activated, &okno,
                         [this] { okno.zachowanie_->ZdarzeniaBiblioteki(); });
    }

    void PrzestanObserwowac() override
    {
        // Possibly called from the notifier's own signal: disabled now, deleted later
        // (or with the window).
        if (!okno.powiadamiacz)
            return;
        okno.powiadamiacz->setEnabled(false);
        okno.powiadamiacz->deleteLater();
        okno.powiadamiacz = nullptr;
    }

    void PokazIkone(std::string_view podpowiedz) override
    {
        if (okno.IkonaWZasobniku)
            return;
        okno.IkonaWZasobniku = new QSystemTrayIcon(IkonaProgramu(), &okno);
        okno.IkonaWZasobniku->setObjectName(QStringLiteral("IkonaWZasobniku"));
        okno.IkonaWZasobniku->setToolTip(ZCp1250(podpowiedz));
        QObject::connect(okno.IkonaWZasobniku, &QSystemTrayIcon::activated, &okno,
                         [this](QSystemTrayIcon::ActivationReason powod) { okno.TrayMessage(powod); });
        okno.IkonaWZasobniku->show();
    }

    void UsunIkone() override
    {
        if (!okno.IkonaWZasobniku)
            return;
        okno.IkonaWZasobniku->hide();
        delete okno.IkonaWZasobniku;
        okno.IkonaWZasobniku = nullptr;
    }

    void PokazMenuZasobnika() override
    {
        if (const QScreen *ekran = QGuiApplication::primaryScreen())
            okno.menuTray->popup(QPoint(ekran->geometry().width(), ekran->geometry().height()));
    }

    void PokazOkno(zachowanie::Okno ktore) override
    {
        switch (ktore) {
        case zachowanie::Okno::TekstyReklamowe:
            okno.PokazOkno(okno.oknoTextowReklamowych);
            break;
        case zachowanie::Okno::TekstyStale:
            okno.PokazOkno(okno.oknoTextowStalych);
            break;
        case zachowanie::Okno::Ustawienia:
            okno.PokazOkno(okno.ustawienia);
            break;
        case zachowanie::Okno::AboutBox:
            if (!okno.aboutBox)
                return;
            okno.aboutBox->adjustSize();
            const QRect obszar =
                okno.isVisible() ? okno.frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
            okno.aboutBox->move(obszar.center() - okno.aboutBox->rect().center());
            okno.PokazOkno(okno.aboutBox);
            break;
        }
    }

    void Pokaz() override
    {
        WidokQt::Pokaz();
        okno.repaint();
    }

    void Zakoncz() override { QCoreApplication::quit(); }

private:
    TOknoGlowne &okno;
    MemoQt memo;
};

TOknoGlowne::TOknoGlowne(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("OknoGlowne"));
    OknoGlowne = this;
    setWindowTitle(Wg("VELQUARD NET", "TEST VELQUARD NET"));
    setWindowIcon(IkonaProgramu());

    auto *srodek = new QWidget(this);
    auto *uklad = new QVBoxLayout(srodek);
    GroupBox1 = new QGroupBox(srodek);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    uklad->addWidget(GroupBox1);
    setCentralWidget(srodek);

    EkranMemo = new QPlainTextEdit(GroupBox1);
    EkranMemo->setObjectName(QStringLiteral("EkranMemo"));
    QFont czcionka;
    czcionka.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    czcionka.setPointSize(10);
    czcionka.setBold(true);
    EkranMemo->setFont(czcionka);
    EkranMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EkranMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Label1 = new QLabel(Wg("IP aktywnego terminala", "Active  terminal's IP"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    LiniaAdresuSprawdzarki = new QLineEdit(GroupBox1);
    LiniaAdresuSprawdzarki->setObjectName(QStringLiteral("LiniaAdresuSprawdzarki"));
    Label1->setBuddy(LiniaAdresuSprawdzarki);
    auto *wierszAdresu = new QHBoxLayout;
    wierszAdresu->addWidget(Label1);
    wierszAdresu->addWidget(LiniaAdresuSprawdzarki, 1);

    // The panel exists in both editions (same controls); the English edition shows the
    // key legend in its place.
    ZbudujPanel(GroupBox1);
    ZbudujLegende(GroupBox1);

    if (biblioteka::Angielska) {
        auto *grupa = new QHBoxLayout(GroupBox1);
        auto *lewa = new QVBoxLayout;
        lewa->addWidget(EkranMemo, 1);
        lewa->addLayout(wierszAdresu);
        grupa->addLayout(lewa, 3);
        grupa->addWidget(Legenda, 2);
        Panel->hide();
        resize(717, 269);
    } else {
        auto *grupa = new QVBoxLayout(GroupBox1);
        grupa->addWidget(EkranMemo, 1);
        grupa->addLayout(wierszAdresu);
        grupa->addWidget(Panel);
        Legenda->hide();
        resize(705, 519);
    }
    if (const QScreen *ekran = QGuiApplication::primaryScreen())
        move(ekran->availableGeometry().center() - rect().center());

    ZbudujMenu();
    widok_ = std::make_unique<Widok>(*this);
    zachowanie_ = std::make_unique<zachowanie::TOknoGlowne>(*widok_);
    zachowanie_->FormCreate();
}

// OnDestroy: whenever the program ends, while the controls still exist.
TOknoGlowne::~TOknoGlowne()
{
    zachowanie_->KoniecProgramu();
    zachowanie_.reset();
    if (OknoGlowne == this)
        OknoGlowne = nullptr;
}

void TOknoGlowne::ZbudujMenu()
{
    Ustawieniasprawdzarki1 = menuBar()->addMenu(QStringLiteral("Ustawienia terminala"));
    Ustawieniasprawdzarki1->setObjectName(QStringLiteral("Ustawieniasprawdzarki1"));
    Tekstyreklamowe1 = Ustawieniasprawdzarki1->addAction(QStringLiteral("Teksty reklamowe"));
    Tekstyreklamowe1->setObjectName(QStringLiteral("Tekstyreklamowe1"));
    Tekstystae1 = Ustawieniasprawdzarki1->addAction(QStringLiteral("Teksty stałe"));
    Tekstystae1->setObjectName(QStringLiteral("Tekstystae1"));
    Inneustawienia1 = Ustawieniasprawdzarki1->addAction(QStringLiteral("Inne ustawienia"));
    Inneustawienia1->setObjectName(QStringLiteral("Inneustawienia1"));
    Oprogramie1 = menuBar()->addAction(Wg("O programie", "&About"));
    Oprogramie1->setObjectName(QStringLiteral("Oprogramie1"));
    connect(Tekstyreklamowe1, &QAction::triggered, this, &TOknoGlowne::Tekstyreklamowe1Click);
    connect(Tekstystae1, &QAction::triggered, this, &TOknoGlowne::Tekstystae1Click);
    connect(Inneustawienia1, &QAction::triggered, this, &TOknoGlowne::Inneustawienia1Click);
    connect(Oprogramie1, &QAction::triggered, this, &TOknoGlowne::Oprogramie1Click);
    // The English edition still creates these actions, so their pointers are set in both editions;
    // only the way to them is closed. Their titles therefore exist in Polish alone.
    if (biblioteka::Angielska) {
        Ustawieniasprawdzarki1->menuAction()->setVisible(false);
        Ustawieniasprawdzarki1->menuAction()->setEnabled(false);
    }

    menuTray = new QMenu(this);
    menuTray->setObjectName(QStringLiteral("menuTray"));
    mOtworz = menuTray->addAction(Wg("&Otwórz", "&Open"));
    mOtworz->setObjectName(QStringLiteral("mOtworz"));
    menuTray->addSeparator()->setObjectName(QStringLiteral("Przerwa"));
    Ukryj1 = menuTray->addAction(Wg("&Ukryj", "&Hide"));
    Ukryj1->setObjectName(QStringLiteral("Ukryj1"));
    menuTray->addSeparator()->setObjectName(QStringLiteral("d"));
    mZakoncz = menuTray->addAction(Wg("&Zakończ", "&Close"));
    mZakoncz->setObjectName(QStringLiteral("mZakoncz"));
    connect(mOtworz, &QAction::triggered, this, &TOknoGlowne::mOtworzClick);
    connect(Ukryj1, &QAction::triggered, this, &TOknoGlowne::Ukryj1Click);
    connect(mZakoncz, &QAction::triggered, this, &TOknoGlowne::mZakonczClick);
}

void TOknoGlowne::ZbudujLegende(QWidget *rodzic)
{
    Legenda = new QWidget(rodzic);
    Legenda->setObjectName(QStringLiteral("Legenda"));
    auto *uklad = new QVBoxLayout(Legenda);
    int nr = 0;
    for (const char *wiersz : LegendaKlawiszy) {
        auto *etykieta = new QLabel(QString::fromUtf8(wiersz), Legenda);
        etykieta->setObjectName(QStringLiteral("Legenda%1").arg(++nr));
        if (nr == 1 || nr == 4) {
            QFont f = etykieta->font();
            f.setBold(true);
            etykieta->setFont(f);
        }
        uklad->addWidget(etykieta);
    }
    uklad->addStretch(1);
}

bool TOknoGlowne::event(QEvent *zdarzenie)
{
    // Every activation passes here, and FormActivate lets only the first one through. The event
    // still goes on to the base class, which needs it for its own handling.
    if (zdarzenie->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(zdarzenie);
}

// The window asks to be activated when it is first shown, whoever shows it (the program
// at start, the notification area, the menu): where no window manager activates a new
// window (a bare X server), the start at the first activation would otherwise wait for
// a click into the window.  The platform keeps the request until the window is mapped.
void TOknoGlowne::showEvent(QShowEvent *zdarzenie)
{
    QMainWindow::showEvent(zdarzenie);
    // Later shows do not ask for activation here; mOtworzClick and TrayMessage ask for it
    // themselves.
    if (pokazane)
        return;
    pokazane = true;
    activateWindow();
}

void TOknoGlowne::FormActivate() { zachowanie_->FormActivate(); }
void TOknoGlowne::SprawdzarkiStart() { zachowanie_->SprawdzarkiStart(); }
void TOknoGlowne::SprawdzarkiStop() { zachowanie_->SprawdzarkiStop(); }

void TOknoGlowne::closeEvent(QCloseEvent *zdarzenie)
{
    // Closing the main window ends the program, whatever other windows are open.
    zdarzenie->accept();
    // Needed because main switches off quitting with the last window. The service is still running
    // at this point and stops when main destroys the window.
    QCoreApplication::quit();
}

void TOknoGlowne::TrayMessage(int powod)
{
    switch (powod) {
    case QSystemTrayIcon::Trigger: // left press
        zachowanie_->TrayMessage(zachowanie::PowodIkony::LewyPrzycisk);
        break;
    case QSystemTrayIcon::Context: // right press
        zachowanie_->TrayMessage(zachowanie::PowodIkony::PrawyPrzycisk);
        break;
    default:
        zachowanie_->TrayMessage(zachowanie::PowodIkony::Inny);
        break;
    }
}

// Keeps plain pointers without taking ownership, so the windows must outlive their use from the
// menu. All four parameters have the same type, so the compiler does not notice swapped arguments.
void TOknoGlowne::UstawOkna(QWidget *reklamowe, QWidget *ustaw, QWidget *stale, QWidget *about)
{
    oknoTextowReklamowych = reklamowe;
    ustawienia = ustaw;
    oknoTextowStalych = stale;
    aboutBox = about;
}

void TOknoGlowne::PokazOkno(QWidget *okno)
{
    // Null until UstawOkna has run; the menu item then does nothing. A window that is already open
    // is brought to the front, not opened twice.
    if (!okno)
        return;
    okno->show();
    okno->raise();
    okno->activateWindow();
}

void TOknoGlowne::Tekstyreklamowe1Click() { zachowanie_->Tekstyreklamowe1Click(); }
void TOknoGlowne::Tekstystae1Click() { zachowanie_->Tekstystae1Click(); }
void TOknoGlowne::Inneustawienia1Click() { zachowanie_->Inneustawienia1Click(); }
void TOknoGlowne::Oprogramie1Click() { zachowanie_->Oprogramie1Click(); }
void TOknoGlowne::mOtworzClick() { zachowanie_->mOtworzClick(); }
void TOknoGlowne::Ukryj1Click() { zachowanie_->Ukryj1Click(); }
void TOknoGlowne::mZakonczClick() { zachowanie_->mZakonczClick(); }

std::string TOknoGlowne::AdresSprawdzarki() const { return zachowanie_->AdresSprawdzarki(); }

void TOknoGlowne::UstawAdresSprawdzarki(const std::string &adresCp1250)
{
    zachowanie_->UstawAdresSprawdzarki(adresCp1250);
}
