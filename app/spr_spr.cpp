/*
 * Builds the main window, ties the terminal service to its lifetime and opens the other windows.
 * The constructor creates the controls, then the menus, then the notification-area icon, but
 * starts no service. The first activation does that through FormActivate and SprawdzarkiStart,
 * after which a notifier on the library's descriptor feeds events into this thread's event loop.
 * Quitting only ends that loop; the destructor then stops the service through KoniecProgramu while
 * the memo still exists.
 */
#include "spr_spr.h"

#include "biblioteka.h"
#include "spr_spr_klawiatura.h"
#include "teksty.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <vector>

TOknoGlowne *OknoGlowne = nullptr;

namespace {

// The text of this edition.
QString Wg(const char *polski, const char *angielski)
{
    return QString::fromUtf8(biblioteka::Angielska ? angielski : polski);
}

} // namespace

TOknoGlowne::TOknoGlowne(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("OknoGlowne"));
    // The callbacks carry no window argument, so this pointer must be set before the service can
    // start.
    OknoGlowne = this;
    UstawTestKlawiaturyNaStart(); // program-wide state of the keypad test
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
    // Without scroll bars the newest text stays in view because DodajLinie scrolls to the end
    // after each line.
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

    // The widget that an edition does not use is left out of the layout but stays a child of
    // GroupBox1, so its pointers remain valid. It must be hidden, or it would lie over the
    // laid-out controls.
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
    // Centres the window by subtracting its own middle from that of the free screen area. With
    // 1920 x 1040 free at the origin, the English window of 717 x 269 goes to (959 - 358, 519 -
    // 134), that is (601, 385).
    if (const QScreen *ekran = QGuiApplication::primaryScreen())
        move(ekran->availableGeometry().center() - rect().center());

    // The menus come before FormCreate, because the icon shown there can open menuTray.
    ZbudujMenu();
    FormCreate();
}

TOknoGlowne::~TOknoGlowne()
{
    // The stop writes into EkranMemo, so it has to run here, before the base class destroys the
    // child widgets. The global pointer is cleared only afterwards, so it stays valid for as long
    // as the service may call back.
    KoniecProgramu();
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
    const char *wiersze[] = {"Terminal's keys",
                             "1  2  3  4  5  a  b  c",
                             "6  7  8  9  0  d  e  f",
                             "Meaning of keys during test",
                             "c = ESC",
                             "a = UP",
                             "d = DOWN ",
                             "f = ENTER"};
    int nr = 0;
    for (const char *wiersz : wiersze) {
        auto *etykieta = new QLabel(QString::fromUtf8(wiersz), Legenda);
        etykieta->setObjectName(QStringLiteral("Legenda%1").arg(++nr));
        // Rows 1 and 4 are the two headings of the legend; the other rows stay in the normal
        // weight.
        if (nr == 1 || nr == 4) {
            QFont f = etykieta->font();
            f.setBold(true);
            etykieta->setFont(f);
        }
        uklad->addWidget(etykieta);
    }
    uklad->addStretch(1);
}

// OnCreate: the Polish edition puts its icon into the notification area.
void TOknoGlowne::FormCreate()
{
    // In the English edition IkonaWZasobniku stays null, which KoniecProgramu allows for.
    if (biblioteka::Angielska)
        return;
    IkonaWZasobniku = new QSystemTrayIcon(IkonaProgramu(), this);
    IkonaWZasobniku->setObjectName(QStringLiteral("IkonaWZasobniku"));
    IkonaWZasobniku->setToolTip(QStringLiteral("Obsługa VELQUARD NET KORVALD"));
    connect(IkonaWZasobniku, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason powod) { TrayMessage(powod); });
    IkonaWZasobniku->show();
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

// OnActivate: the terminal service starts once per run, at the first activation.
void TOknoGlowne::FormActivate()
{
    if (startWykonany)
        return;
    // Set before the start, so an activation that arrives while it runs cannot begin a second one.
    // The flag marks the attempt, so a failed start is not repeated at the next activation.
    startWykonany = true;
    SprawdzarkiStart();
    if (biblioteka::Angielska) {
        DodajLinie(EkranMemo, QStringLiteral("To start test press any key "));
        DodajLinie(EkranMemo, QStringLiteral("on terminal's keypad...."));
    }
}

