#include "biblioteka_laczona.h"

#include "biblioteka.h"

namespace {

#ifdef VELQTEST_ANGIELSKA
const biblioteka::Tabela Laczona = {::TerminalServiceStarted,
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
const biblioteka::Tabela Laczona = {::UruchomionoObslugeTerminali,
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

} // namespace

void UzyjLaczonejBiblioteki() { biblioteka::Funkcje = Laczona; }
