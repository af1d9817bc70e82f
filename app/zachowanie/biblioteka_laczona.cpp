// The table filled with the linked library's functions of this edition's names: the
// Qt program and the tests link the library (or its recording stand-in), and the
// program binds exactly the edition's names.
#include "biblioteka.h"

#ifdef VELQTEST_ANGIELSKA
biblioteka::Tabela biblioteka::Funkcje = {::TerminalServiceStarted,
                                          ::TerminalServiceStop,
                                          ::ProcessEvents,
                                          ::EventDescriptor,
                                          ::ReadStatus,
                                          ::SetFixedText,
                                          ::SetAdvertisementText,
                                          ::DisplayText,
                                          ::DisplayTextWithoutClearing,
                                          ::HandleScanner,
                                          ::ScannerPowerSupply,
                                          ::AdvertisementsOn,
                                          ::BackLight,
                                          ::ReadLastChar,
                                          ::ReadLastBarcode,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};
#else
biblioteka::Tabela biblioteka::Funkcje = {::UruchomionoObslugeTerminali,
                                          ::ZatrzymanieObslugiTerminali,
                                          ::ObsluzZdarzenia,
                                          ::DeskryptorZdarzen,
                                          ::OdczytajStatus,
                                          ::WpiszTekstStaly,
                                          ::WpiszTekstReklamowy,
                                          ::WpiszTekstNaWyswietlacz,
                                          ::WpiszTekstNaWyswietlaczBezKasowania,
                                          ::ObslugaCzytnikaKodow,
                                          ::ZasilanieCzytnikaKodow,
                                          ::WlaczTekstyReklamowe,
                                          ::PodswietlenieWyswietlenia,
                                          ::OdczytajOstatniKlawisz,
                                          ::OdczytajOstatniBarkod,
                                          ::Dzwiek,
                                          ::OdczytajWyswietlacz,
                                          ::OdczytajTekstZPamieci,
                                          ::WpiszTekstDoPamieci};
#endif
