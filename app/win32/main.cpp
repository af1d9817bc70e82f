// velqtest.exe / velqtest-en.exe: the test application of the terminal library for
// Windows, Polish or English edition (VELQTEST_ANGIELSKA), in plain Win32 windows over
// the windows' behaviour (app/zachowanie).
#include "about_win32.h"
#include "biblioteka.h"
#include "okno_glowne_win32.h"
#include "tekst_kontrolek.h"
#include "teksty_reklamowe_win32.h"
#include "teksty_stale_win32.h"
#include "ustawienia_win32.h"

#include <commctrl.h>

#include <filesystem>
#include <vector>

namespace {

// The program's name as Windows shows it (the file's name without ".exe"): the title
// of its message boxes, as an application's title is by default.
std::string NazwaProgramu()
{
    std::vector<wchar_t> sciezka(MAX_PATH * 4);
    const DWORD dlugosc = ::GetModuleFileNameW(nullptr, sciezka.data(), static_cast<DWORD>(sciezka.size()));
    return Utf16NaCp1250(std::filesystem::path(std::wstring(sciezka.data(), dlugosc)).stem().wstring());
}

// VELQUARD.DLL from the program's folder, bound by this edition's names (17 Polish, 13
// English; the message loop pumps the library, so no event-loop functions).  What the
// loader would say of an imported DLL, said before any window opens.
bool ZaladujBiblioteke()
{
    const HMODULE dll = ::LoadLibraryW(L"VELQUARD.DLL");
    std::string brak = "VELQUARD.DLL";
    if (dll &&
        biblioteka::Wypelnij(
            biblioteka::Funkcje,
            [dll](const char *nazwa) { return reinterpret_cast<void (*)()>(::GetProcAddress(dll, nazwa)); }, &brak))
        return true;
    const std::wstring tekst = dll ? L"The procedure entry point " + Cp1250NaUtf16(brak) +
                                         L" could not be located in the dynamic link library VELQUARD.DLL."
                                   : L"The code execution cannot proceed because VELQUARD.DLL was not found. "
                                     L"Put VELQUARD.DLL beside the program.";
    ::MessageBoxW(nullptr, tekst.c_str(), Cp1250NaUtf16(NazwaProgramu()).c_str(), MB_OK | MB_ICONERROR);
    if (dll)
        ::FreeLibrary(dll);
    return false;
}

// The message loop; Tab and the arrows move between a window's controls.
int PetlaWiadomosci(const std::vector<HWND> &okna)
{
    MSG wiadomosc;
    while (::GetMessageW(&wiadomosc, nullptr, 0, 0) > 0) {
        const HWND okno = ::GetAncestor(wiadomosc.hwnd, GA_ROOT);
        bool obsluzona = false;
        for (HWND o : okna)
            if (o && o == okno && ::IsDialogMessageW(o, &wiadomosc)) {
                obsluzona = true;
                break;
            }
        if (obsluzona)
            continue;
        ::TranslateMessage(&wiadomosc);
        ::DispatchMessageW(&wiadomosc);
    }
    return static_cast<int>(wiadomosc.wParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const INITCOMMONCONTROLSEX kontrolki{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    ::InitCommonControlsEx(&kontrolki);
    if (!ZaladujBiblioteke())
        return 1;
    OknoWin32::UstawTytulAplikacji(NazwaProgramu());

    // The five windows, in their fixed order; they live until the end.  The others are
    // owned by the main window: they stay above it and leave with it.
    TOknoGlowneWin32 oknoGlowne;
    TOknoTextowReklamowychWin32 oknoTextowReklamowych(oknoGlowne.Uchwyt(), oknoGlowne.EkranMemo());
    TUstawieniaWin32 ustawienia(oknoGlowne.Uchwyt());
    TOknoTextowStalychWin32 oknoTextowStalych(oknoGlowne.Uchwyt(), oknoGlowne.EkranMemo());
    TAboutBoxWin32 aboutBox(oknoGlowne.Uchwyt());
    oknoGlowne.UstawOkna(&oknoTextowReklamowych, &ustawienia, &oknoTextowStalych, &aboutBox);

    // The English edition shows its window at once (its first activation starts the
    // service); the Polish edition waits in the notification area, unless there is none.
    if (zachowanie::TOknoGlowne::PokazNaStarcie(oknoGlowne.IkonaDodana()))
        oknoGlowne.Pokaz();
    return PetlaWiadomosci({oknoGlowne.Uchwyt(), oknoTextowReklamowych.Uchwyt(), ustawienia.Uchwyt(),
                            oknoTextowStalych.Uchwyt(), aboutBox.Uchwyt()});
}
