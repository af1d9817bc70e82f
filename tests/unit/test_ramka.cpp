// The datagram format: encodings, request frames, cutting and reading frames.
#include "ramka.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace velquard::ramka;
using testy::Hex;
using testy::ToHex;

// The bytes 0x30 + v, v | 0x80 and v + 0x80 are each kept to eight bits, so 255 as a digit byte
// wraps from 0x12F to 0x2F. Values above 9 do not become decimal digits there: 10 gives 0x3A.
TEST(Encodings, FieldsByValue)
{
    struct Case {
        int v;
        int digit, orForm, addForm;
        const char *twoDigits;
    };
    // The OR and add forms agree up to 127 and part at 128, where the top bit is already set: 200
    // stays 0xC8 under OR but wraps to 0x48 under addition. A swapped helper therefore shows only
    // in the rows from 128 up.
    const Case cases[] = {
        {0, 0x30, 0x80, 0x80, "00"},    {7, 0x37, 0x87, 0x87, "07"},    {9, 0x39, 0x89, 0x89, "09"},
        {10, 0x3A, 0x8A, 0x8A, "10"},   {99, 0x93, 0xE3, 0xE3, "99"},   {100, 0x94, 0xE4, 0xE4, "100"},
        {123, 0xAB, 0xFB, 0xFB, "123"}, {127, 0xAF, 0xFF, 0xFF, "127"}, {128, 0xB0, 0x80, 0x00, "128"},
        {200, 0xF8, 0xC8, 0x48, "200"}, {255, 0x2F, 0xFF, 0x7F, "255"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        const auto v = static_cast<std::uint8_t>(c.v);
        EXPECT_EQ(BajtCyfry(v), c.digit);
        EXPECT_EQ(ZnacznikOr(v), c.orForm);
        EXPECT_EQ(ZnacznikAdd(v), c.addForm);
        std::string two;
        // The helper appends, so the string must start empty. Two digits is a minimum width: 7 is
        // padded to "07", while 100 and above take three characters.
        DopiszDwieCyfry(two, v);
        EXPECT_EQ(two, c.twoDigits);
    }
}

// The counter is passed by reference and moves on with each call; the value returned is the
// advanced one, so a counter at 0x80 yields 0x81 first.
TEST(Encodings, SequenceCounterRunsThroughTheUpperHalf)
{
    std::uint8_t counter = 0x80;
    std::vector<int> seen;
    // A full cycle is 128 numbers, so 129 calls are the fewest that show the wrap from 0xFF to
    // 0x80 and the first number coming round again.
    for (int i = 1; i <= 129; ++i)
        seen.push_back(NastepnyNumer(counter));
    EXPECT_EQ(seen[0], 0x81);
    EXPECT_EQ(seen[126], 0xFF); // 127th
    EXPECT_EQ(seen[127], 0x80); // 128th
    EXPECT_EQ(seen[128], 0x81); // 129th
    for (int s : seen)
        EXPECT_GE(s, 0x80);
    std::uint8_t low = 0x05; // a counter below the range comes back into it
    EXPECT_EQ(NastepnyNumer(low), 0x80);
}

// A ensures a closing newline. B does the same but turns an empty text into two newlines. C
// depends on length as well, and an empty text becomes three.
TEST(Encodings, TextRules)
{
    struct Case {
        const char *rule;
        std::string in, out;
    };
    // Rule C changes between 19 and 20 characters: 19 get two newlines, 20 get one. A newline
    // already at the end counts towards what is needed, so "AB\n" gains one and twenty characters
    // plus a newline gain none.
    const std::string t19(19, 'x'), t20(20, 'x'), t40(40, 'x');
    const Case cases[] = {
        {"A", "", "\n"},
        {"A", "ABC", "ABC\n"},
        {"A", "ABC\n", "ABC\n"},
        {"B", "", "\n\n"},
        {"B", "T", "T\n"},
        {"B", "T\n", "T\n"},
        {"C", "", "\n\n\n"},
        {"C", "HELLO", "HELLO\n\n"},
        {"C", t19, t19 + "\n\n"},
        {"C", t20, t20 + "\n"},
        {"C", t40, t40 + "\n"},
        {"C", "AB\n", "AB\n\n"},
        {"C", t20 + "\n", t20 + "\n"},
    };
    for (const auto &c : cases) {
        // The input is traced as hex because the cases differ mainly in newlines, which would be
        // hard to see in a failure message.
        SCOPED_TRACE(std::string(c.rule) + " [" + ToHex(c.in) + "]");
        const auto out = c.rule[0] == 'A' ? RegulaA(c.in) : c.rule[0] == 'B' ? RegulaB(c.in) : RegulaC(c.in);
        EXPECT_EQ(ToHex(out), ToHex(c.out));
    }
}

TEST(Requests, FramesAsTheTerminalsReadThem)
{
    // One sequence number serves all the cases and must appear as the second byte of each frame,
    // right after the start byte 02.
    const std::uint8_t s = 0x81;
    const std::string memory128(128, 'M');
    struct Case {
        const char *what;
        std::string frame;
        std::string expected;
    };
    // The builders differ in which encoding they use, and the large values pin that down. A sound
    // of 128 in its own request is added and wraps to 00, while a display sound of 200 is ORed to
    // C8; the advert attribute 200 is added and gives 48. Text follows rule A in fixed texts, B in
    // adverts and C on the display, and the request without clearing adds no newline at all.
    const Case cases[] = {
        {"status", ZapytanieStatus(s), "02 81 38 03"},
        {"backlight 1", ZapytanieUstawienie(s, Podswietlenie, 1), "02 81 45 31 03"},
        {"scanner handling 0", ZapytanieUstawienie(s, ObslugaCzytnika, 0), "02 81 43 30 03"},
        {"scanner power 1", ZapytanieUstawienie(s, ZasilanieCzytnika, 1), "02 81 44 31 03"},
        {"sound 5", ZapytanieDzwiek(s, 5), "02 81 36 85 03"},
        {"sound 127", ZapytanieDzwiek(s, 127), "02 81 36 FF 03"},
        {"sound 128", ZapytanieDzwiek(s, 128), "02 81 36 00 03"},
        {"memory read 7", ZapytanieOdczytPamieci(s, 7), "02 81 47 30 37 03"},
        {"memory read 42", ZapytanieOdczytPamieci(s, 42), "02 81 47 34 32 03"},
        {"memory read 100", ZapytanieOdczytPamieci(s, 100), "02 81 47 31 30 30 03"},
        {"fixed 2 ABC", ZapytanieTekstStaly(s, 2, "ABC"), "02 81 41 32 'ABC' 0A 03"},
        {"fixed 2 empty", ZapytanieTekstStaly(s, 2, ""), "02 81 41 32 0A 03"},
        {"display HELLO 3", ZapytanieWyswietlacz(s, "HELLO", 3), "02 81 34 'HELLO' 0A 0A 83 03"},
        {"display empty 0", ZapytanieWyswietlacz(s, "", 0), "02 81 34 0A 0A 0A 80 03"},
        {"display sound 200", ZapytanieWyswietlacz(s, "A", 200), "02 81 34 'A' 0A 0A C8 03"},
        {"no clearing 1 12 AB 0", ZapytanieBezKasowania(s, "AB", 1, 12, 0), "02 81 35 30 31 31 32 'AB' 80 03"},
        {"no clearing empty", ZapytanieBezKasowania(s, "", 0, 0, 1), "02 81 35 30 30 30 30 81 03"},
        {"no clearing start 123", ZapytanieBezKasowania(s, "", 123, 0, 0), "02 81 35 31 32 33 30 30 80 03"},
        {"advert 0 5s attr 1 T", ZapytanieTekstReklamowy(s, 0, "T", 5, 1), "02 81 39 30 30 35 81 'T' 0A 03"},
        {"advert empty", ZapytanieTekstReklamowy(s, 0, "", 0, 0), "02 81 39 30 30 30 80 0A 0A 03"},
        {"advert attr 200", ZapytanieTekstReklamowy(s, 9, "\n\n", 99, 200), "02 81 39 39 39 39 48 0A 0A 03"},
        {"advertisements on", ZapytanieWlaczReklamy(s), "02 81 42 31 03"},
        {"display read", ZapytanieBezDanych(s, OdczytWyswietlacza), "02 81 37 03"},
        {"last key", ZapytanieBezDanych(s, OstatniKlawisz), "02 81 48 03"},
        {"last barcode", ZapytanieBezDanych(s, OstatniKod), "02 81 49 03"},
        {"memory write 3", ZapytanieZapisPamieci(s, 3, memory128), "02 81 46 30 33 '" + memory128 + "' 03"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToHex(c.frame), ToHex(Hex(c.expected)));
    }
    // 134 is start, sequence and command bytes, two digits for the number, 128 bytes of text and
    // the end byte: 3 + 2 + 128 + 1.
    EXPECT_EQ(ZapytanieZapisPamieci(s, 3, memory128).size(), 134u);
}

// The buffer is changed in place: bytes before the first 02 are discarded, the frame runs through
// the next 03, and what follows stays for the next call. Without a 03 the partial frame is both
// handed out and kept in the buffer, so that later bytes can complete it.
TEST(Cutting, FramesOutOfReceivedBytes)
{
    struct Case {
        const char *what;
        std::string buffer;
        std::string frame, rest;
    };
    const Case cases[] = {
        {"one frame", Hex("02 81 31 '12' 03"), Hex("02 81 31 '12' 03"), ""},
        {"junk before it", Hex("'xyz' 02 81 06 03"), Hex("02 81 06 03"), ""},
        {"no start byte", Hex("'xyz' 03"), "", ""},
        {"partial frame waits", Hex("00 02 81 31 '12'"), Hex("02 81 31 '12'"), Hex("02 81 31 '12'")},
        {"second start byte is payload", Hex("02 81 02 31 03"), Hex("02 81 02 31 03"), ""},
        {"two frames: the second stays whole", Hex("02 81 06 03 02 82 06 03"), Hex("02 81 06 03"), Hex("02 82 06 03")},
        {"one byte behind the frame stays", Hex("02 81 06 03 41"), Hex("02 81 06 03"), "A"},
        {"empty", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The old content must be replaced even when nothing is found, or a caller would handle
        // the previous frame twice.
        std::string buffer = c.buffer, frame = "old";
        WydzielRamke(buffer, frame);
        EXPECT_EQ(ToHex(frame), ToHex(c.frame));
        EXPECT_EQ(ToHex(buffer), ToHex(c.rest));
    }
    // Since cutting also hands out partial frames, this check tells them apart. Three bytes are
    // the minimum: 02 03 has both ends but no sequence byte between them.
    EXPECT_TRUE(CzyKompletna(Hex("02 81 03")));
    EXPECT_FALSE(CzyKompletna(Hex("02 03")));
    EXPECT_FALSE(CzyKompletna(Hex("02 81 31 '1'")));
}

TEST(Reading, TerminalFrames)
{
    // The text starts at the fourth byte and ends at the first carriage return, so the '34' behind
    // it in the next case is ignored.
    EXPECT_EQ(KodKreskowy(Hex("02 11 31 '5901234123457' 0D 03")), "5901234123457");
    EXPECT_EQ(KodKreskowy(Hex("02 11 31 '12' 0D '34' 03")), "12");
    EXPECT_EQ(KodKreskowy(Hex("02 11 31 03")), "");
    EXPECT_EQ(Klawisz(Hex("02 11 32 'X' 03")), 'X');
    EXPECT_EQ(TekstPamieci(Hex("02 81 47 03")), "");
    EXPECT_EQ(TekstPamieci(Hex("02 81 47 'abc' 0D 03")), "abc");
    EXPECT_EQ(TekstPamieci(Hex("02 81 47 'abc' 03")), "abc");

    struct StatusCase {
        std::string frame;
        int digit, flags;
        std::string firmware;
    };
    // The digit is the fourth byte less 0x30 in eight bits: 'A' (0x41) gives 0x11, and in the
    // shortest frame the end byte 03 wraps to 0xD3. The flags are the fifth byte with its top bit
    // cleared, so BF reads as 3F.
    const StatusCase statuses[] = {
        {Hex("02 81 38 '0' BF 'V1.2' 0D 03"), 0, 0x3F, "V1.2"},
        {Hex("02 81 38 '3' 80 0D 03"), 3, 0, ""},
        {Hex("02 81 38 'A' 85 'FW' 03"), 0x11, 0x05, "FW"}, // no CR: stops before the end byte
        {Hex("02 81 38 '1' 03"), 1, 0x03, ""},              // the end byte read as flags, no text
        {Hex("02 81 38 03"), 0xD3, 0, ""},                  // too short for flags
    };
    for (const auto &c : statuses) {
        SCOPED_TRACE(ToHex(c.frame));
        const auto s = CzytajStatus(c.frame);
        EXPECT_EQ(s.cyfra, c.digit);
        EXPECT_EQ(s.flagi, c.flags);
        EXPECT_EQ(s.firmware, c.firmware);
    }

    const std::string forty(40, 'D');
    struct DisplayCase {
        std::string frame;
        std::string text;
        int cursor;
    };
    // The cursor is read from the two bytes before the end byte, and the text stops at a carriage
    // return or where those two begin. A leading space is accepted but a trailing one gives 0, and
    // "-1" becomes 255 in eight bits. With a lone '1' the pair is the command byte 0x37, itself
    // the character '7', and '1', hence 71.
    const DisplayCase displays[] = {
        {Hex("02 81 37 '" + forty + "' 31 32 03"), forty, 12},
        {Hex("02 81 37 '" + forty + "' 20 35 03"), forty, 5},
        {Hex("02 81 37 '" + forty + "' 'AB' 03"), forty, 0},
        {Hex("02 81 37 'ab' 0D 'cd' '07' 03"), "ab", 7},
        {Hex("02 81 37 '-1' 03"), "", 255},
        {Hex("02 81 37 '5 ' 03"), "", 0},
        {Hex("02 81 37 '1' 03"), "", 71}, // the command byte is one of the two
        {Hex("02 81 37 03"), "", 0},
    };
    for (const auto &c : displays) {
        SCOPED_TRACE(ToHex(c.frame));
        const auto d = CzytajWyswietlacz(c.frame);
        EXPECT_EQ(d.tekst, c.text);
        EXPECT_EQ(d.kursor, c.cursor);
    }
}
