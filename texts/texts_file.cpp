/*
 * Maps the two texts structs onto the keys of a profile and back. Reading, writing and the
 * presence checks build their key names with the same helpers, so a changed name changes in all
 * three at once. Reading reports no missing section, it just fills in defaults, so a caller that
 * must tell a texts file from another one asks the Holds functions first.
 */
#include "texts_file.h"

#include <algorithm>

namespace {

constexpr const char *kFixedSection = "teksty stale";
constexpr const char *kAdvertisementSection = "teksty reklamowe";
constexpr const char *kAddressKey = "IP";
constexpr const char *kDefaultAddress = "0.0.0.0";

std::string FixedKey(int index) { return "tekst" + std::to_string(index); }
std::string LineKey(int index, int line) { return "tekst" + std::to_string(index + 1) + std::to_string(line); }
std::string SecondsKey(int index) { return "czas" + std::to_string(index + 1); }

// A value is one line, so a line end can never be read back: it marks a missing key.
constexpr const char *kMissing = "\n";

// A key with an empty value counts as present; an empty default could not tell it from a missing
// one.
bool HasKey(const Profil &profile, const char *section, const std::string &key)
{
    return profile.CzytajTekst(section, key, kMissing) != kMissing;
}

} // namespace

int AdvertisementSecondsMin(int index) { return index == 1 ? 1 : 0; }

int LimitAdvertisementSeconds(int index, int seconds)
{
    // For example 0 stays 0 at index 0 but becomes 1 at index 1, and 150 becomes 99 at either.
    return std::clamp(seconds, AdvertisementSecondsMin(index), kAdvertisementSecondsMax);
}

FixedTextsFile ReadFixedTexts(const Profil &profile)
{
    FixedTextsFile file;
    file.address = profile.CzytajTekst(kFixedSection, kAddressKey, kDefaultAddress);
    for (int i = 0; i < kFixedTextCount; ++i)
        file.texts[i] = profile.CzytajTekst(kFixedSection, FixedKey(i), "");
    return file;
}

AdvertisementTextsFile ReadAdvertisementTexts(const Profil &profile)
{
    AdvertisementTextsFile file;
    file.address = profile.CzytajTekst(kAdvertisementSection, kAddressKey, kDefaultAddress);
    for (int i = 0; i < kAdvertisementTextCount; ++i) {
        file.line1[i] = profile.CzytajTekst(kAdvertisementSection, LineKey(i, 1), "");
        file.line2[i] = profile.CzytajTekst(kAdvertisementSection, LineKey(i, 2), "");
    }
    for (int i = 0; i < kAdvertisementTextCount; ++i)
        file.seconds[i] = LimitAdvertisementSeconds(i, profile.CzytajLiczbe(kAdvertisementSection, SecondsKey(i), 1));
    return file;
}

void WriteFixedTexts(Profil &profile, const FixedTextsFile &file)
{
    profile.ZapiszTekst(kFixedSection, kAddressKey, file.address);
    for (int i = 0; i < kFixedTextCount; ++i)
        profile.ZapiszTekst(kFixedSection, FixedKey(i), file.texts[i]);
}

void WriteAdvertisementTexts(Profil &profile, const AdvertisementTextsFile &file)
{
    profile.ZapiszTekst(kAdvertisementSection, kAddressKey, file.address);
    for (int i = 0; i < kAdvertisementTextCount; ++i) {
        profile.ZapiszTekst(kAdvertisementSection, LineKey(i, 1), file.line1[i]);
        profile.ZapiszTekst(kAdvertisementSection, LineKey(i, 2), file.line2[i]);
    }
    // The times follow in a second pass, after all the text lines. They are stored unlimited: 150
    // is written as 150 and comes back from ReadAdvertisementTexts as 99.
    for (int i = 0; i < kAdvertisementTextCount; ++i)
        profile.ZapiszLiczbe(kAdvertisementSection, SecondsKey(i), file.seconds[i]);
}

bool HoldsFixedTexts(const Profil &profile)
{
    // The address alone is enough, so a section with nothing but IP is accepted and reads as four
    // empty texts.
    if (HasKey(profile, kFixedSection, kAddressKey))
        return true;
    for (int i = 0; i < kFixedTextCount; ++i)
        if (HasKey(profile, kFixedSection, FixedKey(i)))
            return true;
    return false;
}

bool HoldsAdvertisementTexts(const Profil &profile)
{
    if (HasKey(profile, kAdvertisementSection, kAddressKey))
        return true;
    for (int i = 0; i < kAdvertisementTextCount; ++i)
        if (HasKey(profile, kAdvertisementSection, LineKey(i, 1)) ||
            HasKey(profile, kAdvertisementSection, LineKey(i, 2)) ||
            HasKey(profile, kAdvertisementSection, SecondsKey(i)))
            return true;
    return false;
}
