// The contents of the two texts files: fixed texts (*.sta, section "teksty stale") and
// advertisement texts (*.rek, section "teksty reklamowe"), read from and written into a
// profile.  Texts stay in code page 1250 as the files hold them, neither converted nor
// padded; the windows and velq read and write the files through these routines only.
#pragma once

#include "profile.h"

#include <array>
#include <string>

constexpr int kFixedTextCount = 4;
constexpr int kAdvertisementTextCount = 10;

struct FixedTextsFile {
    std::string address = "0.0.0.0";
    std::array<std::string, kFixedTextCount> texts{}; // "tekst0".."tekst3"
};

struct AdvertisementTextsFile {
    std::string address = "0.0.0.0";
    // Text N = 1..10 at index N-1: "tekstN1", "tekstN2", "czasN".
    std::array<std::string, kAdvertisementTextCount> line1{};
    std::array<std::string, kAdvertisementTextCount> line2{};
    std::array<int, kAdvertisementTextCount> seconds{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// The range of a text's time field: 0..99, but 1..99 for text 2 (index 1).
int AdvertisementSecondsMin(int index);
constexpr int kAdvertisementSecondsMax = 99;
int LimitAdvertisementSeconds(int index, int seconds);

// Missing keys give the defaults ("0.0.0.0", empty texts, time 1); a time is limited to
// its field's range.
FixedTextsFile ReadFixedTexts(const Profil &profile);
AdvertisementTextsFile ReadAdvertisementTexts(const Profil &profile);
// Writes every key in the order of the file, replacing the old values and keeping
// everything else in the profile.
void WriteFixedTexts(Profil &profile, const FixedTextsFile &file);
void WriteAdvertisementTexts(Profil &profile, const AdvertisementTextsFile &file);

// Whether the profile holds at least one key of that file's section: what tells a texts
// file from any other file.
bool HoldsFixedTexts(const Profil &profile);
bool HoldsAdvertisementTexts(const Profil &profile);
