// The plans: what each command sends, the conversions and the warnings; texts files.
#include "command_apply.h"
#include "commands.h"
#include "fake_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace velq;

namespace {

// Checks what velq would send, without a terminal: plan functions turn arguments into steps and
// warnings, Send passes one step to a library, and LoadApplyFile builds a plan from a texts file.
// Plans are plain data, so the tests compare their steps directly, and FakeLibrary serves the test
// of Send. Tests that need files of their own write them into a TempDir, which is removed with its
// contents when the test ends. Display, fixed and advertisement texts leave in code page 852,
// memory texts in code page 1250.
struct TempDir {
    TempDir()
    {
        // The test's name keeps the directories of different tests apart. current_test_info() is
        // null outside a running test, so a TempDir must be created inside one.
        path = std::filesystem::temp_directory_path() /
               ("velq-commands-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string Write(const std::string &name, const std::string &contents) const
    {
        // Binary mode keeps \r\n and single code page bytes as given. The unnamed stream is closed
        // at the end of the statement, so the file is complete before its path is returned.
        std::ofstream(path / name, std::ios::binary) << contents;
        return (path / name).string();
    }
    std::filesystem::path path;
};

} // namespace

TEST(Commands, DisplayConvertsTo852AndReportsReplacements)
{
    DisplayArguments a;
    a.text = "Zażółć ñ €";
    const Plan plan = DisplayPlan(a);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].command, Command::Display);
    // ż, ó, ł and ć become BE, A2, 88 and 86 in code page 852. It has no ñ and no €, so those go
    // as plain letters with one warning each.
    EXPECT_EQ(plan.steps[0].text, "Za\xBE\xA2\x88\x86 n E");
    ASSERT_EQ(plan.warnings.size(), 2u);
    EXPECT_NE(plan.warnings[0].find("U+00F1"), std::string::npos) << plan.warnings[0];
    EXPECT_NE(plan.warnings[0].find("sent as 'n'"), std::string::npos);

    a.text = "Cena";
    a.line2 = "12,99 zł";
    // A start position selects the command that does not clear the display. The first line is
    // filled to 20 columns, 4 letters and 16 blanks, so that line2 begins the second.
    a.at = 1;
    a.cursor = 40;
    a.sound = 3;
    const Plan at = DisplayPlan(a);
    EXPECT_EQ(at.steps[0].command, Command::DisplayWithoutClearing);
    EXPECT_EQ(at.steps[0].text, "Cena" + std::string(16, ' ') + "12,99 z\x88");
    EXPECT_EQ(at.steps[0].cursor, 40);
    EXPECT_EQ(at.steps[0].sound, 3);
    EXPECT_TRUE(at.warnings.empty());

    a = {};
    // One character more than two lines of 20 hold.
    a.text = std::string(41, 'x');
    EXPECT_EQ(DisplayPlan(a).warnings.size(), 1u);
}

TEST(Commands, MemoryPaddedOrCutTo128)
{
    Plan plan = WriteMemoryPlan(7, "ą");
    // In code page 1250 ą is B9, not the A5 of code page 852. The length is counted after
    // conversion: ą is two bytes in UTF-8 but one here, so 127 blanks follow. Padding gives no
    // warning, cutting does.
    EXPECT_EQ(plan.steps[0].text, "\xB9" + std::string(127, ' '));
    EXPECT_EQ(plan.steps[0].number, 7);
    EXPECT_TRUE(plan.warnings.empty());
    plan = WriteMemoryPlan(0, std::string(130, 'm'));
    EXPECT_EQ(plan.steps[0].text, std::string(128, 'm'));
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_NE(plan.warnings[0].find("cut to 128"), std::string::npos);
}

