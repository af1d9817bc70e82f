#include "tekst_kontrolek.h"

#include <vector>

namespace {

constexpr UINT Cp1250 = 1250;

} // namespace

std::wstring Cp1250NaUtf16(std::string_view cp1250)
{
    if (cp1250.empty())
        return {};
    const int dlugosc = ::MultiByteToWideChar(Cp1250, 0, cp1250.data(), static_cast<int>(cp1250.size()), nullptr, 0);
    std::wstring utf16(static_cast<std::size_t>(dlugosc), L'\0');
    ::MultiByteToWideChar(Cp1250, 0, cp1250.data(), static_cast<int>(cp1250.size()), utf16.data(), dlugosc);
    return utf16;
}

std::string Utf16NaCp1250(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    // No best fit: "ł" must not become "l" silently on its way to a terminal.
    const DWORD flagi = WC_NO_BEST_FIT_CHARS;
    const int dlugosc =
        ::WideCharToMultiByte(Cp1250, flagi, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, "?", nullptr);
    std::string cp1250(static_cast<std::size_t>(dlugosc), '\0');
    ::WideCharToMultiByte(Cp1250, flagi, utf16.data(), static_cast<int>(utf16.size()), cp1250.data(), dlugosc, "?",
                          nullptr);
    return cp1250;
}

std::string TekstKontrolki(HWND kontrolka)
{
    const int dlugosc = ::GetWindowTextLengthW(kontrolka);
    if (dlugosc <= 0)
        return {};
    std::vector<wchar_t> bufor(static_cast<std::size_t>(dlugosc) + 1);
    const int przeczytano = ::GetWindowTextW(kontrolka, bufor.data(), dlugosc + 1);
    return Utf16NaCp1250(std::wstring_view(bufor.data(), static_cast<std::size_t>(przeczytano > 0 ? przeczytano : 0)));
}

void UstawTekstKontrolki(HWND kontrolka, std::string_view cp1250)
{
    ::SetWindowTextW(kontrolka, Cp1250NaUtf16(cp1250).c_str());
}
