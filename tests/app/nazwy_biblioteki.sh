#!/usr/bin/env bash
# Checks which names of the terminal library a program binds: exactly its edition's
# names (and the event-loop pair of the same language), none of the other edition's.
#   nazwy_biblioteki.sh HEADER PROGRAM pl|en
set -euo pipefail
header=$1 program=$2 edition=$3

pl=(UruchomionoObslugeTerminali ZatrzymanieObslugiTerminali OdczytajStatus WpiszTekstStaly
    WpiszTekstReklamowy WpiszTekstNaWyswietlacz WpiszTekstNaWyswietlaczBezKasowania
    OdczytajTekstZPamieci WpiszTekstDoPamieci ObslugaCzytnikaKodow ZasilanieCzytnikaKodow
    WlaczTekstyReklamowe PodswietlenieWyswietlenia Dzwiek OdczytajWyswietlacz
    OdczytajOstatniKlawisz OdczytajOstatniBarkod ObsluzZdarzenia DeskryptorZdarzen)
en=(TerminalServiceStarted TerminalServiceStop ReadStatus SetFixedText SetAdvertisementText
    DisplayText DisplayTextWithoutClearing HandleScanner ScannerPowerSupply AdvertisementsOn
    BackLight ReadLastChar ReadLastBarcode ProcessEvents EventDescriptor)
case $edition in
pl) expected=("${pl[@]}") ;;
en) expected=("${en[@]}") ;;
*) echo "edition must be pl or en" >&2; exit 2 ;;
esac

# Every exported name of the library, from its header.
mapfile -t library < <(grep -oE 'VELQUARD_CALL [A-Za-z]+\(' "$header" | sed -E 's/VELQUARD_CALL ([A-Za-z]+)\(/\1/' | sort -u)
if [ "${#library[@]}" -ne 41 ]; then
    echo "expected 41 exported names in $header, found ${#library[@]}" >&2
    exit 1
fi

mapfile -t undefined < <(nm -D --undefined-only "$program" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
bound=$(comm -12 <(printf '%s\n' "${library[@]}") <(printf '%s\n' "${undefined[@]}"))
wanted=$(printf '%s\n' "${expected[@]}" | sort -u)

if [ "$bound" != "$wanted" ]; then
    echo "$program binds a different set of library names than the $edition edition's"
    echo "missing:"; comm -13 <(echo "$bound") <(echo "$wanted") | sed 's/^/  /'
    echo "not its own:"; comm -23 <(echo "$bound") <(echo "$wanted") | sed 's/^/  /'
    exit 1
fi
echo "$program binds exactly the $(echo "$wanted" | wc -l) names of the $edition edition"
