// The shared text routines without Qt: UTF-8 to code page 1250 and back, and texts
// files read and written through the file system.
#include "code_page.h"
#include "display_text.h"
#include "profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF as they are on disk, so the tests can compare line endings exactly.
std::string Contents(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own folder, removed with its contents afterwards. The test's name is part of
// the path, so tests of this fixture do not see each other's files, and the count of directory
// entries can be exact.
class TextsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("velquard-texts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

} // namespace

TEST(CodePage, Utf8AndCp1250BothWays)
{
    const struct {
        std::string utf8;
        std::string cp1250;
    } cases[] = {
        {"Zażółć gęślą jaźń", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1"},
        {"plain ASCII 0-9", "plain ASCII 0-9"},
        {"", ""},
    };
    // Each pair is checked in both directions, so the table holds just texts that code page 1250
    // can represent in full.
    for (const auto &c : cases) {
        EXPECT_EQ(Utf8NaCp1250(c.utf8), c.cp1250) << c.utf8;
        EXPECT_EQ(Cp1250NaUtf8(c.cp1250), c.utf8) << c.utf8;
    }
    // Characters that code page 1250 lacks, and broken UTF-8, become one '?' each.
    EXPECT_EQ(Utf8NaCp1250("a\xE2\x82\xAC"
                           "b\xE6\x97\xA5"
                           "c"),
              "a\x80"
              "b?c"); // euro is in 1250, 日 is not
    // FF cannot begin a UTF-8 sequence; it costs one '?' and the 'y' after it survives.
    EXPECT_EQ(Utf8NaCp1250("x\xFFy"), "x?y");
}

TEST(CodePage, PolishLettersTo852AndBack)
{
    // TekstNa852 takes code page 1250, not UTF-8, hence the first conversion. The 18 letters
    // become 18 bytes.
    const std::string cp1250 = Utf8NaCp1250("ĄĆĘŁŃÓŚŹŻąćęłńóśźż");
    EXPECT_EQ(TekstNa852(cp1250), "\xA4\x8F\xA8\x9D\xE3\xE0\x97\x8D\xBD\xA5\x86\xA9\x88\xE4\xA2\x98\xAB\xBE");
    EXPECT_EQ(TekstZ852(TekstNa852(cp1250)), cp1250);
}

TEST(DisplayText, CentringAndPadding)
{
    std::string s = "AB";
    // Changes the string in place: of 5 spare spaces 2 go left and 3 right. DopelnienieNapisu
    // returns its result and leaves a text that is already too long whole.
    CentrowanieNapisu(s, 7);
    EXPECT_EQ(s, "  AB   ");
    EXPECT_EQ(DopelnienieNapisu("AB", 5), "AB   ");
    EXPECT_EQ(DopelnienieNapisu("ABCDEF", 5), "ABCDEF");
}

TEST_F(TextsFile, RoundTripKeepsForeignLinesAndWritesCrlf)
{
    const fs::path plik = dir_ / "a.sta";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is read.
    std::ofstream(plik, std::ios::binary) << "; comment\n[other]\nx=1\n[teksty stale]\nIP = 198.18.0.10 \n";
    Profil profil;
    ASSERT_EQ(CzytajProfilZPliku(plik, profil).stan, WynikPliku::Dobrze);
    // Section and key are found regardless of case, and the value comes without the spaces around
    // it.
    EXPECT_EQ(profil.CzytajTekst("TEKSTY STALE", "ip", ""), "198.18.0.10");
    profil.ZapiszTekst("teksty stale", "tekst1", "HELLO");
    ASSERT_EQ(ZapiszProfilDoPliku(plik, profil).stan, WynikPliku::Dobrze);
    // The untouched IP line keeps its own spaces, since saving changes just its line ending from
    // LF to CRLF. The new key is added at the end of its section.
    EXPECT_EQ(Contents(plik), "; comment\r\n[other]\r\nx=1\r\n[teksty stale]\r\nIP = 198.18.0.10 \r\ntekst1=HELLO\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary left";
}

TEST_F(TextsFile, AReplacedFileKeepsItsPermissionsAndALinkItsTarget)
{
    const fs::path plik = dir_ / "a.sta";
    std::ofstream(plik, std::ios::binary) << "[teksty stale]\r\n";
    const auto prawa = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(plik, prawa);
    const fs::path link = dir_ / "link.sta";
    fs::create_symlink(plik.filename(), link);

    Profil profil;
    profil.ZapiszTekst("teksty stale", "IP", "2.2.2.2");
    ASSERT_EQ(ZapiszProfilDoPliku(link, profil).stan, WynikPliku::Dobrze);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(plik), "[teksty stale]\r\nIP=2.2.2.2\r\n");
    EXPECT_EQ(fs::status(plik).permissions(), prawa);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "no temporary left";
}

TEST_F(TextsFile, AFileThatMayNotBeWrittenIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const fs::path plik = dir_ / "ro.sta";
    std::ofstream(plik, std::ios::binary) << "[teksty stale]\r\nIP=1\r\n";
    fs::permissions(plik, fs::perms::owner_read);
    Profil profil;
    profil.ZapiszTekst("teksty stale", "IP", "2");
    const auto wynik = ZapiszProfilDoPliku(plik, profil);
    fs::permissions(plik, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(wynik.stan, WynikPliku::Blad);
    EXPECT_FALSE(wynik.opis.empty());
    EXPECT_EQ(Contents(plik), "[teksty stale]\r\nIP=1\r\n");
}

TEST_F(TextsFile, MissingFileAndFailedWrite)
{
    Profil profil;
    // A missing file has a result of its own, which callers can tell from a failed read.
    EXPECT_EQ(CzytajProfilZPliku(dir_ / "none.rek", profil).stan, WynikPliku::BrakPliku);

    const fs::path plik = dir_ / "keep.rek";
    std::ofstream(plik, std::ios::binary) << "[teksty reklamowe]\r\nIP=1\r\n";
    // The parent folder is not created on saving, so the write fails and the result carries a
    // description.
    const auto wynik = ZapiszProfilDoPliku(dir_ / "no-such-dir" / "x.rek", profil);
    EXPECT_EQ(wynik.stan, WynikPliku::Blad);
    EXPECT_FALSE(wynik.opis.empty());
    EXPECT_EQ(Contents(plik), "[teksty reklamowe]\r\nIP=1\r\n");

    const auto katalog = CzytajProfilZPliku(dir_, profil); // a folder is not a texts file
    EXPECT_EQ(katalog.stan, WynikPliku::Blad);
}
