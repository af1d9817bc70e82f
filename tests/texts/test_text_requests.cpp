// The texts windows' requests and the texts files' contents (texts/), and UTF-8 to the
// display's code page 852.
#include "display_encoding.h"
#include "text_requests.h"
#include "texts_file.h"

#include <gtest/gtest.h>

namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

} // namespace

// Fixed texts are centred in 20 characters, and an odd spare space goes to the right: "ABC" leaves
// 17, split 8 and 9. The conversion goes from code page 1250 to 852, so B9 C6 becomes A5 8F.
TEST(TextRequests, FixedTextsConvertedCentredAndSentByTheirFlags)
{
    const auto prepared = PrepareFixedTexts({"AB", "ABC", "", "\xB9\xC6"}); // ą Ć in code page 1250
    EXPECT_EQ(prepared[0].Tekst, Spaces(9) + "AB" + Spaces(9));
    EXPECT_EQ(prepared[1].Tekst, Spaces(8) + "ABC" + Spaces(9));
    EXPECT_EQ(prepared[2].Tekst, Spaces(20));
    EXPECT_EQ(prepared[3].Tekst, Spaces(9) + "\xA5\x8F" + Spaces(9));

    // The flag decides, not the content: text 2 is blank and still sent. The requests are packed
    // together, but each keeps the index of its text as its number.
    const auto requests = FixedTextRequests(prepared, {false, false, true, true});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].number, 2);
    EXPECT_EQ(requests[1].number, 3);
    EXPECT_EQ(requests[1].kind, TextRequest::Kind::FixedText);
    EXPECT_TRUE(FixedTextRequests(prepared, {}).empty());
    // Longer than 20: sent whole.
    EXPECT_EQ(PrepareFixedTexts({std::string(25, 'x')})[0].Tekst, std::string(25, 'x'));
}

// Each advertisement text is two lines padded on the right to 20 characters and joined into 40.
// The inputs left untouched show the defaults: ticked, one second, both lines empty.
TEST(TextRequests, AdvertisementTextsAsTheWindowPreparesThem)
{
    std::array<AdvertisementInput, kAdvertisementTextCount> inputs{};
    inputs[0] = {"1", "2", true, 1};
    // The one unticked text of the ten, hence nine requests further down.
    inputs[2].send = false;
    inputs[4] = {"\xB3", "", true, 30}; // ł
    inputs[5] = {std::string(25, 'y'), "z", true, 2};
    const auto prepared = PrepareAdvertisementTexts(inputs, true, 3);
    EXPECT_EQ(prepared[0].Tekst, "1" + Spaces(19) + "2" + Spaces(19));
    EXPECT_EQ(prepared[0].Atrybuty, 3);
    EXPECT_EQ(prepared[2].Tekst, Spaces(40)) << "unticked: 40 spaces";
    EXPECT_EQ(prepared[2].Czas, 0);
    EXPECT_EQ(prepared[2].Atrybuty, 0);
    // The long first line is neither cut nor padded, so the second starts at position 25 instead
    // of 20: 25 + 1 + 19 = 45 characters.
    EXPECT_EQ(prepared[5].Tekst, std::string(25, 'y') + "z" + Spaces(19)) << "never cut";

    std::array<bool, kAdvertisementTextCount> send{};
    for (int i = 0; i < kAdvertisementTextCount; ++i)
        send[i] = inputs[i].send;
    const auto requests = AdvertisementTextRequests(prepared, send);
    ASSERT_EQ(requests.size(), 9u);
    // Text 1 is ticked with both lines empty. The 40 spaces prepared for it are replaced by the
    // two line feeds when the request is built.
    EXPECT_EQ(requests[1].text, "\n\n") << "a blank ticked text goes as LF LF";
    EXPECT_EQ(requests[1].seconds, 1);
    // Text 2 was left out, so from here the position in the list is one less than the text's
    // number.
    EXPECT_EQ(requests[2].number, 3) << "numbers are never shifted";
    // This is text 4: B3 in code page 1250 becomes 88 in 852, followed by 19 spaces of the first
    // line and 20 of the empty second.
    EXPECT_EQ(requests[3].text, "\x88" + Spaces(39));
    EXPECT_EQ(requests[3].seconds, 30);
    EXPECT_EQ(requests[3].attribute, 3);
    // Attributes off: code 0 whatever was chosen.
    EXPECT_EQ(PrepareAdvertisementTexts(inputs, false, 3)[0].Atrybuty, 0);
}

