// What the texts windows send for their texts, as a list of requests: the preparation of
// the fixed and advertisement texts (code page 852, centring, padding), the order, and
// the deletion of the advertisement texts.  The windows and velq's `apply` and `ad`
// build their requests here and differ only in how they pace and send them.
#pragma once

#include "texts_file.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One text prepared for the terminal. The record and its fields keep the names of the
// program the texts windows descend from.
// NOLINTBEGIN(readability-identifier-naming)
struct TypTekstNaWyswietlacz {
    std::string Tekst;         // code page 852
    std::uint8_t Czas = 0;     // display time in seconds
    std::uint8_t Atrybuty = 0; // attribute code 0..4
};
// NOLINTEND(readability-identifier-naming)

// One library call that the texts windows make.
struct TextRequest {
    enum class Kind : std::uint8_t {
        FixedText,         // SetFixedText(address, number, text)
        AdvertisementText, // SetAdvertisementText(address, number, text, seconds, attribute)
        AdvertisementsOn,  // AdvertisementsOn(address)
    };
    Kind kind = Kind::FixedText;
    std::uint8_t number = 0;
    std::string text; // code page 852, never holds a NUL
    std::uint8_t seconds = 0;
    std::uint8_t attribute = 0;

    friend bool operator==(const TextRequest &, const TextRequest &) = default;
};

// The two bytes with which an advertisement text is deleted (or sent when it is blank).
inline constexpr const char *kDeletedAdvertisement = "\n\n";

// Fixed texts: each text (code page 1250) converted to code page 852 and centred to 20.
std::array<TypTekstNaWyswietlacz, kFixedTextCount>
PrepareFixedTexts(const std::array<std::string, kFixedTextCount> &texts);
// The requests for the texts whose flag is set, numbers 0..3 in order.
std::vector<TextRequest> FixedTextRequests(const std::array<TypTekstNaWyswietlacz, kFixedTextCount> &prepared,
                                           const std::array<bool, kFixedTextCount> &send);

// One advertisement text as the window holds it: two lines in code page 1250, the send
// tick and the time.
struct AdvertisementInput {
    std::string line1;
    std::string line2;
    bool send = true;
    std::uint8_t seconds = 1;
};
// A ticked text: both lines padded to 20, the time and (attribute on) the attribute
// code; then every text, ticked or not, converted to code page 852 and centred to 40,
// so an unticked text is 40 spaces.
std::array<TypTekstNaWyswietlacz, kAdvertisementTextCount>
PrepareAdvertisementTexts(const std::array<AdvertisementInput, kAdvertisementTextCount> &texts, bool attributeOn,
                          std::uint8_t attribute);
// The requests for the ticked texts, numbers 0..9 (text N as N-1) in order; a text that
// is blank after trimming blanks and control characters goes as LF LF.
std::vector<TextRequest>
AdvertisementTextRequests(const std::array<TypTekstNaWyswietlacz, kAdvertisementTextCount> &prepared,
                          const std::array<bool, kAdvertisementTextCount> &send);

// The ten requests that delete every advertisement text: LF LF, time 0, attribute 0.
std::vector<TextRequest> ClearAdvertisementRequests();

// One text that the caller converted to code page 852 itself (velq, from UTF-8),
// prepared as the windows prepare a ticked text: a fixed text centred to 20; an
// advertisement text of two lines padded to 20 each, centred to 40, sent as LF LF when
// blank.
TextRequest FixedTextRequest(std::uint8_t number, const std::string &text852);
TextRequest AdvertisementTextRequest(std::uint8_t number, const std::string &line1852, const std::string &line2852,
                                     std::uint8_t seconds, std::uint8_t attribute);

// A whole texts file as the window sends it after loading the file: every text ticked
// (the ticks are not stored), attributes off.  The advertisement texts are followed by
// the switch-on request when switchOn is set (the Polish edition's window switches the
// advertisements on after writing them).
std::vector<TextRequest> FixedTextsFileRequests(const FixedTextsFile &file);
std::vector<TextRequest> AdvertisementTextsFileRequests(const AdvertisementTextsFile &file, bool switchOn);
