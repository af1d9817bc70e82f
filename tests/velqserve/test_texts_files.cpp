// The texts a terminal gets: from the test application's .sta/.rek files, prepared as
// its windows prepare them, or from the configuration's lines.
#include "temp_dir.h"
#include "texts_files.h"

#include <gtest/gtest.h>

namespace velqserve {
namespace {

using test::TempDir;

TEST(TextsFiles, FixedTextsFileCentredIn852)
{
    TempDir dir;
    TextsConfig texts;
    // Code page 1250 as the application writes it: "ą" is 0xB9.
    texts.fixedFile =
        dir.Write("s.sta", "[teksty stale]\r\nIP=0.0.0.0\r\ntekst0=AB\r\ntekst1=\xB9\r\ntekst3=     Z SERWEREM\r\n");
    TextsResult r = BuildTexts(texts);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.requests.size(), 4u);
    EXPECT_EQ(r.requests[0].kind, TerminalRequest::Kind::FixedText);
    EXPECT_EQ(r.requests[0].text, std::string(9, ' ') + "AB" + std::string(9, ' '));
    EXPECT_EQ(r.requests[1].text, std::string(9, ' ') + "\xA5" + std::string(10, ' '));
    EXPECT_EQ(r.requests[2].text, std::string(20, ' '));
    EXPECT_EQ(r.requests[3].text, "     Z SERWEREM     ");
    EXPECT_EQ(r.requests[3].number, 3);
}

TEST(TextsFiles, AdvertisementFileAllTenBlankOnesDeleted)
{
    TempDir dir;
    TextsConfig texts;
    texts.advertisementsFile = dir.Write("r.rek", "[teksty reklamowe]\nIP=1.2.3.4\ntekst11=1\ntekst12=\xB3\nczas1=7\n"
                                                  "czas2=0\ntekst31=x\nczas3=150\n");
    TextsResult r = BuildTexts(texts);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.requests.size(), 10u);
    EXPECT_EQ(r.requests[0].kind, TerminalRequest::Kind::AdvertisementText);
    EXPECT_EQ(r.requests[0].text, "1" + std::string(19, ' ') + "\x88" + std::string(19, ' '));
    EXPECT_EQ(r.requests[0].seconds, 7);
    EXPECT_EQ(r.requests[1].text, "\n\n");
    EXPECT_EQ(r.requests[1].seconds, 1) << "the second time field starts at 1";
    EXPECT_EQ(r.requests[2].seconds, 99);
    EXPECT_EQ(r.requests[9].number, 9);
    EXPECT_EQ(r.requests[9].seconds, 1);
}

TEST(TextsFiles, FilesThatCannotBeUsed)
{
    TempDir dir;
    TextsConfig texts;
    texts.fixedFile = dir / "missing.sta";
    EXPECT_NE(BuildTexts(texts).error.find("no such texts file"), std::string::npos);
    texts.fixedFile = dir.Write("wrong.sta", "[teksty reklamowe]\nIP=0.0.0.0\n");
    EXPECT_NE(BuildTexts(texts).error.find("no section [teksty stale]"), std::string::npos);
}

TEST(TextsFiles, ConfigurationLines)
{
    TextsConfig texts;
    EXPECT_TRUE(BuildTexts(texts).requests.empty()) << "nothing configured: nothing sent";
    texts.fixed[2] = "BRAK ŁĄCZNOŚCI";
    texts.advertisements[1] = AdvertisementLines{"Świeże", "pieczywo", 4};
    TextsResult r = BuildTexts(texts);
    ASSERT_EQ(r.requests.size(), 11u);
    EXPECT_EQ(r.requests[0].number, 2);
    EXPECT_EQ(r.requests[0].text, "   BRAK \x9D\xA4"
                                  "CZNO\x97"
                                  "CI   ");
    EXPECT_EQ(r.requests[1].text, "\n\n");
    EXPECT_EQ(r.requests[1].seconds, 0);
    EXPECT_EQ(r.requests[2].text, "\x97wie\xBE"
                                  "e" +
                                      std::string(14, ' ') + "pieczywo" + std::string(12, ' '));
    EXPECT_EQ(r.requests[2].seconds, 4);
    EXPECT_EQ(r.requests[2].number, 1);
}

} // namespace
} // namespace velqserve
