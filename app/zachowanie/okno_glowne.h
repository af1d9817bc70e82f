// The main window TOknoGlowne without its toolkit: the screen memo's lines of every
// callback, the address of the active terminal (every command goes to the address in
// the address field as it stands when sent; every callback puts the reporting terminal's
// address there), the start of the terminal service at the first activation and its
// stop at the end, the command panel's commands (Polish edition), the notification-area
// icon's clicks and the menu.  The English edition's keypad test is test_klawiatury.h.
#pragma once

#include "velquard.h"
#include "widok.h"

#include <cstdint>
#include <string>

namespace zachowanie {

// The windows that the main menu opens.
enum class Okno { TekstyReklamowe, TekstyStale, Ustawienia, AboutBox };

// The main window's face: the generic controls (LiniaAdresuSprawdzarki, TWysw, seDzwiek,
// seStart, seKursor, seBank, mZapisDoPamieci) and what only the main window has.
class WidokOknaGlownego : public virtual Widok {
public:
    virtual Memo &EkranMemo() = 0;
    // Watch the library's event descriptor (-1: the library has none, e.g. on Windows:
    // call biblioteka::ObsluzZdarzenia(0) from a timer instead) and call
    // TOknoGlowne::ZdarzeniaBiblioteki() when it is readable; stop before it is closed.
    virtual void ObserwujZdarzenia(int deskryptor) = 0;
    virtual void PrzestanObserwowac() = 0;
    // The notification-area icon: put in (tool tip "Obsługa VELQUARD NET KORVALD",
    // code page 1250), taken out; its menu (menuTray) popped up at the desktop's
    // bottom-right corner.
    virtual void PokazIkone(std::string_view podpowiedz) = 0;
    virtual void UsunIkone() = 0;
    virtual void PokazMenuZasobnika() = 0;
    // Opens a window of the menu (centred over the main window the first time);
    // the about box centred over the main window (or the screen when it is hidden).
    virtual void PokazOkno(Okno okno) = 0;
    // Ends the program (the main window closes, the other windows with it).
    virtual void Zakoncz() = 0;
};

// What the notification-area icon reports (the mouse message of its record).
enum class PowodIkony { LewyPrzycisk, PrawyPrzycisk, Inny };

class TOknoGlowne {
public:
    explicit TOknoGlowne(WidokOknaGlownego &widok);
    // The face calls KoniecProgramu when it is destroyed, while its controls still exist.
    ~TOknoGlowne();

    // Program start: whether the face shows the main window at once.  The English edition
    // does; the Polish edition waits in the notification area, and without one (the
    // window could never be opened) shows it as well.
    static bool PokazNaStarcie(bool jestZasobnik);

    // OnCreate: the Polish edition puts its icon into the notification area.
    void FormCreate();
    // OnActivate: the terminal service starts once per run, at the first activation.
    void FormActivate();
    void SprawdzarkiStart();
    void SprawdzarkiStop();
    // OnDestroy: the service stopped and the icon taken out, once.
    void KoniecProgramu();
    // The library's descriptor is readable (or the face's timer ticked).
    void ZdarzeniaBiblioteki();
    bool CzyUruchomiono() const { return startWykonany; }

    void TrayMessage(PowodIkony powod);
    void Tekstyreklamowe1Click();
    void Tekstystae1Click();
    void Inneustawienia1Click();
    void Oprogramie1Click();
    void mOtworzClick();
    void Ukryj1Click();
    void mZakonczClick();

    // Command panel.
    void DajStatus(); // KlawiszStatus
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void bDzwiekClick();
    void Button4Click();
    void TWyswZapisClick();
    void bOdczytajPamiecClick();
    void bPamiecClick();

    // The callbacks' work (the library's callbacks below forward here).
    void OnBarcode(const char *adres, const char *kod, std::uint8_t zrodlo);
    void OnStatus(const char *adres, std::uint8_t status, std::uint8_t flagi, const char *firmware);
    void OnMemory(const char *adres, const char *tekst);
    void OnDisplay(const char *adres, const char *tekst, std::uint8_t kursor);
    void OnKey(const char *adres, std::uint8_t klawisz, std::uint8_t zrodlo);
    void OnError(const char *adres, std::uint8_t rodzaj, std::uint8_t kod, const char *tekst);

    // The address of the active terminal as the library takes it (code page 1250).
    std::string AdresSprawdzarki() const;
    void UstawAdresSprawdzarki(const std::string &adresCp1250);

    WidokOknaGlownego &WidokOkna() { return widok; }
    Memo &EkranMemo() { return widok.EkranMemo(); }

private:
    WidokOknaGlownego &widok;
    bool startWykonany = false; // the start-once flag
    bool zakonczono = false;
    bool obserwowane = false;
};

// The one main window of the program (set while it exists); the callbacks write into it.
extern TOknoGlowne *OknoGlowne;

} // namespace zachowanie

// The six callbacks handed to the library, in the order of the start function; each
// does nothing while there is no main window.
void VELQUARD_CALL OnBarcode(const char *adres, const char *kod, std::uint8_t zrodlo);
void VELQUARD_CALL OnStatus(const char *adres, std::uint8_t status, std::uint8_t flagi, const char *firmware);
void VELQUARD_CALL OnMemory(const char *adres, const char *tekst);
void VELQUARD_CALL OnDisplay(const char *adres, const char *tekst, std::uint8_t kursor);
void VELQUARD_CALL OnKey(const char *adres, std::uint8_t klawisz, std::uint8_t zrodlo);
void VELQUARD_CALL OnError(const char *adres, std::uint8_t rodzaj, std::uint8_t kod, const char *tekst);
