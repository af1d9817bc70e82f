// velqtest: the test application of the terminal library, Polish or English edition.
#include "biblioteka.h"
#include "spr_spr.h"
#include "spr_t.h"
#include "tekstystale.h"
#include "ustaw.h"
#include "winietka.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>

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
    TOknoTextowReklamowych oknoTextowReklamowych(oknoGlowne.EkranMemo);
    TUstawienia ustawienia;
    TOknoTextowStalych oknoTextowStalych(oknoGlowne.EkranMemo);
    TAboutBox aboutBox;
    oknoGlowne.UstawOkna(&oknoTextowReklamowych, &ustawienia, &oknoTextowStalych, &aboutBox);

    // The English edition shows its window at once, the Polish edition only without a
    // notification area; the window asks for its activation when first shown, and the
    // first activation starts the service.
    if (zachowanie::TOknoGlowne::PokazNaStarcie(!biblioteka::Angielska && QSystemTrayIcon::isSystemTrayAvailable()))
        oknoGlowne.show();
    return aplikacja.exec();
}
