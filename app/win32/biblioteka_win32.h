// VELQUARD.DLL bound by name when the program starts (LoadLibrary, GetProcAddress): the
// Polish edition binds the 17 Polish names, the English edition the 13 English names.
// A missing DLL or name stops the program before any window opens, as the loader would
// for an imported one.  The pointers keep the Polish names in both editions; those the
// English edition does not bind stay empty.
#pragma once

#include <windows.h>

#include "velquard.h"

#include <string>

typedef uint8_t(VELQUARD_CALL *TStartObslugi)(int32_t *, char *, TOnBarcode, TOnStatus, TOnMemory, TOnDisplay, TOnKey,
                                              TOnError);
typedef void(VELQUARD_CALL *TBezArgumentow)(void);
typedef void(VELQUARD_CALL *TAdres)(const char *);
typedef void(VELQUARD_CALL *TAdresBajt)(const char *, uint8_t);
typedef void(VELQUARD_CALL *TAdresBajtTekst)(const char *, uint8_t, const char *);
typedef void(VELQUARD_CALL *TTekstReklamowy)(const char *, uint8_t, const char *, uint8_t, uint8_t);
typedef void(VELQUARD_CALL *TTekstNaWyswietlacz)(const char *, const char *, uint8_t);
typedef void(VELQUARD_CALL *TTekstBezKasowania)(const char *, const char *, uint8_t, uint8_t, uint8_t);

struct FunkcjeBiblioteki {
    TStartObslugi UruchomionoObslugeTerminali = nullptr;
    TBezArgumentow ZatrzymanieObslugiTerminali = nullptr;
    TAdres OdczytajStatus = nullptr;
    TAdresBajtTekst WpiszTekstStaly = nullptr;
    TTekstReklamowy WpiszTekstReklamowy = nullptr;
    TTekstNaWyswietlacz WpiszTekstNaWyswietlacz = nullptr;
    TTekstBezKasowania WpiszTekstNaWyswietlaczBezKasowania = nullptr;
    TAdresBajt OdczytajTekstZPamieci = nullptr;        // Polish edition only
    TAdresBajtTekst WpiszTekstDoPamieci = nullptr;     // Polish edition only
    TAdresBajt ObslugaCzytnikaKodow = nullptr;
    TAdresBajt ZasilanieCzytnikaKodow = nullptr;
    TAdres WlaczTekstyReklamowe = nullptr;
    TAdresBajt PodswietlenieWyswietlenia = nullptr;
    TAdresBajt Dzwiek = nullptr;                       // Polish edition only
    TAdres OdczytajWyswietlacz = nullptr;              // Polish edition only
    TAdres OdczytajOstatniKlawisz = nullptr;
    TAdres OdczytajOstatniBarkod = nullptr;
};

// The functions of the loaded library (valid after ZwiazBiblioteke returned true).
extern FunkcjeBiblioteki Biblioteka;

// Loads VELQUARD.DLL (the program's folder first) and binds this edition's names.  On
// failure `brak` names what is missing: the DLL or the first missing function.
bool ZwiazBiblioteke(bool angielska, std::string &brak);