TEST(TextRequests, DeletionAndSingleTexts)
{
    // Deleting means sending a blank text to all ten numbers, with time and attribute 0.
    const auto clear = ClearAdvertisementRequests();
    ASSERT_EQ(clear.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(clear[i],
                  (TextRequest{TextRequest::Kind::AdvertisementText, static_cast<std::uint8_t>(i), "\n\n", 0, 0}));
    EXPECT_EQ(FixedTextRequest(1, "ABC").text, Spaces(8) + "ABC" + Spaces(9));
    // A line of just a space or a tab counts as blank too, so the result is LF LF and not 40
    // padded characters.
    EXPECT_EQ(AdvertisementTextRequest(0, " ", "\t", 4, 1).text, "\n\n");
    EXPECT_EQ(AdvertisementTextRequest(9, "a", "b", 4, 1).text, "a" + Spaces(19) + "b" + Spaces(19));
}

TEST(TextsFileContents, WrittenAndReadBackWithLimitsAndDefaults)
{
    AdvertisementTextsFile file;
    file.address = "198.18.0.10";
    file.line1[0] = "Promocja \xB3";
    file.line2[9] = "ostatni";
    file.seconds[3] = 42;
    Profil profile;
    WriteAdvertisementTexts(profile, file);
    // rfind with position 0 tests for a prefix. It fixes the section name, the key order, the CRLF
    // endings and the code page 1250 byte written unchanged. In the keys the text's number,
    // counted from 1, comes before the line: line1[0] is tekst11, line2[0] is tekst12.
    EXPECT_EQ(profile.Tekst().rfind("[teksty reklamowe]\r\nIP=198.18.0.10\r\ntekst11=Promocja \xB3\r\ntekst12=\r\n", 0),
              0u);
    const AdvertisementTextsFile back = ReadAdvertisementTexts(profile);
    EXPECT_EQ(back.address, file.address);
    EXPECT_EQ(back.line1, file.line1);
    EXPECT_EQ(back.line2, file.line2);
    EXPECT_EQ(back.seconds, file.seconds);
    EXPECT_TRUE(HoldsAdvertisementTexts(profile));
    EXPECT_FALSE(HoldsFixedTexts(profile));

    // The key czasN belongs to index N - 1. Times are held within 1 to 99, so 0 gives 1 and 150
    // gives 99; $10 is read as hexadecimal 16, and abc falls back to 1. The input has bare LF
    // endings, which are accepted as well.
    const Profil limits = Profil::ZTekstu("[teksty reklamowe]\nczas2=0\nczas4=150\nczas5=$10\nczas6=abc\n");
    const AdvertisementTextsFile read = ReadAdvertisementTexts(limits);
    EXPECT_EQ(read.address, "0.0.0.0");
    EXPECT_EQ(read.seconds[1], 1);
    EXPECT_EQ(read.seconds[3], 99);
    EXPECT_EQ(read.seconds[4], 16);
    EXPECT_EQ(read.seconds[5], 1);

    // An address alone is enough for the file to count as fixed texts; the missing texts are read
    // as empty strings.
    const Profil onlyIp = Profil::ZTekstu("[teksty stale]\nIP=198.18.0.7\n");
    const FixedTextsFile fixed = ReadFixedTexts(onlyIp);
    EXPECT_EQ(fixed.address, "198.18.0.7");
    EXPECT_EQ(fixed.texts, (std::array<std::string, 4>{}));
    EXPECT_TRUE(HoldsFixedTexts(onlyIp));
    // Neither an unrelated key in the right section nor an IP key in another section is enough.
    EXPECT_FALSE(HoldsFixedTexts(Profil::ZTekstu("[teksty stale]\nother=1\n[x]\nIP=1\n")));
}

TEST(DisplayEncoding, EveryCharacterOf852GoesBackAndForth)
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from FF to 0 and the loop would
    // never end. The 224 bytes return unchanged only if no two of them share a Unicode character.
    for (int b = 0x20; b <= 0xFF; ++b)
        all += static_cast<char>(b);
    const DisplayEncoded encoded = Utf8ToCp852(Cp852ToUtf8(all));
    EXPECT_EQ(encoded.bytes, all);
    EXPECT_TRUE(encoded.replacements.empty());
    // The Polish letters land where TekstNa852 puts them.
    EXPECT_EQ(Utf8ToCp852("ąĆłŻ").bytes, "\xA5\x8F\x88\xBD");
}