TEST(Commands, FixedAndAdvertisementTextsAsTheWindowsPrepareThem)
{
    Plan plan = FixedTextPlan(2, "AB");
    EXPECT_EQ(plan.steps[0].command, Command::FixedText);
    EXPECT_EQ(plan.steps[0].number, 2);
    // Centred in 20 columns: (20 - 2) / 2 = 9 blanks on each side.
    EXPECT_EQ(plan.steps[0].text, std::string(9, ' ') + "AB" + std::string(9, ' '));

    plan = AdvertisementTextPlan(3, "ł", "2", 15, 4);
    EXPECT_EQ(plan.steps[0].number, 2) << "text 3 goes as number 2";
    // Advertisement lines are not centred: each starts at the left and is filled to 20.
    EXPECT_EQ(plan.steps[0].text, "\x88" + std::string(19, ' ') + "2" + std::string(19, ' '));
    EXPECT_EQ(plan.steps[0].seconds, 15);
    EXPECT_EQ(plan.steps[0].attribute, 4);
    EXPECT_EQ(AdvertisementTextPlan(1, "  ", "", 5, 0).steps[0].text, "\n\n");

    plan = AdvertisementsClearPlan();
    ASSERT_EQ(plan.steps.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(plan.steps[i].number, i);
        EXPECT_EQ(plan.steps[i].text, "\n\n");
        EXPECT_EQ(plan.steps[i].seconds, 0);
    }
}

TEST(Commands, SendCallsTheLibraryWithTheArguments)
{
    FakeLibrary library;
    Plan plan = AdvertisementTextPlan(10, "A", "B", 9, 2);
    Send(library, "198.18.0.10", plan.steps[0]);
    Send(library, "198.18.0.10", SwitchPlan(Switch::ScannerPower, false).steps[0]);
    Send(library, "198.18.0.10", SwitchPlan(Switch::Backlight, true).steps[0]);
    ASSERT_EQ(library.calls.size(), 3u);
    EXPECT_EQ(library.calls[0].command, "SetAdvertisementText");
    // The two nines have different sources: the number is text 10 minus 1, the seconds are the 9
    // passed in.
    EXPECT_EQ(library.calls[0].number, 9);
    EXPECT_EQ(library.calls[0].seconds, 9);
    EXPECT_EQ(library.calls[0].attribute, 2);
    EXPECT_EQ(library.calls[1].command, "ScannerPowerSupply");
    EXPECT_EQ(library.calls[1].number, 0);
    EXPECT_EQ(library.calls[2].command, "BackLight");
    EXPECT_EQ(library.calls[2].number, 1);
}

TEST(Apply, FixedTextsFile)
{
    TempDir dir;
    const std::string file = dir.Write(
        "t.sta", "[teksty stale]\r\nIP=198.18.0.10\r\ntekst0=AB\r\ntekst1=\xB9\r\ntekst3=     Z SERWEREM\r\n");
    const ApplyFile loaded = LoadApplyFile(file, true);
    ASSERT_TRUE(loaded.error.empty()) << loaded.error;
    EXPECT_EQ(loaded.address, "198.18.0.10");
    // The file lacks tekst2, but all four texts are sent, so step 2 holds 20 blanks.
    ASSERT_EQ(loaded.plan.steps.size(), 4u);
    EXPECT_EQ(loaded.plan.steps[0].text, std::string(9, ' ') + "AB" + std::string(9, ' '));
    // ą is B9 in the file and A5 in code page 852. Of the 19 spare columns the odd one goes to the
    // right.
    EXPECT_EQ(loaded.plan.steps[1].text, std::string(9, ' ') + "\xA5" + std::string(10, ' '));
    EXPECT_EQ(loaded.plan.steps[2].text, std::string(20, ' '));
    // Centring the value with its five leading blanks, 15 characters, would have put 7 blanks
    // before the Z; it gets 5.
    EXPECT_EQ(loaded.plan.steps[3].text, std::string(5, ' ') + "Z SERWEREM" + std::string(5, ' '));
}

