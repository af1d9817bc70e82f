#include "okno.h"

#include "tekst_kontrolek.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <exception>
#include <cwchar>

HWND OknoWin32::oknoGlowne_ = nullptr;
std::string OknoWin32::tytulAplikacji_;

namespace {

// The window's object while CreateWindowEx runs (WM_NCCREATE has it in its parameters).
constexpr wchar_t WlasciwoscObiektu[] = L"VelqtestOkno";

int Skaluj(int wartosc, UINT dpi) { return ::MulDiv(wartosc, static_cast<int>(dpi), 96); }

// The message font of the system at a DPI (Segoe UI 9 pt on Windows 10 and 11).
HFONT CzcionkaKomunikatow(UINT dpi, bool pogrubiona)
{
    NONCLIENTMETRICSW metryki{};
    metryki.cbSize = sizeof metryki;
    if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metryki, &metryki, 0, dpi)) {
        metryki.lfMessageFont = LOGFONTW{};
        metryki.lfMessageFont.lfHeight = -Skaluj(12, dpi);
        std::wcscpy(metryki.lfMessageFont.lfFaceName, L"MS Shell Dlg 2");
    }
    if (pogrubiona)
        metryki.lfMessageFont.lfWeight = FW_BOLD;
    return ::CreateFontIndirectW(&metryki.lfMessageFont);
}

// The screen memo's font: bold Arial 10 pt in the East European character set, so the
// memo's code page 1250 letters are drawn from the font's Central European glyphs.
HFONT CzcionkaMemo(UINT dpi)
{
    LOGFONTW opis{};
    opis.lfHeight = -::MulDiv(10, static_cast<int>(dpi), 72);
    opis.lfWeight = FW_BOLD;
    opis.lfCharSet = EASTEUROPE_CHARSET;
    opis.lfQuality = CLEARTYPE_QUALITY;
    std::wcscpy(opis.lfFaceName, L"Arial");
    return ::CreateFontIndirectW(&opis);
}

HINSTANCE Program() { return ::GetModuleHandleW(nullptr); }

} // namespace

OknoWin32::OknoWin32() = default;

OknoWin32::~OknoWin32()
{
    if (okno_)
        ::DestroyWindow(okno_); // WM_NCDESTROY forgets the handle
    for (HFONT c : {czcionka_, pogrubiona_, czcionkaMemo_})
        if (c)
            ::DeleteObject(c);
}

