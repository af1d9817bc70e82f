// The result lines: text columns, JSON that parses, escaping of what a terminal sends.
#include "commands.h"
#include "output.h"

#include <gtest/gtest.h>

using namespace velq;

TEST(Output, TextLineColumns)
{
    EXPECT_EQ(RenderLine({"198.18.0.10", "ok", "display written", {}}, Format::Text),
              "198.18.0.10      ok       display written");
    EXPECT_EQ(RenderLine({"198.18.0.10", "timeout", "", {}}, Format::Text), "198.18.0.10      timeout");
}

TEST(Output, JsonLineParsesWithItsFields)
{
    Line line{"198.18.0.10", "ok", "ignored", {{"cursor", 5}, {"line1", "Zażółć"}}};
    const auto parsed = nlohmann::json::parse(RenderLine(line, Format::Json));
    EXPECT_EQ(parsed["address"], "198.18.0.10");
    EXPECT_EQ(parsed["result"], "ok");
    EXPECT_EQ(parsed["cursor"], 5);
    EXPECT_EQ(parsed["line1"], "Zażółć");
    EXPECT_FALSE(parsed.contains("detail"));
    // Broken UTF-8 never makes the line unparsable.
    Line broken{"198.18.0.10",
                "ok",
                "",
                {{"text", std::string("a\xFF"
                                      "b")}}};
    EXPECT_NO_THROW(nlohmann::json::parse(RenderLine(broken, Format::Json)));
    EXPECT_EQ(nlohmann::json::parse(RenderLine(line, Format::Json, "event"))["event"], "ok");
}

TEST(Output, QuoteEscapesEverythingThatCouldHarm)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
        {"\x1b[2J\x07", "\"\\x1B[2J\\x07\""},
        {"\x7f", "\"\\x7F\""},
        {"zł", "\"zł\""},
        {"\xC2\x9B"
         "1m",
         "\"\\u009B1m\""}, // C1 control (CSI)
        {"bad\xFFutf", "\"bad\\xFFutf\""},
        {"\xE2\x82", "\"\\xE2\\x82\""}, // cut sequence
    };
    for (const auto &c : cases)
        EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(Output, FlagsInWords)
{
    EXPECT_EQ(FlagWords(0x0E),
              (std::vector<std::string>{"advertisements off", "scanner on", "scanner power on", "backlight on"}));
    EXPECT_EQ(FlagWords(0x31), (std::vector<std::string>{"advertisements on", "scanner off", "scanner power off",
                                                         "backlight off", "display damaged", "backup battery low"}));
    const auto json = FlagsJson(0x24);
    EXPECT_EQ(json["scanner_power"], true);
    EXPECT_EQ(json["battery_low"], true);
    EXPECT_EQ(json["scanner"], false);
}

TEST(Output, ReadsDecodeTheTerminalsCodePages)
{
    TerminalResult r;
    r.address = "198.18.0.10";
    // Display: code page 852 (0xA5 ą, 0x88 ł), 40 bytes in two lines.
    r.reply.text = std::string("Cena \xA5\x88") + std::string(13, ' ') + "12,99" + std::string(15, ' ');
    r.reply.cursor = 3;
    Line line = ReadDisplayPlan().describe(r);
    EXPECT_EQ(line.detail, "\"Cena ął             \" \"12,99               \" cursor 3");
    EXPECT_EQ(line.fields["line2"], "12,99               ");

    // Status: firmware in code page 1250, control bytes escaped in the text form.
    r.reply = {};
    r.reply.status = 2;
    r.reply.flags = 0x0B;
    r.reply.text = "V\xB3\x1b";
    line = StatusPlan().describe(r);
    EXPECT_EQ(line.detail, "status 2, advertisements on, scanner on, scanner power off, backlight on, firmware "
                           "\"Vł\\x1B\"");
    EXPECT_EQ(line.fields["firmware"], "V\xC5\x82\x1b");
    EXPECT_EQ(line.fields["flag_byte"], 0x0B);

    r.reply.key = 0x85;
    EXPECT_EQ(LastKeyPlan().describe(r).fields["key_code"], 0x85);
}

TEST(Output, BarcodesShowTheirBytes)
{
    // A barcode has no code page: bytes beyond ASCII, controls, " and \ as \xHH, the
    // same in the text line and in JSON.
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"5901234123457", "5901234123457"},
        {"AB\xB3\xE9\xFF", "AB\\xB3\\xE9\\xFF"},
        {std::string("\x00\x1b[2J\x7F", 6), "\\x00\\x1B[2J\\x7F"},
        {"a\"b\\c", "a\\x22b\\x5Cc"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BarcodeText(c.bytes), c.shown);
        TerminalResult r;
        r.address = "198.18.0.10";
        r.reply.text = c.bytes;
        const Line line = LastBarcodePlan().describe(r);
        EXPECT_EQ(line.detail, "barcode \"" + c.shown + "\"");
        EXPECT_EQ(line.fields["barcode"], c.shown);
    }
}

TEST(Output, FailureNamesTheRequest)
{
    std::vector<Request> steps(11);
    steps[4].command = Command::AdvertisementText;
    steps[4].number = 4;
    TerminalResult r;
    r.address = "198.18.0.10";
    r.outcome = Outcome::Timeout;
    r.settled = 4;
    r.errorText = "transmission timeout";
    const Line line = DescribeFailure(r, steps);
    EXPECT_EQ(line.result, "timeout");
    EXPECT_EQ(line.detail, "no answer after three transmissions at request 5 of 11 (advertisement text 5)")
        << "the timeout is said once";
    EXPECT_EQ(line.fields["error"], "transmission timeout");
    EXPECT_EQ(line.fields["request"], 5);
    r.outcome = Outcome::Busy;
    r.errorText = "sequence is just served; wait until it finishes";
    EXPECT_EQ(DescribeFailure(r, steps).detail,
              "sequence is just served; wait until it finishes at request 5 of 11 (advertisement text 5)");
}
