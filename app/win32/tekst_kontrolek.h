// The windows' texts are code page 1250 (the behaviour, the files, the library); the
// controls are UTF-16, so Polish letters show right whatever the system's ANSI code
// page is.  Every text crosses here, at the control, and nowhere else.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

std::wstring Cp1250NaUtf16(std::string_view cp1250);
// A character that code page 1250 lacks becomes '?'.
std::string Utf16NaCp1250(std::wstring_view utf16);

// The text of a control (or a window's caption) in code page 1250, and setting it.
std::string TekstKontrolki(HWND kontrolka);
void UstawTekstKontrolki(HWND kontrolka, std::string_view cp1250);