void TOknoGlowne::SprawdzarkiStart()
{
    EkranMemo->clear();
    // Zero-filled, so it holds an empty C string until the library writes into it. On failure, kod
    // and this text together make up the message below.
    std::vector<char> bufor(255, '\0');
    std::int32_t kod = 0;
    if (biblioteka::Start(&kod, bufor.data(), OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError)) {
        // Datagrams and ticks reach the program through the library's descriptor, so the
        // callbacks run on this thread from the event loop (nested loops included).
        const int deskryptor = biblioteka::DeskryptorZdarzen();
        // A negative descriptor gives nothing to watch, so no notifier is made, yet the start
        // still counts as successful.
        if (deskryptor >= 0) {
            powiadamiacz = new QSocketNotifier(deskryptor, QSocketNotifier::Read, this);
            connect(powiadamiacz, &QSocketNotifier::activated, this, [this] {
                // The zero asks for no waiting, as this runs on the window's thread. After a
                // negative result the notifier is switched off, since a descriptor that stays
                // readable would otherwise fire it again and again. The pointer is tested after
                // the call because a callback run inside it might have led to SprawdzarkiStop,
                // which clears it.
                if (biblioteka::ObsluzZdarzenia(0) < 0 && powiadamiacz)
                    powiadamiacz->setEnabled(false);
            });
        }
        // The English edition adds an empty line here, which DodajLinie keeps as a line of its
        // own; FormActivate then writes its two prompt lines below it.
        DodajLinie(EkranMemo, biblioteka::Angielska ? QString() : QStringLiteral("Czekam na kod kreskowy..."));
    } else {
        DodajLinie(EkranMemo, QStringLiteral("Uruchamianie obsługi terminali:"));
        // The library's text is in code page 1250 and must be converted before it is joined to the
        // Polish literals.
        DodajLinie(EkranMemo, QStringLiteral("Błąd nr : ") + QString::number(kod) + QStringLiteral(" (") +
                                  ZCp1250(TekstZBufora(bufor.data())) + QStringLiteral(")"));
    }
}

void TOknoGlowne::SprawdzarkiStop()
{
    // The descriptor belongs to the service: stop watching it before it is closed.
    delete powiadamiacz;
    // Cleared so that a repeated stop deletes nothing and a nested handler sees that the notifier
    // is gone.
    powiadamiacz = nullptr;
    // Called whether or not a start took place: a Polish edition ended from its icon's menu may
    // never have been activated.
    biblioteka::Stop();
    EkranMemo->clear();
    DodajLinie(EkranMemo, QStringLiteral("Zatrzymano obsługę terminali..."));
}

// OnDestroy: whenever the program ends.
void TOknoGlowne::KoniecProgramu()
{
    if (zakonczono)
        return;
    zakonczono = true;
    SprawdzarkiStop();
    if (IkonaWZasobniku) {
        // Hidden and deleted explicitly, so the icon leaves the notification area now and not
        // later with the window's other children.
        IkonaWZasobniku->hide();
        delete IkonaWZasobniku;
        IkonaWZasobniku = nullptr;
    }
}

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
    case QSystemTrayIcon::Trigger: // left press: toggle the window
        try {
            // A window that is merely covered by others also counts as visible, so a press hides
            // it and only the next one brings it to the front. Opening it this way activates it,
            // and the first time that starts the service.
            if (isVisible()) {
                hide();
            } else {
                show();
                raise();
                activateWindow();
                repaint();
            }
        } catch (...) {
            // dropped without a message
        }
        break;
    case QSystemTrayIcon::Context: // right press: the menu at the desktop's bottom-right corner
        // On a 1920 x 1080 screen the point is (1920, 1080), just past the corner, and Qt shifts
        // the menu back so that it fits. popup returns at once, so the event loop keeps serving
        // the terminals while the menu is open.
        if (const QScreen *ekran = QGuiApplication::primaryScreen())
            menuTray->popup(QPoint(ekran->geometry().width(), ekran->geometry().height()));
        break;
    default:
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

void TOknoGlowne::Tekstyreklamowe1Click() { PokazOkno(oknoTextowReklamowych); }
void TOknoGlowne::Tekstystae1Click() { PokazOkno(oknoTextowStalych); }
void TOknoGlowne::Inneustawienia1Click() { PokazOkno(ustawienia); }

void TOknoGlowne::Oprogramie1Click()
{
    if (!aboutBox)
        return;
    // The box may never have been shown, so its size is settled first; the centring below depends
    // on it.
    aboutBox->adjustSize();
    // A hidden main window gives no useful position, so the box is then centred on the screen.
    // Over a frame of 700 x 500 at (100, 100), whose centre is (449, 349), a box of 300 x 200
    // moves to (449 - 149, 349 - 99), that is (300, 250).
    const QRect obszar = isVisible() ? frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
    aboutBox->move(obszar.center() - aboutBox->rect().center());
    PokazOkno(aboutBox);
}

void TOknoGlowne::mOtworzClick()
{
    show();
    raise();
    activateWindow();
}

void TOknoGlowne::Ukryj1Click() { hide(); }

// Works while the window is hidden too, as it ends the event loop without going through closeEvent
// first.
void TOknoGlowne::mZakonczClick() { QCoreApplication::quit(); }

// Reads the field at each call, so an address typed by the user applies from the next command on.
std::string TOknoGlowne::AdresSprawdzarki() const { return NaCp1250(LiniaAdresuSprawdzarki->text()); }

void TOknoGlowne::UstawAdresSprawdzarki(const std::string &adresCp1250)
{
    // Replaces whatever stands in the field, so later calls of AdresSprawdzarki return the
    // reported address.
    LiniaAdresuSprawdzarki->setText(ZCp1250(adresCp1250));
}
