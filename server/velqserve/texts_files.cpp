/*
 * Reads the fixed texts and advertisements from profile files or configuration lines and lays each
 * one out for the display as a request. BuildTexts does the fixed texts first, and for each group
 * a named file replaces the configured lines. Both sources end in Fixed or Advertisement, which
 * expect text already converted to display bytes, since they pad and centre by length. A file that
 * fails ends the build with `error` set and any earlier requests still in the result.
 */
#include "texts_files.h"

#include "code_page.h"
#include "display_encoding.h"
#include "display_text.h"
#include "profile.h"

#include <algorithm>

namespace velqserve {

namespace {

constexpr std::string_view kFixedSection = "teksty stale";
constexpr std::string_view kAdvertisementSection = "teksty reklamowe";

// Spaces and control characters count as blank, and so does an empty text. Without the cast a
// signed char would make letters above 0x7F negative, and they would pass as blank.
bool Blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

TerminalRequest Fixed(std::uint8_t number, std::string display) {
    // Works on the string in place, which is why `display` is taken by value and then moved into
    // the request.
    CentrowanieNapisu(display, kLineWidth);
    TerminalRequest r;
    r.kind = TerminalRequest::Kind::FixedText;
    r.number = number;
    r.text = std::move(display);
    return r;
}

// Two display lines as the advertisement window builds them: each padded to 20, the
// whole centred to 40; a blank text goes as LF LF (which deletes the advertisement).
TerminalRequest Advertisement(std::uint8_t number, const std::string &line1, const std::string &line2,
                              std::uint8_t seconds) {
    // The padding puts the second line at its place: after a first line "AB" it starts at position
    // 20, not 2.
    std::string text = DopelnienieNapisu(line1, kLineWidth) + DopelnienieNapisu(line2, kLineWidth);
    CentrowanieNapisu(text, 2 * kLineWidth);
    TerminalRequest r;
    r.kind = TerminalRequest::Kind::AdvertisementText;
    r.number = number;
    r.seconds = seconds;
    // The padded text is never empty, so the test is for blanks and not for length.
    r.text = Blank(text) ? "\n\n" : text;
    return r;
}

bool HasSection(const Profil &profile, std::string_view section) {
    // A profile has no "section exists" question; a key that cannot be there tells.
    return profile.CzytajTekst(section, "IP", "\x01") != "\x01";
}

std::string ReadProfile(const std::filesystem::path &file, std::string_view section, Profil &profile) {
    const WynikPliku result = CzytajProfilZPliku(file, profile);
    if (result.stan == WynikPliku::BrakPliku) return file.string() + ": no such texts file";
    if (result.stan == WynikPliku::Blad) return file.string() + ": " + result.opis;
    if (!HasSection(profile, section))
        return file.string() + ": no section [" + std::string(section) + "] with its key IP";
    return {};
}

std::string Line(const std::string &utf8) {
    std::string display = Utf8ToDisplay(utf8);
    // Only configured lines are cut here; texts from a file do not pass through this function.
    if (display.size() > kLineWidth) display.resize(kLineWidth);
    return display;
}

}  // namespace

TextsResult BuildTexts(const TextsConfig &texts) {
    TextsResult result;
    if (!texts.fixed_file.empty()) {
        Profil profile;
        result.error = ReadProfile(texts.fixed_file, kFixedSection, profile);
        if (!result.error.empty()) return result;
        // A file gives a request for each of the four numbers, whether or not it has the key.
        for (std::uint8_t n = 0; n < 4; ++n)
            result.requests.push_back(
                Fixed(n, TekstNa852(profile.CzytajTekst(kFixedSection, "tekst" + std::to_string(n), ""))));
    } else {
        // A number without a configured line is skipped, so nothing is sent for it.
        for (std::uint8_t n = 0; n < 4; ++n)
            if (texts.fixed[n]) result.requests.push_back(Fixed(n, Line(*texts.fixed[n])));
    }

    if (!texts.advertisements_file.empty()) {
        Profil profile;
        result.error = ReadProfile(texts.advertisements_file, kAdvertisementSection, profile);
        if (!result.error.empty()) return result;
        // The file counts from 1 and the requests from 0: n = 3 reads tekst31, tekst32 and czas3,
        // and becomes advertisement 2.
        for (int n = 1; n <= 10; ++n) {
            const std::string key = "tekst" + std::to_string(n);
            const int low = n == 2 ? 1 : 0;  // the window's second time field starts at 1
            // Limited before the cast to eight bits, where 300 would turn into 44. Here 300 gives
            // 99 and -5 gives 0, or 1 for the second advertisement; a missing key counts as 1.
            const int seconds = std::clamp(profile.CzytajLiczbe(kAdvertisementSection, "czas" + std::to_string(n), 1), low, 99);
            // Code page 1250 from the file: each line padded, the whole converted once.
            std::string line1 = profile.CzytajTekst(kAdvertisementSection, key + "1", "");
            std::string line2 = profile.CzytajTekst(kAdvertisementSection, key + "2", "");
            result.requests.push_back(Advertisement(static_cast<std::uint8_t>(n - 1), TekstNa852(line1),
                                                    TekstNa852(line2), static_cast<std::uint8_t>(seconds)));
        }
    } else if (std::any_of(texts.advertisements.begin(), texts.advertisements.end(),
                           [](const auto &a) { return a.has_value(); })) {
        // The configuration is the whole set: numbers it leaves out are deleted.
        for (std::uint8_t n = 0; n < 10; ++n) {
            // A single configured advertisement makes ten requests; those for the missing numbers
            // become LF LF in Advertisement, with 0 seconds.
            const auto &ad = texts.advertisements[n];
            if (ad)
                result.requests.push_back(
                    Advertisement(n, Line(ad->line1), Line(ad->line2), static_cast<std::uint8_t>(ad->seconds)));
            else
                result.requests.push_back(Advertisement(n, "", "", 0));
        }
    }
    return result;
}

}  // namespace velqserve
