// TOknoGlowne's Win32 face: the screen memo, the address field, the Polish edition's
// command panel or the English edition's key legend, the main menu, the notification
// area's icon (NOTIFYICONDATA, message 1147) and its menu.  What the window does is the
// behaviour's (zachowanie::TOknoGlowne); the handlers here only forward.
#pragma once

#include "okno.h"
#include "okno_glowne.h"

#include <shellapi.h>

#include <memory>

class TOknoGlowneWin32 final : public OknoWin32, public zachowanie::WidokOknaGlownego {
public:
    TOknoGlowneWin32();
    ~TOknoGlowneWin32() override;

    // The windows that the menu opens, created after this one.
    void UstawOkna(OknoWin32 *oknoTextowReklamowych, OknoWin32 *ustawienia, OknoWin32 *oknoTextowStalych,
                   OknoWin32 *aboutBox);
    zachowanie::TOknoGlowne &Zachowanie() { return *zachowanie_; }
    // Whether the notification area took the icon (without one, the Polish edition shows
    // its window at start, or it could never be opened).
    bool IkonaDodana() const { return ikonaDodana_; }

    // WidokOknaGlownego.
    zachowanie::Memo &EkranMemo() override { return *memo_; }
    void ObserwujZdarzenia(int deskryptor) override;
    void PrzestanObserwowac() override {}
    void PokazIkone(std::string_view podpowiedz) override;
    void UsunIkone() override;
    void PokazMenuZasobnika() override;
    void PokazOkno(zachowanie::Okno okno) override;
    void Zakoncz() override;

private:
    void Polecenie(int id, int kod) override;
    bool Wiadomosc(UINT wiadomosc, WPARAM w, LPARAM l, LRESULT &wynik) override;
    void Zamykanie() override; // closing the main window ends the program
    void ZbudujPanel();
    void ZbudujLegende();
    void ZbudujMenu();

    std::unique_ptr<MemoWin32> memo_;
    std::unique_ptr<zachowanie::TOknoGlowne> zachowanie_;
    HMENU menu_ = nullptr;
    HMENU menuTray_ = nullptr;
    // The record of the icon: the 88-byte NOTIFYICONDATA of the first version (on 64-bit
    // Windows the same fields take 104 bytes).
    NOTIFYICONDATAA IkonaWZasobniku{};
    bool ikonaDodana_ = false;
    UINT wiadomoscNowegoPaska_ = 0; // "TaskbarCreated": Explorer restarted, the icon again
    OknoWin32 *oknoTextowReklamowych_ = nullptr;
    OknoWin32 *ustawienia_ = nullptr;
    OknoWin32 *oknoTextowStalych_ = nullptr;
    OknoWin32 *aboutBox_ = nullptr;
};