void OknoWin32::Utworz(const wchar_t *klasa, std::string_view tytul, int szerokosc, int wysokosc, DWORD styl,
                       HWND wlasciciel)
{
    WNDCLASSEXW opis{};
    opis.cbSize = sizeof opis;
    if (!::GetClassInfoExW(Program(), klasa, &opis)) {
        opis = WNDCLASSEXW{};
        opis.cbSize = sizeof opis;
        opis.lpfnWndProc = &OknoWin32::Procedura;
        opis.hInstance = Program();
        opis.hIcon = ::LoadIconW(Program(), MAKEINTRESOURCEW(1));
        opis.hIconSm =
            static_cast<HICON>(::LoadImageW(Program(), MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                            ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        opis.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        opis.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        opis.lpszClassName = klasa;
        ::RegisterClassExW(&opis);
    }
    okno_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, klasa, Cp1250NaUtf16(tytul).c_str(), styl, CW_USEDEFAULT,
                              CW_USEDEFAULT, szerokosc, wysokosc, wlasciciel, nullptr, Program(), this);
    dpi_ = okno_ ? ::GetDpiForWindow(okno_) : 96;
    if (dpi_ == 0)
        dpi_ = 96;
    czcionka_ = CzcionkaKomunikatow(dpi_, false);
    pogrubiona_ = CzcionkaKomunikatow(dpi_, true);
    czcionkaMemo_ = CzcionkaMemo(dpi_);
    // The size at this monitor's DPI; the controls follow as they are added.
    ::SetWindowPos(okno_, nullptr, 0, 0, Skaluj(szerokosc, dpi_), Skaluj(wysokosc, dpi_),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND OknoWin32::Dodaj(const wchar_t *klasa, std::string_view tekst, DWORD styl, DWORD stylRozszerzony, int id,
                      Miejsce m, bool memo, bool pogrubiona)
{
    HWND kontrolka =
        ::CreateWindowExW(stylRozszerzony, klasa, Cp1250NaUtf16(tekst).c_str(), WS_CHILD | WS_VISIBLE | styl,
                          Skaluj(m.x, dpi_), Skaluj(m.y, dpi_), Skaluj(m.szerokosc, dpi_), Skaluj(m.wysokosc, dpi_),
                          okno_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Program(), nullptr);
    ::SendMessageW(kontrolka, WM_SETFONT,
                   reinterpret_cast<WPARAM>(memo         ? czcionkaMemo_
                                            : pogrubiona ? pogrubiona_
                                                         : czcionka_),
                   FALSE);
    polozenia_.push_back({kontrolka, m, memo, pogrubiona});
    return kontrolka;
}

HWND OknoWin32::Przycisk(const char *nazwa, int id, std::string_view tytul, Miejsce m, bool domyslny)
{
    HWND h = Dodaj(L"BUTTON", tytul, WS_TABSTOP | (domyslny ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, id, m);
    kontrolki_[nazwa] = Wpis{Rodzaj::Zwykla, h, nullptr, 0, 0, {}};
    return h;
}

HWND OknoWin32::PoleWyboru(const char *nazwa, int id, std::string_view tytul, Miejsce m, bool zaznaczone)
{
    HWND h = Dodaj(L"BUTTON", tytul, WS_TABSTOP | BS_AUTOCHECKBOX, 0, id, m);
    ::SendMessageW(h, BM_SETCHECK, zaznaczone ? BST_CHECKED : BST_UNCHECKED, 0);
    kontrolki_[nazwa] = Wpis{Rodzaj::Zwykla, h, nullptr, 0, 0, {}};
    return h;
}

HWND OknoWin32::Edycja(const char *nazwa, int id, std::string_view tekst, Miejsce m, int limit)
{
    HWND h = Dodaj(L"EDIT", tekst, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, id, m);
    // The limit holds for typing only: a longer text set by the program (from a file)
    // stays whole, as in the forms' edits.
    if (limit > 0)
        ::SendMessageW(h, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    kontrolki_[nazwa] = Wpis{Rodzaj::Zwykla, h, nullptr, 0, 0, {}};
    return h;
}

HWND OknoWin32::Etykieta(const char *nazwa, int id, std::string_view tekst, Miejsce m, bool pogrubiona)
{
    HWND h = Dodaj(L"STATIC", tekst, SS_LEFT | SS_NOPREFIX, 0, id, m, false, pogrubiona);
    kontrolki_[nazwa] = Wpis{Rodzaj::Zwykla, h, nullptr, 0, 0, {}};
    return h;
}

HWND OknoWin32::Ramka(const char *nazwa, int id, std::string_view tytul, Miejsce m)
{
    HWND h = Dodaj(L"BUTTON", tytul, BS_GROUPBOX, 0, id, m);
    kontrolki_[nazwa] = Wpis{Rodzaj::Zwykla, h, nullptr, 0, 0, {}};
    return h;
}

HWND OknoWin32::PoleLiczby(const char *nazwa, int id, Miejsce m, int minimum, int maksimum, int wartosc, int limit)
{
    constexpr int Strzalki = 17; // the UPDOWN's width at 96 DPI
    HWND edycja = Dodaj(L"EDIT", std::to_string(std::clamp(wartosc, minimum, maksimum)), WS_TABSTOP | ES_AUTOHSCROLL,
                        WS_EX_CLIENTEDGE, id, {m.x, m.y, m.szerokosc - Strzalki, m.wysokosc});
    if (limit > 0)
        ::SendMessageW(edycja, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
    // No UDS_SETBUDDYINT: the arrows step the value that the edit holds now and write it
    // back; the edit's text is read by WartoscPola, whatever was typed.
    HWND strzalki = Dodaj(UPDOWN_CLASSW, "", UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, id + 1,
                          {m.x + m.szerokosc - Strzalki, m.y, Strzalki, m.wysokosc});
    ::SendMessageW(strzalki, UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maksimum));
    ::SendMessageW(strzalki, UDM_SETPOS32, 0, std::clamp(wartosc, minimum, maksimum));
    kontrolki_[nazwa] = Wpis{Rodzaj::Liczba, edycja, strzalki, minimum, maksimum, {}};
    return edycja;
}

void OknoWin32::GrupaOpcji(const char *nazwa, int id, std::string_view tytul, const std::vector<std::string> &pozycje,
                           int kolumny, Miejsce m)
{
    Wpis grupa{Rodzaj::Grupa, Dodaj(L"BUTTON", tytul, BS_GROUPBOX, 0, id, m), nullptr, 0, 0, {}};
    const int wiersze = (static_cast<int>(pozycje.size()) + kolumny - 1) / kolumny;
    const int szerokosc = (m.szerokosc - 16) / kolumny;
    const int wysokosc = std::max(1, (m.wysokosc - 22) / std::max(1, wiersze));
    for (std::size_t i = 0; i < pozycje.size(); ++i) {
        const int kolumna = static_cast<int>(i) / wiersze, wiersz = static_cast<int>(i) % wiersze;
        grupa.pozycje.push_back(Dodaj(
            L"BUTTON", pozycje[i], BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), 0,
            id + 1 + static_cast<int>(i),
            {m.x + 8 + kolumna * szerokosc, m.y + 18 + wiersz * wysokosc, szerokosc - 4, std::min(wysokosc, 20)}));
    }
    kontrolki_[nazwa] = grupa;
}

HWND OknoWin32::IkonaProgramu(const char *nazwa, Miejsce m)
{
    HWND h = Dodaj(L"STATIC", "", SS_ICON | SS_REALSIZECONTROL, 0, 0, m);
    polozenia_.back().ikona = true;
    UstawIkone(h, m);
    kontrolki_[nazwa] = Wpis{Rodzaj::Zwykla, h, nullptr, 0, 0, {}};
    return h;
}

void OknoWin32::UstawIkone(HWND kontrolka, Miejsce m) const
{
    HANDLE ikona = ::LoadImageW(Program(), MAKEINTRESOURCEW(1), IMAGE_ICON, Skaluj(m.szerokosc, dpi_),
                                Skaluj(m.wysokosc, dpi_), LR_DEFAULTCOLOR);
    // The control hands back the icon of the former size: it is no longer drawn.
    if (auto stara =
            reinterpret_cast<HICON>(::SendMessageW(kontrolka, STM_SETICON, reinterpret_cast<WPARAM>(ikona), 0)))
        ::DestroyIcon(stara);
    ::SetWindowPos(kontrolka, nullptr, Skaluj(m.x, dpi_), Skaluj(m.y, dpi_), Skaluj(m.szerokosc, dpi_),
                   Skaluj(m.wysokosc, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND OknoWin32::PoleMemo(const char *nazwa, int id, Miejsce m)
{
    HWND h = Dodaj(L"EDIT", "", WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_NOHIDESEL,
                   WS_EX_CLIENTEDGE, id, m, true);
    // The memo keeps whatever the callbacks write, however long.
    ::SendMessageW(h, EM_LIMITTEXT, 0, 0);
    kontrolki_[nazwa] = Wpis{Rodzaj::Memo, h, nullptr, 0, 0, {}};
    return h;
}

const OknoWin32::Wpis *OknoWin32::Znajdz(std::string_view nazwa) const
{
    const auto k = kontrolki_.find(nazwa);
    return k == kontrolki_.end() ? nullptr : &k->second;
}

HWND OknoWin32::Kontrolka(std::string_view nazwa) const
{
    const auto *k = Znajdz(nazwa);
    return k ? k->uchwyt : nullptr;
}

std::string OknoWin32::Tekst(std::string_view kontrolka) const
{
    const auto *k = Znajdz(kontrolka);
    return k ? TekstKontrolki(k->uchwyt) : std::string();
}

void OknoWin32::UstawTekst(std::string_view kontrolka, std::string_view tekst)
{
    if (const auto *k = Znajdz(kontrolka))
        UstawTekstKontrolki(k->uchwyt, tekst);
}

bool OknoWin32::Zaznaczone(std::string_view kontrolka) const
{
    const auto *k = Znajdz(kontrolka);
    return k && ::SendMessageW(k->uchwyt, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void OknoWin32::UstawZaznaczone(std::string_view kontrolka, bool zaznaczone)
{
    if (const auto *k = Znajdz(kontrolka))
        ::SendMessageW(k->uchwyt, BM_SETCHECK, zaznaczone ? BST_CHECKED : BST_UNCHECKED, 0);
}

int OknoWin32::Wartosc(std::string_view kontrolka)
{
    const auto *k = Znajdz(kontrolka);
    if (!k || k->rodzaj != Rodzaj::Liczba)
        return 0;
    return zachowanie::WartoscPola(TekstKontrolki(k->uchwyt), k->minimum, k->maksimum);
}

void OknoWin32::UstawWartosc(std::string_view kontrolka, int wartosc)
{
    const auto *k = Znajdz(kontrolka);
    if (!k || k->rodzaj != Rodzaj::Liczba)
        return;
    const int w = std::clamp(wartosc, k->minimum, k->maksimum);
    UstawTekstKontrolki(k->uchwyt, std::to_string(w));
    ::SendMessageW(k->strzalki, UDM_SETPOS32, 0, w);
}

int OknoWin32::ItemIndex(std::string_view grupa) const
{
    const auto *k = Znajdz(grupa);
    if (!k)
        return -1;
    for (std::size_t i = 0; i < k->pozycje.size(); ++i)
        if (::SendMessageW(k->pozycje[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return static_cast<int>(i);
    return -1;
}

void OknoWin32::UstawItemIndex(std::string_view grupa, int indeks)
{
    const auto *k = Znajdz(grupa);
    if (!k)
        return;
    for (std::size_t i = 0; i < k->pozycje.size(); ++i)
        ::SendMessageW(k->pozycje[i], BM_SETCHECK, static_cast<int>(i) == indeks ? BST_CHECKED : BST_UNCHECKED, 0);
}

void OknoWin32::UstawDostepne(std::string_view kontrolka, bool dostepne)
{
    const auto *k = Znajdz(kontrolka);
    if (!k)
        return;
    ::EnableWindow(k->uchwyt, dostepne);
    if (k->strzalki)
        ::EnableWindow(k->strzalki, dostepne);
    for (HWND pozycja : k->pozycje)
        ::EnableWindow(pozycja, dostepne);
}

void OknoWin32::Pokaz()
{
    // The first time, centred on the main window (the main window on its monitor).
    if (!wysrodkowane_) {
        wysrodkowane_ = true;
        RECT moje{}, obszar{};
        ::GetWindowRect(okno_, &moje);
        if (oknoGlowne_ && oknoGlowne_ != okno_ && ::IsWindowVisible(oknoGlowne_)) {
            ::GetWindowRect(oknoGlowne_, &obszar);
        } else {
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            ::GetMonitorInfoW(::MonitorFromWindow(okno_, MONITOR_DEFAULTTOPRIMARY), &monitor);
            obszar = monitor.rcWork;
        }
        const int szer = moje.right - moje.left, wys = moje.bottom - moje.top;
        ::SetWindowPos(okno_, nullptr, obszar.left + (obszar.right - obszar.left - szer) / 2,
                       obszar.top + (obszar.bottom - obszar.top - wys) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(okno_, SW_SHOW);
    if (::IsIconic(okno_))
        ::ShowWindow(okno_, SW_RESTORE);
    ::SetForegroundWindow(okno_);
    ::UpdateWindow(okno_);
}

void OknoWin32::Ukryj() { ::ShowWindow(okno_, SW_HIDE); }

bool OknoWin32::Widoczne() const { return ::IsWindowVisible(okno_) != FALSE; }

void OknoWin32::Komunikat(std::string_view tekst)
{
    ::MessageBoxW(okno_, Cp1250NaUtf16(tekst).c_str(), Cp1250NaUtf16(tytulAplikacji_).c_str(), MB_OK);
}

bool OknoWin32::Pytanie(std::string_view tytul, std::string_view tekst)
{
    return ::MessageBoxW(okno_, Cp1250NaUtf16(tekst).c_str(), Cp1250NaUtf16(tytul).c_str(),
                         MB_YESNO | MB_ICONWARNING) == IDYES;
}

void OknoWin32::BladPliku(std::string_view tekst)
{
    ::MessageBoxW(okno_, Cp1250NaUtf16(tekst).c_str(), Cp1250NaUtf16(tytulAplikacji_).c_str(), MB_OK | MB_ICONERROR);
}

std::optional<std::filesystem::path> OknoWin32::WybierzPlik(const zachowanie::DialogPliku &dialog)
{
    // The forms' filters: "Plik tekstów stałych", "*.sta", "Wszystkie pliki", "*.*", each
    // ended by NUL.
    const std::wstring wzor = L"*." + Cp1250NaUtf16(dialog.rozszerzenie);
    std::wstring filtr = Cp1250NaUtf16(dialog.opis);
    filtr.push_back(L'\0');
    filtr += wzor;
    filtr.push_back(L'\0');
    filtr += L"Wszystkie pliki";
    filtr.push_back(L'\0');
    filtr += L"*.*";
    filtr.push_back(L'\0');
    const std::wstring rozszerzenie = Cp1250NaUtf16(dialog.rozszerzenie);
    std::vector<wchar_t> katalog(MAX_PATH * 4);
    ::GetCurrentDirectoryW(static_cast<DWORD>(katalog.size()), katalog.data());
    std::vector<wchar_t> plik(MAX_PATH * 4, L'\0');

    OPENFILENAMEW opis{};
    opis.lStructSize = sizeof opis;
    opis.hwndOwner = okno_;
    opis.lpstrFilter = filtr.c_str();
    opis.lpstrFile = plik.data();
    opis.nMaxFile = static_cast<DWORD>(plik.size());
    opis.lpstrInitialDir = katalog.data();
    opis.lpstrDefExt = rozszerzenie.c_str();
    // The process's current directory stays where it was: every dialog opens there.
    // As the Linux edition's dialogs: saving over a file asks first, opening takes only
    // a file that is there.
    const bool zapis = dialog.rodzaj == zachowanie::DialogPliku::Rodzaj::Zapis;
    opis.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                 (zapis ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const bool wybrano = zapis ? ::GetSaveFileNameW(&opis) != FALSE : ::GetOpenFileNameW(&opis) != FALSE;
    if (!wybrano)
        return std::nullopt;
    return std::filesystem::path(plik.data());
}

void OknoWin32::CzekajRundy(int rundy)
{
    for (int i = 0; i < rundy; ++i) {
        MSG wiadomosc;
        while (::PeekMessageW(&wiadomosc, nullptr, 0, 0, PM_REMOVE)) {
            if (wiadomosc.message == WM_QUIT) {
                // The program ends: the main loop must see it too.
                ::PostQuitMessage(static_cast<int>(wiadomosc.wParam));
                return;
            }
            ::TranslateMessage(&wiadomosc);
            ::DispatchMessageW(&wiadomosc);
        }
        ::Sleep(1);
    }
}

bool OknoWin32::Wiadomosc(UINT, WPARAM, LPARAM, LRESULT &) { return false; }

void OknoWin32::PopraWPoleLiczby(HWND edycja)
{
    for (auto &[nazwa, k] : kontrolki_)
        if (k.rodzaj == Rodzaj::Liczba && k.uchwyt == edycja) {
            UstawWartosc(nazwa, Wartosc(nazwa));
            return;
        }
}

void OknoWin32::Rozmiesc()
{
    for (HFONT c : {czcionka_, pogrubiona_, czcionkaMemo_})
        if (c)
            ::DeleteObject(c);
    czcionka_ = CzcionkaKomunikatow(dpi_, false);
    pogrubiona_ = CzcionkaKomunikatow(dpi_, true);
    czcionkaMemo_ = CzcionkaMemo(dpi_);
    for (const Polozenie &p : polozenia_) {
        ::SetWindowPos(p.uchwyt, nullptr, Skaluj(p.miejsce.x, dpi_), Skaluj(p.miejsce.y, dpi_),
                       Skaluj(p.miejsce.szerokosc, dpi_), Skaluj(p.miejsce.wysokosc, dpi_),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(p.uchwyt, WM_SETFONT,
                       reinterpret_cast<WPARAM>(p.memo         ? czcionkaMemo_
                                                : p.pogrubiona ? pogrubiona_
                                                               : czcionka_),
                       TRUE);
    }
}

LRESULT CALLBACK OknoWin32::Procedura(HWND okno, UINT wiadomosc, WPARAM w, LPARAM l)
{
    if (wiadomosc == WM_NCCREATE) {
        auto *utworzenie = reinterpret_cast<CREATESTRUCTW *>(l);
        ::SetPropW(okno, WlasciwoscObiektu, utworzenie->lpCreateParams);
    }
    auto *obiekt = static_cast<OknoWin32 *>(::GetPropW(okno, WlasciwoscObiektu));
    if (!obiekt)
        return ::DefWindowProcW(okno, wiadomosc, w, l);
    if (!obiekt->okno_)
        obiekt->okno_ = okno;
    if (wiadomosc == WM_NCDESTROY) {
        // Gone (with its owner, or at the end): the object must not touch it again.
        ::RemovePropW(okno, WlasciwoscObiektu);
        obiekt->okno_ = nullptr;
        return ::DefWindowProcW(okno, wiadomosc, w, l);
    }
    // No exception may unwind through Windows' dispatch: what a handler failed at is
    // shown as the application's error message, and the program goes on.
    try {
        return obiekt->Obsluz(okno, wiadomosc, w, l);
    } catch (const std::exception &blad) {
        ::MessageBoxW(okno, Cp1250NaUtf16(blad.what()).c_str(), Cp1250NaUtf16(tytulAplikacji_).c_str(),
                      MB_OK | MB_ICONERROR);
    } catch (...) {
        ::MessageBoxW(okno, L"?", Cp1250NaUtf16(tytulAplikacji_).c_str(), MB_OK | MB_ICONERROR);
    }
    return 0;
}

LRESULT OknoWin32::Obsluz(HWND okno, UINT wiadomosc, WPARAM w, LPARAM l)
{
    LRESULT wynik = 0;
    if (Wiadomosc(wiadomosc, w, l, wynik))
        return wynik;
    switch (wiadomosc) {
    case WM_COMMAND:
        if (l != 0 && HIWORD(w) == EN_KILLFOCUS) {
            // A spin edit left with a number beyond its range shows the nearer bound.
            PopraWPoleLiczby(reinterpret_cast<HWND>(l));
            return 0;
        }
        if (l == 0 || HIWORD(w) == BN_CLICKED)
            Polecenie(LOWORD(w), l == 0 ? 0 : HIWORD(w));
        return 0;
    case WM_NOTIFY: {
        // The arrows of a spin edit: step from what the edit holds now.
        const auto *n = reinterpret_cast<const NMUPDOWN *>(l);
        if (n->hdr.code == UDN_DELTAPOS) {
            for (auto &[nazwa, k] : kontrolki_)
                if (k.strzalki == n->hdr.hwndFrom) {
                    UstawWartosc(nazwa, Wartosc(nazwa) + n->iDelta);
                    return 1; // the value is set: the control keeps its own position
                }
        }
        return 0;
    }
    case WM_DPICHANGED: {
        dpi_ = HIWORD(w);
        const auto *proponowane = reinterpret_cast<const RECT *>(l);
        ::SetWindowPos(okno, nullptr, proponowane->left, proponowane->top, proponowane->right - proponowane->left,
                       proponowane->bottom - proponowane->top, SWP_NOZORDER | SWP_NOACTIVATE);
        Rozmiesc();
        return 0;
    }
    case WM_CLOSE:
        Zamykanie();
        return 0;
    default:
        return ::DefWindowProcW(okno, wiadomosc, w, l);
    }
}

void MemoWin32::Wyczysc() { ::SetWindowTextW(edycja_, L""); }

void MemoWin32::DodajLinie(std::string_view linia)
{
    // At the end, with its line break, as a memo's Lines.Add.
    const int koniec = ::GetWindowTextLengthW(edycja_);
    ::SendMessageW(edycja_, EM_SETSEL, static_cast<WPARAM>(koniec), static_cast<LPARAM>(koniec));
    const std::wstring tekst = Cp1250NaUtf16(linia) + L"\r\n";
    ::SendMessageW(edycja_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(tekst.c_str()));
}

std::vector<std::string> MemoWin32::Linie() const
{
    const std::string tekst = TekstKontrolki(edycja_);
    std::vector<std::string> linie;
    std::size_t poczatek = 0;
    while (poczatek < tekst.size()) {
        const std::size_t koniec = tekst.find("\r\n", poczatek);
        if (koniec == std::string::npos) {
            linie.push_back(tekst.substr(poczatek));
            break;
        }
        linie.push_back(tekst.substr(poczatek, koniec - poczatek));
        poczatek = koniec + 2;
    }
    return linie;
}
