/*
 * Turns one table of twin commands into a flat list, so that tests can run the same check over
 * every export. Make expands each row into two entries that share their numbers and differ in
 * name, language and call. AllCommands builds the list on first use and hands out the same one
 * afterwards.
 */
#include "exports.h"

namespace reliability {

namespace {

using Call = std::function<void(const char *, const char *)>;

std::vector<CommandExport> Make()
{
    // One row for a pair of exports, so the numbers they share are written once and can't drift
    // apart.
    struct Twin {
        const char *polish;
        const char *english;
        std::uint8_t kindInvalid, slot, commandByte;
        bool hasText;
        Call polishCall, englishCall;
    };
    // The lambdas fix the remaining arguments, so every call takes just address and text; rows
    // with hasText false ignore the text. kindInvalid and slot differ only for the two display
    // commands: DisplayText has 6 for an invalid address but slot 2, which it shares with
    // SetAdvertisementText.
    const Twin twins[] = {
        {"OdczytajStatus", "ReadStatus", 1, 1, 0x38, false, [](auto a, auto) { OdczytajStatus(a); },
         [](auto a, auto) { ReadStatus(a); }},
        {"WpiszTekstStaly", "SetFixedText", 3, 3, 0x41, true, [](auto a, auto t) { WpiszTekstStaly(a, 1, t); },
         [](auto a, auto t) { SetFixedText(a, 1, t); }},
        {"WpiszTekstReklamowy", "SetAdvertisementText", 2, 2, 0x39, true,
         [](auto a, auto t) { WpiszTekstReklamowy(a, 2, t, 5, 1); },
         [](auto a, auto t) { SetAdvertisementText(a, 2, t, 5, 1); }},
        {"WpiszTekstNaWyswietlacz", "DisplayText", 6, 2, 0x34, true,
         [](auto a, auto t) { WpiszTekstNaWyswietlacz(a, t, 3); }, [](auto a, auto t) { DisplayText(a, t, 3); }},
        {"WpiszTekstNaWyswietlaczBezKasowania", "DisplayTextWithoutClearing", 6, 2, 0x35, true,
         [](auto a, auto t) { WpiszTekstNaWyswietlaczBezKasowania(a, t, 1, 2, 3); },
         [](auto a, auto t) { DisplayTextWithoutClearing(a, t, 1, 2, 3); }},
        {"WpiszTekstDoPamieci", "WriteToMemory", 5, 5, 0x46, true, [](auto a, auto t) { WpiszTekstDoPamieci(a, 7, t); },
         [](auto a, auto t) { WriteToMemory(a, 7, t); }},
        {"ObslugaCzytnikaKodow", "HandleScanner", 7, 7, 0x43, false, [](auto a, auto) { ObslugaCzytnikaKodow(a, 1); },
         [](auto a, auto) { HandleScanner(a, 1); }},
        {"ZasilanieCzytnikaKodow", "ScannerPowerSupply", 7, 7, 0x44, false,
         [](auto a, auto) { ZasilanieCzytnikaKodow(a, 1); }, [](auto a, auto) { ScannerPowerSupply(a, 1); }},
        {"WlaczTekstyReklamowe", "AdvertisementsOn", 7, 7, 0x42, false, [](auto a, auto) { WlaczTekstyReklamowe(a); },
         [](auto a, auto) { AdvertisementsOn(a); }},
        {"PodswietlenieWyswietlenia", "BackLight", 7, 7, 0x45, false,
         [](auto a, auto) { PodswietlenieWyswietlenia(a, 1); }, [](auto a, auto) { BackLight(a, 1); }},
        {"Dzwiek", "Sound", 7, 7, 0x36, false, [](auto a, auto) { Dzwiek(a, 5); }, [](auto a, auto) { Sound(a, 5); }},
        {"OdczytajTekstZPamieci", "ReadTextFromMemory", 5, 5, 0x47, false,
         [](auto a, auto) { OdczytajTekstZPamieci(a, 7); }, [](auto a, auto) { ReadTextFromMemory(a, 7); }},
        {"OdczytajWyswietlacz", "ReadDisplay", 11, 11, 0x37, false, [](auto a, auto) { OdczytajWyswietlacz(a); },
         [](auto a, auto) { ReadDisplay(a); }},
        {"OdczytajOstatniKlawisz", "ReadLastChar", 10, 10, 0x48, false, [](auto a, auto) { OdczytajOstatniKlawisz(a); },
         [](auto a, auto) { ReadLastChar(a); }},
        {"OdczytajOstatniBarkod", "ReadLastBarcode", 9, 9, 0x49, false, [](auto a, auto) { OdczytajOstatniBarkod(a); },
         [](auto a, auto) { ReadLastBarcode(a); }},
    };
    // Two passes keep the Polish entries ahead of the English ones, so entries i and i + 15 are
    // twins: 0 is OdczytajStatus, 15 is ReadStatus.
    std::vector<CommandExport> all;
    for (const auto &t : twins)
        all.push_back({t.polish, false, t.kindInvalid, t.slot, t.commandByte, t.hasText, t.polishCall});
    for (const auto &t : twins)
        all.push_back({t.english, true, t.kindInvalid, t.slot, t.commandByte, t.hasText, t.englishCall});
    return all;
}

} // namespace

const std::vector<CommandExport> &AllCommands()
{
    // Built once, on the first call, so the returned reference stays good for later calls.
    static const std::vector<CommandExport> all = Make();
    return all;
}

} // namespace reliability
