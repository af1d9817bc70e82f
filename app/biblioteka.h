// The library as each edition binds it: the Polish edition calls only the Polish
// names, the English edition only the English names (compile definition
// VELQTEST_ANGIELSKA).  Commands that the English edition does not bind are not
// declared there at all, so a window that used one would not build.
#pragma once

#include "velquard.h"

#ifdef VELQTEST_ANGIELSKA
#define VQ_NAZWA(polska, angielska) angielska
#else
#define VQ_NAZWA(polska, angielska) polska
#endif

namespace biblioteka {

#ifdef VELQTEST_ANGIELSKA
inline constexpr bool Angielska = true;
#else
inline constexpr bool Angielska = false;
#endif

inline bool Start(int32_t *kod, char *tekst, TOnBarcode onBarcode, TOnStatus onStatus, TOnMemory onMemory,
                  TOnDisplay onDisplay, TOnKey onKey, TOnError onError)
{
    return ::VQ_NAZWA(UruchomionoObslugeTerminali, TerminalServiceStarted)(kod, tekst, onBarcode, onStatus, onMemory,
                                                                           onDisplay, onKey, onError) != 0;
}
inline void Stop() { ::VQ_NAZWA(ZatrzymanieObslugiTerminali, TerminalServiceStop)(); }
inline int32_t ObsluzZdarzenia(int32_t ms) { return ::VQ_NAZWA(ObsluzZdarzenia, ProcessEvents)(ms); }
inline int32_t DeskryptorZdarzen() { return ::VQ_NAZWA(DeskryptorZdarzen, EventDescriptor)(); }

inline void OdczytajStatus(const char *a) { ::VQ_NAZWA(OdczytajStatus, ReadStatus)(a); }
inline void WpiszTekstStaly(const char *a, uint8_t nr, const char *t)
{
    ::VQ_NAZWA(WpiszTekstStaly, SetFixedText)(a, nr, t);
}
inline void WpiszTekstReklamowy(const char *a, uint8_t nr, const char *t, uint8_t czas, uint8_t atrybut)
{
    ::VQ_NAZWA(WpiszTekstReklamowy, SetAdvertisementText)(a, nr, t, czas, atrybut);
}
inline void WpiszTekstNaWyswietlacz(const char *a, const char *t, uint8_t dzwiek)
{
    ::VQ_NAZWA(WpiszTekstNaWyswietlacz, DisplayText)(a, t, dzwiek);
}
inline void WpiszTekstNaWyswietlaczBezKasowania(const char *a, const char *t, uint8_t start, uint8_t kursor,
                                                uint8_t dzwiek)
{
    ::VQ_NAZWA(WpiszTekstNaWyswietlaczBezKasowania, DisplayTextWithoutClearing)(a, t, start, kursor, dzwiek);
}
inline void ObslugaCzytnikaKodow(const char *a, uint8_t u) { ::VQ_NAZWA(ObslugaCzytnikaKodow, HandleScanner)(a, u); }
inline void ZasilanieCzytnikaKodow(const char *a, uint8_t u)
{
    ::VQ_NAZWA(ZasilanieCzytnikaKodow, ScannerPowerSupply)(a, u);
}
inline void WlaczTekstyReklamowe(const char *a) { ::VQ_NAZWA(WlaczTekstyReklamowe, AdvertisementsOn)(a); }
inline void PodswietlenieWyswietlenia(const char *a, uint8_t u)
{
    ::VQ_NAZWA(PodswietlenieWyswietlenia, BackLight)(a, u);
}
inline void OdczytajOstatniKlawisz(const char *a) { ::VQ_NAZWA(OdczytajOstatniKlawisz, ReadLastChar)(a); }
inline void OdczytajOstatniBarkod(const char *a) { ::VQ_NAZWA(OdczytajOstatniBarkod, ReadLastBarcode)(a); }

#ifndef VELQTEST_ANGIELSKA
// Bound by the Polish edition only (its command panel).
inline void Dzwiek(const char *a, uint8_t d) { ::Dzwiek(a, d); }
inline void OdczytajWyswietlacz(const char *a) { ::OdczytajWyswietlacz(a); }
inline void OdczytajTekstZPamieci(const char *a, uint8_t bank) { ::OdczytajTekstZPamieci(a, bank); }
inline void WpiszTekstDoPamieci(const char *a, uint8_t bank, const char *t) { ::WpiszTekstDoPamieci(a, bank, t); }
#endif

} // namespace biblioteka
