/*
 * Builds the requests that carry fixed texts and advertisements to the display; it only returns
 * them and sends nothing. The Prepare functions convert and pad the texts, then the request
 * functions pick the chosen ones and attach their numbers. The functions for a single text take
 * code page 852 input and so skip the conversion, while those for a texts file run both steps over
 * every slot. An advertisement with nothing visible in it goes out as kDeletedAdvertisement.
 */
#include "text_requests.h"

#include "code_page.h"
#include "display_text.h"

#include <algorithm>

namespace {

constexpr std::size_t kLineWidth = 20;
constexpr std::size_t kDisplayWidth = 40;

// Trim of blanks and control characters at both ends leaves nothing.
bool BlankAfterTrim(const std::string &text)
{
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and count as
    // blank. An empty text is blank too.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

} // namespace

std::array<TypTekstNaWyswietlacz, kFixedTextCount>
PrepareFixedTexts(const std::array<std::string, kFixedTextCount> &texts)
{
    std::array<TypTekstNaWyswietlacz, kFixedTextCount> prepared{};
    for (int i = 0; i < kFixedTextCount; ++i) {
        prepared[i].Tekst = TekstNa852(texts[i]);
        // Centred after the conversion, because the width counts bytes of the converted text.
        CentrowanieNapisu(prepared[i].Tekst, kLineWidth);
    }
    return prepared;
}

std::vector<TextRequest> FixedTextRequests(const std::array<TypTekstNaWyswietlacz, kFixedTextCount> &prepared,
                                           const std::array<bool, kFixedTextCount> &send)
{
    std::vector<TextRequest> requests;
    // The number is the slot, not the place in the list: if only slot 2 is chosen, the single
    // request carries 2.
    for (int i = 0; i < kFixedTextCount; ++i)
        if (send[i])
            requests.push_back({TextRequest::Kind::FixedText, static_cast<std::uint8_t>(i), prepared[i].Tekst, 0, 0});
    return requests;
}

std::array<TypTekstNaWyswietlacz, kAdvertisementTextCount>
PrepareAdvertisementTexts(const std::array<AdvertisementInput, kAdvertisementTextCount> &texts, bool attributeOn,
                          std::uint8_t attribute)
{
    std::array<TypTekstNaWyswietlacz, kAdvertisementTextCount> prepared{};
    for (int i = 0; i < kAdvertisementTextCount; ++i) {
        TypTekstNaWyswietlacz &text = prepared[i];
        if (texts[i].send) {
            // Each line is padded by itself, so that after a first line of up to 20 bytes the
            // second starts at offset 20. Longer lines are not cut.
            text.Tekst = DopelnienieNapisu(texts[i].line1, kLineWidth) + DopelnienieNapisu(texts[i].line2, kLineWidth);
            text.Czas = texts[i].seconds;
            if (attributeOn)
                text.Atrybuty = attribute;
        }
        // Slots not marked for sending pass through here too, with their time and attribute left
        // at the defaults.
        text.Tekst = TekstNa852(text.Tekst);
        CentrowanieNapisu(text.Tekst, kDisplayWidth);
    }
    return prepared;
}

std::vector<TextRequest>
AdvertisementTextRequests(const std::array<TypTekstNaWyswietlacz, kAdvertisementTextCount> &prepared,
                          const std::array<bool, kAdvertisementTextCount> &send)
{
    std::vector<TextRequest> requests;
    for (int i = 0; i < kAdvertisementTextCount; ++i) {
        if (!send[i])
            continue;
        const TypTekstNaWyswietlacz &text = prepared[i];
        requests.push_back({TextRequest::Kind::AdvertisementText, static_cast<std::uint8_t>(i),
                            BlankAfterTrim(text.Tekst) ? std::string(kDeletedAdvertisement) : text.Tekst, text.Czas,
                            text.Atrybuty});
    }
    return requests;
}

std::vector<TextRequest> ClearAdvertisementRequests()
{
    std::vector<TextRequest> requests;
    for (int i = 0; i < kAdvertisementTextCount; ++i)
        requests.push_back(
            {TextRequest::Kind::AdvertisementText, static_cast<std::uint8_t>(i), kDeletedAdvertisement, 0, 0});
    return requests;
}

TextRequest FixedTextRequest(std::uint8_t number, const std::string &text852)
{
    // Centring works in place, so the caller's text is copied first.
    std::string text = text852;
    CentrowanieNapisu(text, kLineWidth);
    return {TextRequest::Kind::FixedText, number, text, 0, 0};
}

TextRequest AdvertisementTextRequest(std::uint8_t number, const std::string &line1852, const std::string &line2852,
                                     std::uint8_t seconds, std::uint8_t attribute)
{
    // Lines of 4 and 6 bytes get 16 and 14 spaces, 40 bytes in all.
    std::string text = DopelnienieNapisu(line1852, kLineWidth) + DopelnienieNapisu(line2852, kLineWidth);
    CentrowanieNapisu(text, kDisplayWidth);
    return {TextRequest::Kind::AdvertisementText, number,
            BlankAfterTrim(text) ? std::string(kDeletedAdvertisement) : text, seconds, attribute};
}

std::vector<TextRequest> FixedTextsFileRequests(const FixedTextsFile &file)
{
    std::array<bool, kFixedTextCount> all{};
    all.fill(true);
    return FixedTextRequests(PrepareFixedTexts(file.texts), all);
}

std::vector<TextRequest> AdvertisementTextsFileRequests(const AdvertisementTextsFile &file, bool switchOn)
{
    std::array<AdvertisementInput, kAdvertisementTextCount> inputs{};
    std::array<bool, kAdvertisementTextCount> all{};
    for (int i = 0; i < kAdvertisementTextCount; ++i) {
        // The seconds are limited, by slot, before they are narrowed to 8 bits.
        inputs[i] = {file.line1[i], file.line2[i], true,
                     static_cast<std::uint8_t>(LimitAdvertisementSeconds(i, file.seconds[i]))};
        all[i] = true;
    }
    auto requests = AdvertisementTextRequests(PrepareAdvertisementTexts(inputs, false, 0), all);
    // Added last, so that the texts precede the request that switches advertisements on.
    if (switchOn)
        requests.push_back({TextRequest::Kind::AdvertisementsOn, 0, {}, 0, 0});
    return requests;
}
