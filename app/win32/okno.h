// A top-level Win32 window of the test application and its controls, found by the
// names of the windows' forms (TWysw, seDzwiek, eIP, ...): the Widok that a window's
// behaviour talks to.  Positions are given at 96 DPI and scaled to the window's monitor
// (per-monitor v2: WM_DPICHANGED lays the window out again).  Texts are code page 1250
// on this side and UTF-16 in the controls.
#pragma once

#include <windows.h>

#include "widok.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Position and size at 96 DPI.
struct Miejsce {
    int x, y, szerokosc, wysokosc;
};

class OknoWin32 : public virtual zachowanie::Widok {
public:
    OknoWin32();
    ~OknoWin32() override;
    OknoWin32(const OknoWin32 &) = delete;
    OknoWin32 &operator=(const OknoWin32 &) = delete;

    HWND Uchwyt() const { return okno_; }

    // Widok.
    std::string Tekst(std::string_view kontrolka) const override;
    void UstawTekst(std::string_view kontrolka, std::string_view tekst) override;
    bool Zaznaczone(std::string_view kontrolka) const override;
    void UstawZaznaczone(std::string_view kontrolka, bool zaznaczone) override;
    int Wartosc(std::string_view kontrolka) override;
    void UstawWartosc(std::string_view kontrolka, int wartosc) override;
    int ItemIndex(std::string_view grupa) const override;
    void UstawItemIndex(std::string_view grupa, int indeks) override;
    void UstawDostepne(std::string_view kontrolka, bool dostepne) override;
    void Pokaz() override;
    void Ukryj() override;
    bool Widoczne() const override;
    void Komunikat(std::string_view tekst) override;
    bool Pytanie(std::string_view tytul, std::string_view tekst) override;
    void BladPliku(std::string_view tekst) override;
    std::optional<std::filesystem::path> WybierzPlik(const zachowanie::DialogPliku &dialog) override;
    void CzekajRundy(int rundy) override;

    // The control of a name (nullptr: none), for the faces and their tests.
    HWND Kontrolka(std::string_view nazwa) const;

    // The window that the others centre on when they first open (the main window).
    static void UstawOknoGlowne(HWND okno) { oknoGlowne_ = okno; }
    static HWND OknoGlowne() { return oknoGlowne_; }
    // The program's title in its message boxes.
    static void UstawTytulAplikacji(std::string cp1250) { tytulAplikacji_ = std::move(cp1250); }

protected:
    // Creates the window: its class (registered once), caption, outer size at 96 DPI,
    // style; owned by `wlasciciel`.  The window is hidden and not yet centred.
    void Utworz(const wchar_t *klasa, std::string_view tytul, int szerokosc, int wysokosc, DWORD styl, HWND wlasciciel);

    // Controls.  `id` is the control's ID (app/win32/identyfikatory.h), the name the form's.
    HWND Przycisk(const char *nazwa, int id, std::string_view tytul, Miejsce m, bool domyslny = false);
    HWND PoleWyboru(const char *nazwa, int id, std::string_view tytul, Miejsce m, bool zaznaczone);
    HWND Edycja(const char *nazwa, int id, std::string_view tekst, Miejsce m, int limit = 0);
    HWND Etykieta(const char *nazwa, int id, std::string_view tekst, Miejsce m, bool pogrubiona = false);
    HWND Ramka(const char *nazwa, int id, std::string_view tytul, Miejsce m);
    // An EDIT with an UPDOWN at its right: whole numbers minimum..maksimum.
    HWND PoleLiczby(const char *nazwa, int id, Miejsce m, int minimum, int maksimum, int wartosc, int limit);
    // A group box with its radio buttons in `kolumny` columns; the items get the IDs
    // id + 1, id + 2, ...; nothing selected.
    void GrupaOpcji(const char *nazwa, int id, std::string_view tytul, const std::vector<std::string> &pozycje,
                    int kolumny, Miejsce m);
    // The program's icon, drawn at the control's size (stretched from the nearest one).
    HWND IkonaProgramu(const char *nazwa, Miejsce m);
    // The memo: a multi-line EDIT without scroll bars, in bold Arial, East European.
    HWND PoleMemo(const char *nazwa, int id, Miejsce m);

    // A click or other notification of a control (WM_COMMAND from a control, or a menu
    // item, kod 0).
    virtual void Polecenie(int id, int kod) = 0;
    // Messages the window handles itself before the common ones; true: handled.
    virtual bool Wiadomosc(UINT wiadomosc, WPARAM w, LPARAM l, LRESULT &wynik);
    // Closing with the close button: hides the window (the main window overrides it).
    virtual void Zamykanie() { Ukryj(); }

private:
    enum class Rodzaj { Zwykla, Liczba, Grupa, Memo };
    struct Wpis {
        Rodzaj rodzaj = Rodzaj::Zwykla;
        HWND uchwyt = nullptr;
        HWND strzalki = nullptr; // PoleLiczby
        int minimum = 0, maksimum = 0;
        std::vector<HWND> pozycje; // GrupaOpcji
    };
    struct Polozenie {
        HWND uchwyt;
        Miejsce miejsce;
        bool memo;
        bool pogrubiona;
        bool ikona = false;
    };

    HWND Dodaj(const wchar_t *klasa, std::string_view tekst, DWORD styl, DWORD stylRozszerzony, int id, Miejsce m,
               bool memo = false, bool pogrubiona = false);
    const Wpis *Znajdz(std::string_view nazwa) const;
    void Rozmiesc(); // the controls and fonts at the window's DPI
    void UstawIkone(HWND kontrolka, Miejsce m) const;
    void PopraWPoleLiczby(HWND edycja);
    static LRESULT CALLBACK Procedura(HWND okno, UINT wiadomosc, WPARAM w, LPARAM l);
    LRESULT Obsluz(HWND okno, UINT wiadomosc, WPARAM w, LPARAM l);

    HWND okno_ = nullptr;
    UINT dpi_ = 96;
    bool wysrodkowane_ = false;
    HFONT czcionka_ = nullptr, pogrubiona_ = nullptr, czcionkaMemo_ = nullptr;
    std::map<std::string, Wpis, std::less<>> kontrolki_;
    std::vector<Polozenie> polozenia_;
    static HWND oknoGlowne_;
    static std::string tytulAplikacji_;
};

// The memo of the main window on its EDIT, as a Windows memo keeps its lines.
class MemoWin32 : public zachowanie::Memo {
public:
    explicit MemoWin32(HWND edycja) : edycja_(edycja) {}
    void Wyczysc() override;
    void DodajLinie(std::string_view linia) override;
    std::vector<std::string> Linie() const override;

private:
    HWND edycja_;
};
