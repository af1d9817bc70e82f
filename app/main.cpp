// velqtest: the test application of the terminal library, Polish or English edition.
#include "spr_spr.h"
#include "winietka.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>

#include <memory>

#if __has_include("spr_t.h")
#include "spr_t.h"
#define VELQTEST_SPR_T 1
#endif
#if __has_include("ustaw.h")
#include "ustaw.h"
#define VELQTEST_USTAW 1
#endif
#if __has_include("tekstystale.h")
#include "tekstystale.h"
#define VELQTEST_TEKSTYSTALE 1
#endif

int main(int argc, char *argv[])
{
    QApplication aplikacja(argc, argv);
    // The program ends with its main window (or "Zakończ"), not with its last window:
    // the Polish edition's main window is hidden most of the time.
    aplikacja.setQuitOnLastWindowClosed(false);

    // The five windows, in their fixed order; they live until the end.
    // Declared in this order, they are destroyed in the reverse order, the main window
    // last, so its shut-down (service stop, icon removal) runs after the others are gone.
    TOknoGlowne oknoGlowne;
#ifdef VELQTEST_SPR_T
    TOknoTextowReklamowych oknoTextowReklamowych(oknoGlowne.EkranMemo);
    QWidget *reklamowe = &oknoTextowReklamowych;
#else
    QWidget *reklamowe = nullptr;
#endif
#ifdef VELQTEST_USTAW
    TUstawienia ustawienia;
    QWidget *ustaw = &ustawienia;
#else
    QWidget *ustaw = nullptr;
#endif
#ifdef VELQTEST_TEKSTYSTALE
    TOknoTextowStalych oknoTextowStalych(oknoGlowne.EkranMemo);
    QWidget *stale = &oknoTextowStalych;
#else
    QWidget *stale = nullptr;
#endif
    TAboutBox aboutBox;
    oknoGlowne.UstawOkna(reklamowe, ustaw, stale, &aboutBox);

#ifdef VELQTEST_ANGIELSKA
    // The English edition shows its window at once; its first activation starts the service.
    oknoGlowne.show();
    oknoGlowne.activateWindow();
#else
    // The Polish edition waits in the notification area.  Without one, the window would
    // never open, so it is shown at start instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        oknoGlowne.show();
        oknoGlowne.activateWindow();
    }
#endif
    return aplikacja.exec();
}