TEST(Apply, AdvertisementTextsFileWithSwitchOn)
{
    TempDir dir;
    const std::string file = dir.Write("r.rek", "[teksty reklamowe]\nIP=0.0.0.0\ntekst11=1\ntekst12=2\nczas1=7\n"
                                                "czas2=0\nczas4=150\ntekst31=x\n");
    ApplyFile loaded = LoadApplyFile(file, true);
    ASSERT_TRUE(loaded.error.empty()) << loaded.error;
    ASSERT_EQ(loaded.plan.steps.size(), 11u);
    EXPECT_EQ(loaded.plan.steps[0].text, "1" + std::string(19, ' ') + "2" + std::string(19, ' '));
    EXPECT_EQ(loaded.plan.steps[0].seconds, 7);
    EXPECT_EQ(loaded.plan.steps[1].text, "\n\n");
    EXPECT_EQ(loaded.plan.steps[1].seconds, 1) << "text 2's time is at least 1";
    EXPECT_EQ(loaded.plan.steps[2].text, "x" + std::string(39, ' '));
    // czas4=150 is brought down to 99, the most that the two digits of time in the frame can hold.
    EXPECT_EQ(loaded.plan.steps[3].seconds, 99);
    // Ten texts fill steps 0 to 9, and the switch comes after them. Passing false as the second
    // argument leaves it out.
    EXPECT_EQ(loaded.plan.steps[10].command, Command::AdvertisementsOn);
    EXPECT_EQ(LoadApplyFile(file, false).plan.steps.size(), 10u);
}

TEST(Apply, BadFilesNameTheFileAndTheReason)
{
    TempDir dir;
    // The extension .sta or .rek fixes which section is expected; with another the contents
    // decide, and a file with both sections is refused. /dev/zero has to be turned away before
    // reading, since it has no end.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(dir.path / "missing.sta").string(), "no such file"},
        {dir.path.string(), "is a directory"},
        {dir.Write("other.sta", "[teksty reklamowe]\nIP=1.2.3.4\n"),
         "not a fixed texts file (expected a section [teksty stale] with the keys IP, tekst0 .. tekst3)"},
        {dir.Write("other.rek", "just some text\n"),
         "not an advertisement texts file (expected a section [teksty reklamowe] with the keys IP, tekst11, "
         "tekst12, czas1 .. tekst101, tekst102, czas10)"},
        {dir.Write("other.txt", "[x]\na=b\n"), "not a texts file (expected a section [teksty stale] with the keys"},
        {dir.Write("both.txt", "[teksty stale]\ntekst0=a\n[teksty reklamowe]\nczas1=2\n"), "but found both"},
        {"/dev/zero", "not a regular file"},
    };
    for (const auto &c : cases) {
        const ApplyFile loaded = LoadApplyFile(c.path, true);
        // rfind from position 0 can match at the start alone, so this tests that the message
        // begins with the path.
        EXPECT_EQ(loaded.error.rfind(c.path + ": ", 0), 0u) << loaded.error;
        EXPECT_NE(loaded.error.find(c.reason), std::string::npos) << loaded.error;
    }
    // Another extension goes by the section it holds.
    const ApplyFile byContents = LoadApplyFile(dir.Write("texts.ini", "[Teksty Stale]\ntekst0=A\n"), true);
    // The section is found although its capitals differ, and the three missing texts still get
    // their steps.
    EXPECT_TRUE(byContents.error.empty()) << byContents.error;
    EXPECT_EQ(byContents.plan.steps.size(), 4u);
}

