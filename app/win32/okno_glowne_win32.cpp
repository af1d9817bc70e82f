#include "okno_glowne_win32.h"

#include "identyfikatory.h"
#include "tekst_kontrolek.h"
#include "test_klawiatury.h"
#include "teksty_okien.h"

#include <cstring>

using zachowanie::Cp;
using zachowanie::Wg;

namespace {

constexpr wchar_t KlasaOkna[] = L"TOknoGlowne";
// A main window of fixed size (the form's layout), without maximising.  No
// WS_CLIPCHILDREN: the group box paints no background of its own.
constexpr DWORD StylOkna = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

} // namespace

TOknoGlowneWin32::TOknoGlowneWin32()
{
    const bool angielska = biblioteka::Angielska;
    Utworz(KlasaOkna, Wg("VELQUARD NET", "TEST VELQUARD NET"), angielska ? 717 : 705, angielska ? 269 : 519, StylOkna,
           nullptr);
    UstawOknoGlowne(Uchwyt());
    ZbudujMenu();
    if (angielska) {
        Ramka("GroupBox1", ID_GroupBox1, "", {8, 2, 685, 204});
        memo_ = std::make_unique<MemoWin32>(PoleMemo("EkranMemo", ID_EkranMemo, {16, 18, 404, 148}));
        Etykieta("Label1", ID_Label1, "Active  terminal's IP", {16, 176, 124, 16});
        Edycja("LiniaAdresuSprawdzarki", ID_LiniaAdresuSprawdzarki, "", {144, 173, 276, 22});
        ZbudujLegende();
    } else {
        Ramka("GroupBox1", ID_GroupBox1, "", {8, 2, 673, 456});
        memo_ = std::make_unique<MemoWin32>(PoleMemo("EkranMemo", ID_EkranMemo, {16, 18, 657, 206}));
        Etykieta("Label1", ID_Label1, Cp("IP aktywnego terminala"), {16, 236, 140, 16});
        Edycja("LiniaAdresuSprawdzarki", ID_LiniaAdresuSprawdzarki, "", {160, 233, 200, 22});
    }
    // The panel's controls exist in both editions (the same control names); the English
    // edition does not show them.
    ZbudujPanel();
    wiadomoscNowegoPaska_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    zachowanie_ = std::make_unique<zachowanie::TOknoGlowne>(*this);
    zachowanie_->FormCreate();
}

TOknoGlowneWin32::~TOknoGlowneWin32()
{
    if (zachowanie_ && Uchwyt())
        zachowanie_->KoniecProgramu();
    zachowanie_.reset();
    if (menuTray_)
        ::DestroyMenu(menuTray_);
}

void TOknoGlowneWin32::ZbudujPanel()
{
    const std::vector<HWND> panel = {
        Przycisk("KlawiszStatus", ID_KlawiszStatus, "Odczytaj status", {16, 268, 150, 25}),
        Przycisk("Button1", ID_Button1, "Odczytaj wyswietlacz", {174, 268, 150, 25}),
        Przycisk("Button2", ID_Button2, "Odczytaj ostatni barkod", {332, 268, 165, 25}),
        Przycisk("Button3", ID_Button3, "Odczytaj ostatni klawisz", {505, 268, 168, 25}),
        Etykieta("Label2", 0, Cp("Tekst na wyświetlacz"), {16, 304, 200, 16}),
        Edycja("TWysw", ID_TWysw, "", {16, 322, 330, 22}, 40),
        Etykieta("Label3", 0, Cp("Dźwięk"), {356, 304, 60, 16}),
        PoleLiczby("seDzwiek", ID_seDzwiek, {356, 322, 60, 22}, 0, 127, 0, 3),
        Przycisk("bDzwiek", ID_bDzwiek, Cp("Dźwięk"), {426, 321, 100, 25}),
        Przycisk("Button4", ID_Button4, "Wpisz na wyswietlacz", {16, 372, 160, 25}),
        Etykieta("Label4", 0, Cp("Początek tekstu"), {186, 355, 100, 16}),
        PoleLiczby("seStart", ID_seStart, {186, 373, 60, 22}, 0, 40, 1, 1),
        Etykieta("Label5", 0, Cp("Pozycja kursora"), {296, 355, 100, 16}),
        PoleLiczby("seKursor", ID_seKursor, {296, 373, 60, 22}, 0, 40, 0, 2),
        Przycisk("TWyswZapis", ID_TWyswZapis, "Wpisz na wyswietlacz bez kasowania", {406, 372, 267, 25}),
        Etykieta("Label6", 0, "Bank", {16, 406, 60, 16}),
        PoleLiczby("seBank", ID_seBank, {16, 424, 60, 22}, 0, 99, 0, 2),
        Przycisk("bOdczytajPamiec", ID_bOdczytajPamiec, Cp("Odczyt z pamięci"), {86, 423, 125, 25}),
        Przycisk("bPamiec", ID_bPamiec, Cp("Zapis do pamięci"), {219, 423, 125, 25}),
        Edycja("mZapisDoPamieci", ID_mZapisDoPamieci,
               Cp("Tu należy wpisac 128 znaków które zostaną zapisane do pamięci"), {352, 424, 321, 22}, 128),
    };
    if (!biblioteka::Angielska)
        return;
    for (HWND kontrolka : panel)
        ::ShowWindow(kontrolka, SW_HIDE);
    // A spin edit's arrows follow their edit.
    for (const char *pole : {"seDzwiek", "seStart", "seKursor", "seBank"})
        ::ShowWindow(::GetDlgItem(Uchwyt(), ::GetDlgCtrlID(Kontrolka(pole)) + 1), SW_HIDE);
}