TEST(DisplayEncoding, MissingCharactersBecomeTheirNearestAscii)
{
    // Replacements are counted by character, not by byte: each character of "日本" takes three bytes
    // of UTF-8 and gives one '?'. A stray FF and a sequence cut off after C3 count as one each.
    // "é" is in the code page, so it gives 82 and no replacement.
    const struct {
        std::string utf8;
        std::string bytes;
        std::size_t replaced;
    } cases[] = {
        {"ñ", "n", 1},        {"Ñ", "N", 1},    {"à", "a", 1},
        {"ø", "o", 1},        {"Œ", "O", 1},    {"“quoted”", "\"quoted\"", 2},
        {"a–b", "a-b", 1},    {"€5", "E5", 1},  {"日本", "??", 2},
        {"x\xFFy", "x?y", 1}, {"\xC3", "?", 1}, {"é", "\x82", 0},
        {"", "", 0},
    };
    for (const auto &c : cases) {
        const DisplayEncoded e = Utf8ToCp852(c.utf8);
        EXPECT_EQ(e.bytes, c.bytes) << c.utf8;
        EXPECT_EQ(e.replacements.size(), c.replaced) << c.utf8;
    }
    const DisplayEncoded e = Utf8ToCp852("añ");
    ASSERT_EQ(e.replacements.size(), 1u);
    // Offsets count from 0, and 'a' stands before the replaced letter.
    EXPECT_EQ(e.replacements[0].offset, 1u);
    EXPECT_EQ(DescribeReplacement(e.replacements[0]), "'ñ' (U+00F1) is not in code page 852; sent as 'n'");
    // A broken byte has no code point to name, so the description shows the byte itself.
    EXPECT_EQ(DescribeReplacement(Utf8ToCp852("\xFF").replacements[0]), "byte 0xFF is not UTF-8; sent as '?'");
}

// The default policy uses all of code page 852 and reports each character it had to replace.
// PolishOnly spells other letters and signs out in ASCII, possibly longer ("€…" becomes "EUR..."),
// and in these cases reports just those that end as '?'.
TEST(DisplayEncoding, TheTwoPoliciesSideBySide)
{
    struct Case {
        const char *utf8;
        std::string all, polishOnly;
        std::size_t reportedAll, reportedPolishOnly;
    } cases[] = {
        {"żółw", "\xBE\xA2\x88w", "\xBE\xA2\x88w", 0, 0}, // Polish letters: the same bytes either way
        {"é ß", "\x82 \xE1", "e ss", 0, 0},               // in 852, yet spelled in ASCII for Polish only
        {"ñ", "n", "n", 1, 0},                            // not in 852: folded either way
        {"€…", "E.", "EUR...", 2, 0},                     // one character, or the whole spelling
        {"a\tb", "a\tb", "a b", 0, 0},                    // a control character: as is, or a space
        {"\xD0\x96", "?", "?", 1, 1},                     // no ASCII at all: reported by both
        {"\xFF", "?", "?", 1, 1},                         // not UTF-8
    };
    for (const Case &c : cases) {
        const DisplayEncoded all = Utf8ToCp852(c.utf8), polish = Utf8ToCp852(c.utf8, Cp852Letters::PolishOnly);
        EXPECT_EQ(all.bytes, c.all) << c.utf8;
        EXPECT_EQ(polish.bytes, c.polishOnly) << c.utf8;
        EXPECT_EQ(all.replacements.size(), c.reportedAll) << c.utf8;
        EXPECT_EQ(polish.replacements.size(), c.reportedPolishOnly) << c.utf8;
    }
}
