// Saving and loading a texts file from a window: the dialog, then the profile.  A
// cancelled dialog or (on loading) a file that is not there does nothing; a failure is
// shown in the window's error box and changes neither the file nor the window.  Saving
// reads the file first and writes only the window's keys: everything else in it stays.
#pragma once

#include "profile.h"
#include "widok.h"

#include <filesystem>
#include <functional>
#include <string>

namespace zachowanie {

// The error box's texts (code page 1250): "Nie można zapisać pliku %1:\n%2" and
// "Nie można odczytać pliku %1:\n%2" (English: "Cannot write the file ...").
std::string OpisBleduZapisu(const std::filesystem::path &plik, const std::string &opis);
std::string OpisBleduOdczytu(const std::filesystem::path &plik, const std::string &opis);

void ZapiszPlikTekstow(Widok &okno, const DialogPliku &dialog, const std::function<void(Profil &)> &zapisz);
void WczytajPlikTekstow(Widok &okno, const DialogPliku &dialog, const std::function<void(const Profil &)> &wczytaj);

// The pauses after each text request.  The library refuses a request to a terminal
// whose previous one is not yet acknowledged (busy), so the acknowledgement must be
// handled before the next text goes: 49 rounds after writing in the Polish edition, 50
// after writing in the English edition and after deleting.
void PauzaPoZapisieTekstu(Widok &okno);
void PauzaPoKasowaniuTekstu(Widok &okno);

} // namespace zachowanie
