/*
 * Builds the ordered list of requests that give a terminal its fixed texts and then its
 * advertisements. BuildTexts chooses the source for each group separately, and a named file wins
 * over the lines of the configuration. ReadTextsFile loads and checks a file, and Append turns the
 * text requests made from either source into terminal requests. An error ends the build but leaves
 * the requests gathered so far in the result, so a caller has to look at `error` first.
 */
#include "texts_files.h"

#include "display_encoding.h"
#include "profile.h"
#include "text_requests.h"
#include "texts_file.h"

#include <algorithm>
#include <vector>

namespace velqserve {

namespace {

constexpr std::string_view kFixedSection = "teksty stale";
constexpr std::string_view kAdvertisementSection = "teksty reklamowe";

// A texts file as the application's windows send it after loading it (the shared
// routine of the windows and velq's apply): every text, in the windows' order.
template <class Read, class Holds>
std::string ReadTextsFile(const std::filesystem::path &file, std::string_view section, Read read, Holds holds,
                          decltype(read(Profil())) &contents)
{
    // Returns an empty string on success and otherwise a message that begins with the path;
    // `contents` is written only after every check has passed.
    Profil profile;
    const WynikPliku result = CzytajProfilZPliku(file, profile);
    if (result.stan == WynikPliku::BrakPliku)
        return file.string() + ": no such texts file";
    if (result.stan == WynikPliku::Blad)
        return file.string() + ": " + result.opis;
    if (!holds(profile))
        return file.string() + ": not a texts file (no section [" + std::string(section) + "])";
    contents = read(profile);
    return {};
}

void Append(std::vector<TerminalRequest> &out, const std::vector<TextRequest> &requests)
{
    for (const TextRequest &t : requests) {
        TerminalRequest r;
        // Whatever is neither of the two text kinds becomes AdvertisementsOn, so a new kind in
        // TextRequest needs its own branch here.
        r.kind = t.kind == TextRequest::Kind::FixedText           ? TerminalRequest::Kind::FixedText
                 : t.kind == TextRequest::Kind::AdvertisementText ? TerminalRequest::Kind::AdvertisementText
                                                                  : TerminalRequest::Kind::AdvertisementsOn;
        r.number = t.number;
        r.text = t.text;
        r.seconds = t.seconds;
        r.attribute = t.attribute;
        out.push_back(std::move(r));
    }
}

std::string Line(const std::string &utf8)
{
    // Converted before it is cut, because the width counts display bytes: a letter such as "ł"
    // takes two bytes in UTF-8 and one on the display.
    std::string display = Utf8ToDisplay(utf8);
    if (display.size() > kLineWidth)
        display.resize(kLineWidth);
    return display;
}

} // namespace

TextsResult BuildTexts(const TextsConfig &texts)
{
    TextsResult result;
    if (!texts.fixedFile.empty()) {
        FixedTextsFile file;
        result.error = ReadTextsFile(texts.fixedFile, kFixedSection, ReadFixedTexts, HoldsFixedTexts, file);
        if (!result.error.empty())
            return result;
        Append(result.requests, FixedTextsFileRequests(file));
    } else {
        // A fixed text that the configuration leaves out gets no request, unlike an advertisement
        // below.
        for (std::uint8_t n = 0; n < 4; ++n)
            if (texts.fixed[n])
                Append(result.requests, {FixedTextRequest(n, Line(*texts.fixed[n]))});
    }

    // With neither a file nor a single configured line, no advertisement request is made at all.
    if (!texts.advertisementsFile.empty()) {
        AdvertisementTextsFile file;
        result.error = ReadTextsFile(texts.advertisementsFile, kAdvertisementSection, ReadAdvertisementTexts,
                                     HoldsAdvertisementTexts, file);
        if (!result.error.empty())
            return result;
        Append(result.requests, AdvertisementTextsFileRequests(file, false));
    } else if (std::any_of(texts.advertisements.begin(), texts.advertisements.end(),
                           [](const auto &a) { return a.has_value(); })) {
        // The configuration is the whole set: numbers it leaves out are deleted.
        for (std::uint8_t n = 0; n < 10; ++n) {
            // One configured advertisement is enough to send all ten: with only number 3 set, it
            // goes with its text and the other nine go blank with 0 seconds.
            const auto &ad = texts.advertisements[n];
            if (ad)
                Append(result.requests, {AdvertisementTextRequest(n, Line(ad->line1), Line(ad->line2),
                                                                  static_cast<std::uint8_t>(ad->seconds), 0)});
            else
                Append(result.requests, {AdvertisementTextRequest(n, "", "", 0, 0)});
        }
    }
    return result;
}

} // namespace velqserve