void TOknoGlowneWin32::ZbudujLegende()
{
    int nr = 0;
    for (const char *wiersz : LegendaKlawiszy) {
        const bool naglowek = nr == 0 || nr == 3;
        const std::string nazwa = "Legenda" + std::to_string(nr + 1);
        Etykieta(nazwa.c_str(), ID_Legenda + nr + 1, wiersz, {436, 18 + nr * 23, 245, 18}, naglowek);
        ++nr;
    }
}

void TOknoGlowneWin32::ZbudujMenu()
{
    menu_ = ::CreateMenu();
    // The English edition hides and disables "Ustawienia terminala": a Win32 menu bar has
    // no hidden items, so it is not put in there.
    if (!biblioteka::Angielska) {
        HMENU ustawienia = ::CreatePopupMenu();
        ::AppendMenuW(ustawienia, MF_STRING, ID_Tekstyreklamowe1, Cp1250NaUtf16(Cp("Teksty reklamowe")).c_str());
        ::AppendMenuW(ustawienia, MF_STRING, ID_Tekstystae1, Cp1250NaUtf16(Cp("Teksty stałe")).c_str());
        ::AppendMenuW(ustawienia, MF_STRING, ID_Inneustawienia1, Cp1250NaUtf16(Cp("Inne ustawienia")).c_str());
        ::AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(ustawienia), L"Ustawienia terminala");
    }
    ::AppendMenuW(menu_, MF_STRING, ID_Oprogramie1, Cp1250NaUtf16(Wg("O programie", "&About")).c_str());
    ::SetMenu(Uchwyt(), menu_);

    menuTray_ = ::CreatePopupMenu();
    ::AppendMenuW(menuTray_, MF_STRING, ID_mOtworz, Cp1250NaUtf16(Wg("&Otwórz", "&Open")).c_str());
    ::AppendMenuW(menuTray_, MF_SEPARATOR, 0, nullptr); // Przerwa
    ::AppendMenuW(menuTray_, MF_STRING, ID_Ukryj1, Cp1250NaUtf16(Wg("&Ukryj", "&Hide")).c_str());
    ::AppendMenuW(menuTray_, MF_SEPARATOR, 0, nullptr); // d
    ::AppendMenuW(menuTray_, MF_STRING, ID_mZakoncz, Cp1250NaUtf16(Wg("&Zakończ", "&Close")).c_str());
}

void TOknoGlowneWin32::UstawOkna(OknoWin32 *oknoTextowReklamowych, OknoWin32 *ustawienia, OknoWin32 *oknoTextowStalych,
                                 OknoWin32 *aboutBox)
{
    oknoTextowReklamowych_ = oknoTextowReklamowych;
    ustawienia_ = ustawienia;
    oknoTextowStalych_ = oknoTextowStalych;
    aboutBox_ = aboutBox;
}

// The library receives through a message-only window of this thread: the message loop
// dispatches its datagrams and ticks, so there is nothing to watch here.
void TOknoGlowneWin32::ObserwujZdarzenia(int) {}

void TOknoGlowneWin32::PokazIkone(std::string_view podpowiedz)
{
    static_assert(sizeof(void *) != 4 || NOTIFYICONDATAA_V1_SIZE == 88, "the icon's record is 88 bytes");
    IkonaWZasobniku = NOTIFYICONDATAA{};
    IkonaWZasobniku.cbSize = NOTIFYICONDATAA_V1_SIZE;
    IkonaWZasobniku.hWnd = Uchwyt();
    IkonaWZasobniku.uID = 0;
    IkonaWZasobniku.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP; // 7
    IkonaWZasobniku.uCallbackMessage = ID_WiadomoscIkony;      // WM_USER + 123
    IkonaWZasobniku.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    // The tip field holds the system's ANSI code page: "ł" shows as itself on a Polish
    // Windows and as its nearest letter elsewhere, never as a stray byte.
    const std::wstring tip = Cp1250NaUtf16(podpowiedz);
    ::WideCharToMultiByte(CP_ACP, 0, tip.c_str(), static_cast<int>(tip.size()), IkonaWZasobniku.szTip,
                          static_cast<int>(sizeof IkonaWZasobniku.szTip) - 1, nullptr, nullptr);
    ikonaDodana_ = ::Shell_NotifyIconA(NIM_ADD, &IkonaWZasobniku) != FALSE;
}

