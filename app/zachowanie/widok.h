// What a window's behaviour needs of its face (a Qt widget or a Win32 window).  The
// behaviour names the controls as the windows' forms do (TWysw, seDzwiek, eIP, ...): the
// Qt face finds them by object name, the Win32 face by its table of names and IDs.
// Every text crossing this seam is code page 1250; the faces convert at the controls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zachowanie {

// An open or save dialog of a texts file: "opis (*.rozszerzenie)" and every file, the
// default extension, opening in the process's current directory.
struct DialogPliku {
    enum class Rodzaj { Otwarcie, Zapis };
    Rodzaj rodzaj = Rodzaj::Otwarcie;
    std::string opis;         // code page 1250, e.g. "Plik tekstów stałych"
    std::string rozszerzenie; // without the dot: "sta", "rek"
};

class Widok {
public:
    virtual ~Widok() = default;

    // Edits, labels, buttons, check boxes: the caption or text.  Setting an edit's text
    // keeps a longer text whole (an edit's limit holds for typing only).
    virtual std::string Tekst(std::string_view kontrolka) const = 0;
    virtual void UstawTekst(std::string_view kontrolka, std::string_view tekst) = 0;
    // Check boxes.
    virtual bool Zaznaczone(std::string_view kontrolka) const = 0;
    virtual void UstawZaznaczone(std::string_view kontrolka, bool zaznaczone) = 0;
    // Spin edits (EDIT + UPDOWN): the value as typed, taken now: a text that is no number
    // gives the minimum, a number beyond the range the nearer bound (WartoscPola).
    virtual int Wartosc(std::string_view kontrolka) = 0;
    virtual void UstawWartosc(std::string_view kontrolka, int wartosc) = 0; // kept within the range
    // Radio groups: the selected item, -1 for none (setting -1 clears the selection).
    virtual int ItemIndex(std::string_view grupa) const = 0;
    virtual void UstawItemIndex(std::string_view grupa, int indeks) = 0;
    virtual void UstawDostepne(std::string_view kontrolka, bool dostepne) = 0;

    // The window itself: shown, raised and activated; hidden; whether it is shown.
    virtual void Pokaz() = 0;
    virtual void Ukryj() = 0;
    virtual bool Widoczne() const = 0;

    // Modal boxes over the window.
    // A message box without an icon, one OK button, the application's name as its title.
    virtual void Komunikat(std::string_view tekst) = 0;
    // A warning with Yes and No; true for Yes.
    virtual bool Pytanie(std::string_view tytul, std::string_view tekst) = 0;
    // A failed file operation: an error box (MB_ICONERROR), the application's name as title.
    virtual void BladPliku(std::string_view tekst) = 0;
    // The chosen file, nothing when cancelled.
    virtual std::optional<std::filesystem::path> WybierzPlik(const DialogPliku &dialog) = 0;

    // The pause that handles pending messages: n times, handle what is pending (the
    // library's datagrams and ticks with it, so callbacks may nest here), then sleep 1 ms.
    virtual void CzekajRundy(int rundy) = 0;
};

// The screen memo as a Windows memo keeps it: every added line ends with a line break,
// so an empty line is a line of its own.
class Memo {
public:
    virtual ~Memo() = default;
    virtual void Wyczysc() = 0;
    virtual void DodajLinie(std::string_view linia) = 0;
    // The lines, without the last line break's empty remainder.
    virtual std::vector<std::string> Linie() const = 0;
    // Removes the last line (none: nothing), keeping the others.  A face may keep the
    // other lines as they are shown, whatever the code page has of them.
    virtual void UsunOstatniaLinie();
};

inline void UsunOstatniaLinie(Memo &memo) { memo.UsunOstatniaLinie(); }

// A spin edit's value as the library takes it: a text that is no decimal number gives
// the minimum, a number beyond the range the nearer bound.  For faces that read the
// edit's text themselves (Win32).
int WartoscPola(std::string_view tekst, int minimum, int maksimum);

} // namespace zachowanie
