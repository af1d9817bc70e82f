#include "texts_file.h"

#include <algorithm>

namespace {

constexpr const char *FixedSection = "teksty stale";
constexpr const char *AdvertisementSection = "teksty reklamowe";
constexpr const char *AddressKey = "IP";
constexpr const char *DefaultAddress = "0.0.0.0";

std::string FixedKey(int index) { return "tekst" + std::to_string(index); }
std::string LineKey(int index, int line) { return "tekst" + std::to_string(index + 1) + std::to_string(line); }
std::string SecondsKey(int index) { return "czas" + std::to_string(index + 1); }

// A value is one line, so a line end can never be read back: it marks a missing key.
constexpr const char *Missing = "\n";

bool HasKey(const Profil &profile, const char *section, const std::string &key)
{
    return profile.CzytajTekst(section, key, Missing) != Missing;
}

} // namespace

int AdvertisementSecondsMin(int index) { return index == 1 ? 1 : 0; }

int LimitAdvertisementSeconds(int index, int seconds)
{
    return std::clamp(seconds, AdvertisementSecondsMin(index), AdvertisementSecondsMax);
}

FixedTextsFile ReadFixedTexts(const Profil &profile)
{
    FixedTextsFile file;
    file.address = profile.CzytajTekst(FixedSection, AddressKey, DefaultAddress);
    for (int i = 0; i < FixedTextCount; ++i)
        file.texts[i] = profile.CzytajTekst(FixedSection, FixedKey(i), "");
    return file;
}

AdvertisementTextsFile ReadAdvertisementTexts(const Profil &profile)
{
    AdvertisementTextsFile file;
    file.address = profile.CzytajTekst(AdvertisementSection, AddressKey, DefaultAddress);
    for (int i = 0; i < AdvertisementTextCount; ++i) {
        file.line1[i] = profile.CzytajTekst(AdvertisementSection, LineKey(i, 1), "");
        file.line2[i] = profile.CzytajTekst(AdvertisementSection, LineKey(i, 2), "");
    }
    for (int i = 0; i < AdvertisementTextCount; ++i)
        file.seconds[i] = LimitAdvertisementSeconds(i, profile.CzytajLiczbe(AdvertisementSection, SecondsKey(i), 1));
    return file;
}

void WriteFixedTexts(Profil &profile, const FixedTextsFile &file)
{
    profile.ZapiszTekst(FixedSection, AddressKey, file.address);
    for (int i = 0; i < FixedTextCount; ++i)
        profile.ZapiszTekst(FixedSection, FixedKey(i), file.texts[i]);
}

void WriteAdvertisementTexts(Profil &profile, const AdvertisementTextsFile &file)
{
    profile.ZapiszTekst(AdvertisementSection, AddressKey, file.address);
    for (int i = 0; i < AdvertisementTextCount; ++i) {
        profile.ZapiszTekst(AdvertisementSection, LineKey(i, 1), file.line1[i]);
        profile.ZapiszTekst(AdvertisementSection, LineKey(i, 2), file.line2[i]);
    }
    for (int i = 0; i < AdvertisementTextCount; ++i)
        profile.ZapiszLiczbe(AdvertisementSection, SecondsKey(i), file.seconds[i]);
}

bool HoldsFixedTexts(const Profil &profile)
{
    if (HasKey(profile, FixedSection, AddressKey))
        return true;
    for (int i = 0; i < FixedTextCount; ++i)
        if (HasKey(profile, FixedSection, FixedKey(i)))
            return true;
    return false;
}

bool HoldsAdvertisementTexts(const Profil &profile)
{
    if (HasKey(profile, AdvertisementSection, AddressKey))
        return true;
    for (int i = 0; i < AdvertisementTextCount; ++i)
        if (HasKey(profile, AdvertisementSection, LineKey(i, 1)) ||
            HasKey(profile, AdvertisementSection, LineKey(i, 2)) ||
            HasKey(profile, AdvertisementSection, SecondsKey(i)))
            return true;
    return false;
}