void TOknoGlowneWin32::UsunIkone()
{
    if (IkonaWZasobniku.cbSize == 0)
        return;
    ::Shell_NotifyIconA(NIM_DELETE, &IkonaWZasobniku);
    IkonaWZasobniku.cbSize = 0; // gone: a restarted Explorer does not get it back
    ikonaDodana_ = false;
}

void TOknoGlowneWin32::PokazMenuZasobnika()
{
    // The menu closes when the operator clicks elsewhere only while the window is in
    // front (the documented way for a notification-area menu).
    ::SetForegroundWindow(Uchwyt());
    ::TrackPopupMenu(menuTray_, TPM_RIGHTBUTTON, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), 0,
                     Uchwyt(), nullptr);
    ::PostMessageW(Uchwyt(), WM_NULL, 0, 0);
}

void TOknoGlowneWin32::PokazOkno(zachowanie::Okno okno)
{
    OknoWin32 *cel = nullptr;
    switch (okno) {
    case zachowanie::Okno::TekstyReklamowe:
        cel = oknoTextowReklamowych_;
        break;
    case zachowanie::Okno::TekstyStale:
        cel = oknoTextowStalych_;
        break;
    case zachowanie::Okno::Ustawienia:
        cel = ustawienia_;
        break;
    case zachowanie::Okno::AboutBox:
        cel = aboutBox_;
        break;
    }
    if (cel)
        cel->Pokaz();
}

void TOknoGlowneWin32::Zakoncz() { ::DestroyWindow(Uchwyt()); }

void TOknoGlowneWin32::Zamykanie() { Zakoncz(); }

void TOknoGlowneWin32::Polecenie(int id, int)
{
    zachowanie::TOknoGlowne &z = *zachowanie_;
    switch (id) {
    case ID_Tekstyreklamowe1:
        z.Tekstyreklamowe1Click();
        break;
    case ID_Tekstystae1:
        z.Tekstystae1Click();
        break;
    case ID_Inneustawienia1:
        z.Inneustawienia1Click();
        break;
    case ID_Oprogramie1:
        z.Oprogramie1Click();
        break;
    case ID_mOtworz:
        z.mOtworzClick();
        break;
    case ID_Ukryj1:
        z.Ukryj1Click();
        break;
    case ID_mZakoncz:
        z.mZakonczClick();
        break;
    case ID_KlawiszStatus:
        z.DajStatus();
        break;
    case ID_Button1:
        z.Button1Click();
        break;
    case ID_Button2:
        z.Button2Click();
        break;
    case ID_Button3:
        z.Button3Click();
        break;
    case ID_bDzwiek:
        z.bDzwiekClick();
        break;
    case ID_Button4:
        z.Button4Click();
        break;
    case ID_TWyswZapis:
        z.TWyswZapisClick();
        break;
    case ID_bOdczytajPamiec:
        z.bOdczytajPamiecClick();
        break;
    case ID_bPamiec:
        z.bPamiecClick();
        break;
    default:
        break;
    }
}

bool TOknoGlowneWin32::Wiadomosc(UINT wiadomosc, WPARAM w, LPARAM l, LRESULT &wynik)
{
    if (!zachowanie_)
        return false;
    switch (wiadomosc) {
    case WM_ACTIVATE:
        // OnActivate; the default handling (the focus into the window) follows.
        if (LOWORD(w) != WA_INACTIVE)
            zachowanie_->FormActivate();
        return false;
    case WM_DESTROY:
        // OnDestroy, while the controls still exist: the service stopped, the icon out.
        zachowanie_->KoniecProgramu();
        ::PostQuitMessage(0);
        wynik = 0;
        return true;
    case ID_WiadomoscIkony:
        zachowanie_->TrayMessage(l == WM_LBUTTONDOWN   ? zachowanie::PowodIkony::LewyPrzycisk
                                 : l == WM_RBUTTONDOWN ? zachowanie::PowodIkony::PrawyPrzycisk
                                                       : zachowanie::PowodIkony::Inny);
        wynik = 0;
        return true;
    default:
        if (wiadomosc == wiadomoscNowegoPaska_ && wiadomoscNowegoPaska_ != 0 && IkonaWZasobniku.cbSize != 0) {
            ikonaDodana_ = ::Shell_NotifyIconA(NIM_ADD, &IkonaWZasobniku) != FALSE;
            wynik = 0;
            return true;
        }
        return false;
    }
}