// The test application writes code page 1250; a file saved by a UTF-8 editor is read
// as UTF-8, said once as a warning, and sends the same bytes.
TEST(Apply, Utf8TextsFilesAreReadAsUtf8WithAWarning)
{
    TempDir dir;
    const std::string cp1250 = "[teksty stale]\r\ntekst0=\xA3oso\x9C\r\n";       // Łosoś in code page 1250
    const std::string utf8 = "[teksty stale]\r\ntekst0=\xC5\x81oso\xC5\x9B\r\n"; // Łosoś in UTF-8
    const std::string bom = "\xEF\xBB\xBF";
    // Five characters after conversion, though seven bytes in UTF-8: the 15 spare columns make 7
    // blanks before and 8 after.
    const std::string expected = std::string(7, ' ') + "\x9Doso\x98" + std::string(8, ' '); // code page 852
    // D0 96 is valid UTF-8 for a letter that code page 1250 lacks, so a single ? takes its place.
    // In C5 81 C5 the last byte starts a character that is not finished, so the file is not valid
    // UTF-8 and is taken as code page 1250 without a warning.
    const struct {
        const char *name;
        std::string contents;
        std::string text0;   // fixed text 0 as sent
        std::string warning; // part of the one warning, or empty for none
    } cases[] = {
        {"code page 1250", cp1250, expected, ""},
        {"ASCII", "[teksty stale]\ntekst0=AB\n", std::string(9, ' ') + "AB" + std::string(9, ' '), ""},
        {"UTF-8", utf8, expected, "read as UTF-8 (it is valid UTF-8)"},
        {"UTF-8 with a byte-order mark", bom + utf8, expected, "it begins with a UTF-8 byte-order mark"},
        {"ASCII with a byte-order mark", bom + "[teksty stale]\ntekst0=AB\n",
         std::string(9, ' ') + "AB" + std::string(9, ' '), "byte-order mark"},
        {"UTF-8 beyond code page 1250", "[teksty stale]\ntekst0=\xD0\x96\n",
         std::string(9, ' ') + "?" + std::string(10, ' '), "characters that code page 1250 lacks became '?'"},
        {"broken UTF-8 is code page 1250", "[teksty stale]\ntekst0=\xC5\x81\xC5\n",
         std::string(8, ' ') + "\xC5\x81\xC5" + std::string(9, ' '), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ApplyFile loaded = LoadApplyFile(dir.Write("t.sta", c.contents), true);
        ASSERT_TRUE(loaded.error.empty()) << loaded.error;
        ASSERT_EQ(loaded.plan.steps.size(), 4u);
        EXPECT_EQ(loaded.plan.steps[0].text, c.text0);
        if (c.warning.empty()) {
            // front() is evaluated only if the check fails, so it is not called on an empty list.
            EXPECT_TRUE(loaded.plan.warnings.empty()) << loaded.plan.warnings.front();
        } else {
            ASSERT_EQ(loaded.plan.warnings.size(), 1u);
            EXPECT_NE(loaded.plan.warnings[0].find(c.warning), std::string::npos) << loaded.plan.warnings[0];
            EXPECT_NE(loaded.plan.warnings[0].find("code page 1250"), std::string::npos) << loaded.plan.warnings[0];
        }
    }
}

// The sample files installed with velq load as they stand.
TEST(Apply, SampleFilesLoad)
{
    const std::filesystem::path examples = VELQ_EXAMPLES_DIR;
    const ApplyFile fixed = LoadApplyFile((examples / "przyklad.sta").string(), true);
    ASSERT_TRUE(fixed.error.empty()) << fixed.error;
    EXPECT_EQ(fixed.address, "198.18.0.10");
    EXPECT_EQ(fixed.plan.steps.size(), 4u);
    EXPECT_TRUE(fixed.plan.warnings.empty());
    const ApplyFile ads = LoadApplyFile((examples / "promocja.rek").string(), true);
    ASSERT_TRUE(ads.error.empty()) << ads.error;
    EXPECT_EQ(ads.address, "198.18.0.10");
    ASSERT_EQ(ads.plan.steps.size(), 11u);
    EXPECT_EQ(ads.plan.steps[0].seconds, 5);
    EXPECT_NE(ads.plan.steps[0].text.find("\x9Doso\x98 29,99 z\x88/kg"), std::string::npos) << "Łosoś in code page 852";
    EXPECT_TRUE(ads.plan.warnings.empty());
    for (const char *name : {"przyklad.sta", "promocja.rek"}) {
        std::ifstream in(examples / name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("\r\n"), std::string::npos) << name << ": CRLF line ends";
        // The first line feed must belong to the first \r\n; a bare one earlier in the file would
        // be found at a smaller position.
        EXPECT_EQ(bytes.find_first_of('\n'), bytes.find("\r\n") + 1) << name;
    }
}
