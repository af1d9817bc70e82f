// The service on a fake network: the channel table, routing, address test, ticks and
// the texts handed to callbacks.
#include "support.h"

#include <gtest/gtest.h>

using namespace testy;
using velquard::TypObiektNasluchujacy;

namespace {

// Drives a service object directly with datagrams, commands and ticks, and checks both its
// outputs: the frames sent, which FakeEndpoint collects, and the reports, which land in Recorder.
// A channel is made by the first valid command or non-empty datagram for an address and found
// again through the plain dotted form. Calls to TaktZegara replace the clock: a request left
// unanswered is reported as timed out at the third. Recorder::inside lets a test call the service
// again from within a report.
const std::string PL_BAD_ADDRESS = "niepoprawny lub niezdefiniowany adres IP";

class Service : public ::testing::Test {
protected:
    // Recorder is shared by the whole program, so events left by one test would show up in the
    // next.
    void SetUp() override { Recorder::Clear(); }
    void TearDown() override { Recorder::Clear(); }
    // Declared before the service, which takes it in its constructor: members are built in this
    // order and destroyed in reverse.
    FakeEndpoint endpoint;
    TypObiektNasluchujacy service{endpoint, RecordingCallbacks()};
};

} // namespace

TEST_F(Service, ChannelsAreCreatedPerSourceAddress)
{
    service.OdebranoDane("198.18.0.10", Hex("02 11 31 '1' 03"));
    EXPECT_EQ(service.LiczbaKanalow(), 1);
    EXPECT_EQ(service.Kanal(1).AdresIP(), "198.18.0.10");
    service.OdebranoDane("198.18.0.10", Hex("02 12 31 '2' 03"));
    EXPECT_EQ(service.LiczbaKanalow(), 1);
    service.OdebranoDane("10.9.8.7", "no frame at all"); // anybody's datagram gets a channel
    EXPECT_EQ(service.LiczbaKanalow(), 2);
    service.OdebranoDane("10.9.8.6", ""); // a zero-byte datagram does not
    EXPECT_EQ(service.LiczbaKanalow(), 2);
    EXPECT_EQ(&service.DajKanal("198.18.0.10"), &service.Kanal(1));
}

TEST_F(Service, CommandCreatesTheChannelTheReplyWillFind)
{
    service.OdczytajStatus("198.18.0.20");
    ASSERT_EQ(service.LiczbaKanalow(), 1);
    EXPECT_EQ(endpoint.sent[0].address, "198.18.0.20");
    // The reply carries sequence 01 while the request went out with 81, and it still frees the
    // channel.
    service.OdebranoDane("198.18.0.20", Hex("02 01 38 '0' 80 'v' 0D 03"));
    EXPECT_EQ(service.LiczbaKanalow(), 1);
    EXPECT_FALSE(service.Kanal(1).Zajety());

    // Leading zeros name the same terminal, so the same channel.
    service.OdczytajStatus("198.18.000.20");
    EXPECT_EQ(service.LiczbaKanalow(), 1);
    EXPECT_EQ(endpoint.sent.back().address, "198.18.0.20");
}

// Every spelling that passes the address test names the channel of its plain dotted
// form, which the terminal's answers come from: one reply callback, no timeout, and
// every report names that form.
TEST_F(Service, EverySpellingOfAnAddressNamesTheChannelOfItsPlainForm)
{
    // Code page 1250 bytes. The literal is split after \xF1 because a hex escape takes in all hex
    // digits that follow, and the c of "czenia" would be one.
    const std::string PL_BUSY = "trwa obs\xB3uga sekwencji; nale\xBFy poczekac do jej zako\xF1"
                                "czenia";
    struct Case {
        std::string spelling, plain;
    };
    // Parts may be decimal, octal or hex, and the last part fills the bytes that remain.
    // 3323068426 is 0xC612000A, byte by byte 198, 18, 0 and 10; in 198.18.0 the last 0 covers two
    // bytes and gives 198.18.0.0.
    const Case cases[] = {
        {"198.18.0.10 ", "198.18.0.10"}, {"198.18.00.10", "198.18.0.10"}, {"0xC6.18.0.10", "198.18.0.10"},
        {"3323068426", "198.18.0.10"},   {"198.18.0", "198.18.0.0"},      {"0x7f.1", "127.0.0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("[" + c.spelling + "]");
        Recorder::Clear();
        // A new service for each case, so that the channel count starts at 0 and the first frame
        // has sequence 81.
        FakeEndpoint network;
        TypObiektNasluchujacy fresh{network, RecordingCallbacks()};
        fresh.OdczytajStatus(c.spelling);
        ASSERT_EQ(network.sent, std::vector<Sent>{Sent({c.plain, Hex("02 81 38 03")})});
        fresh.Dzwiek(c.spelling, 1); // busy: reported under the plain form
        fresh.OdebranoDane(c.plain, Hex("02 81 38 '0' 80 'v' 0D 03"));
        for (int tick = 0; tick < 3; ++tick)
            fresh.TaktZegara();
        EXPECT_EQ(Recorder::events, (std::vector<Event>{Error(c.plain, 7, 10, PL_BUSY), Status(c.plain, 0, 0, "v")}));
        EXPECT_EQ(fresh.LiczbaKanalow(), 1);
        EXPECT_EQ(fresh.Kanal(1).AdresIP(), c.plain);
        EXPECT_EQ(network.sent.size(), 2u) << "the request and the reply's acknowledgement, no retransmission";
    }
}

TEST_F(Service, LongDatagramIsCutTo4096Bytes)
{
    // A frame, filler, and a frame whose start are the last three bytes of the 4,096.
    std::string datagram = Hex("02 11 31 '42' 03");
    // The first frame takes 6 bytes, so 4,087 filler bytes bring the datagram to 4,093. The next
    // three, 02 12 31, sit at offsets 4,093 to 4,095, the last that are kept.
    datagram.append(4093 - datagram.size(), 'z');
    datagram.append(Hex("02 12 31 '9' 03")); // '9' and the end byte: beyond the cut
    datagram.append(5000 - datagram.size(), 'z');
    service.OdebranoDane("198.18.0.10", datagram);
    EXPECT_EQ(Recorder::events, std::vector<Event>{Barcode("198.18.0.10", "42", 0)});
    EXPECT_EQ(ToHex(service.Kanal(1).Bufor()), "02 12 31") << "what lay beyond byte 4,096 never came";
    // The next datagram completes the kept start: the code is 5, the digit now sent, not the 9
    // that was cut off.
    service.OdebranoDane("198.18.0.10", Hex("'5' 03"));
    EXPECT_EQ(Recorder::events.back(), Barcode("198.18.0.10", "5", 0));
}

TEST_F(Service, AddressTestRejectsWhatInetAddrRejects)
{
    struct Case {
        std::string address;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.1.10", true}, {"10.1", true},       {"0x7f.1", true},     {"017.0.0.1", true},
        {"3232235786", true},   {"0.0.0.0", true},    {"", false},          {"255.255.255.255", false},
        {"terminal", false},    {"1.2.3.4.5", false}, {"256.1.1.1", false}, {std::string(256, '1'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(service.CzyPoprawnyAdresIP(c.address), c.valid);
    }
}

TEST_F(Service, InvalidAddressReportsTheCommandsKindAndCreatesNothing)
{
    struct Case {
        const char *command;
        std::function<void(const std::string &)> call;
        int kind;
    };
    // The kind in the report need not be the slot a request waits in: a display text is refused
    // under kind 6 here, but waits in slot 2.
    const Case cases[] = {
        {"status", [&](auto &a) { service.OdczytajStatus(a); }, 1},
        {"fixed text", [&](auto &a) { service.WpiszTekstStaly(a, 0, "x"); }, 3},
        {"advertisement", [&](auto &a) { service.WpiszTekstReklamowy(a, 0, "x", 1, 0); }, 2},
        {"display", [&](auto &a) { service.WpiszTekstNaWyswietlacz(a, "x", 0); }, 6},
        {"display no clearing", [&](auto &a) { service.WpiszTekstNaWyswietlaczBezKasowania(a, "x", 1, 0, 0); }, 6},
        {"memory write", [&](auto &a) { service.WpiszTekstDoPamieci(a, 0, "x"); }, 5},
        {"memory read", [&](auto &a) { service.OdczytajTekstZPamieci(a, 0); }, 5},
        {"scanner", [&](auto &a) { service.ObslugaCzytnikaKodow(a, 1); }, 7},
        {"scanner power", [&](auto &a) { service.ZasilanieCzytnikaKodow(a, 1); }, 7},
        {"advertisements on", [&](auto &a) { service.WlaczTekstyReklamowe(a); }, 7},
        {"backlight", [&](auto &a) { service.PodswietlenieWyswietlenia(a, 1); }, 7},
        {"sound", [&](auto &a) { service.Dzwiek(a, 1); }, 7},
        {"display read", [&](auto &a) { service.OdczytajWyswietlacz(a); }, 11},
        {"last key", [&](auto &a) { service.OdczytajOstatniKlawisz(a); }, 10},
        {"last barcode", [&](auto &a) { service.OdczytajOstatniBarkod(a); }, 9},
    };
    for (const auto &c : cases) {
        for (const std::string address : {"255.255.255.255", "", "abc"}) {
            SCOPED_TRACE(std::string(c.command) + " to [" + address + "]");
            Recorder::events.clear();
            c.call(address);
            EXPECT_EQ(Recorder::events, std::vector<Event>{Error(address, c.kind, 7, PL_BAD_ADDRESS)});
        }
    }
    // After 45 refused calls, 15 commands by three addresses, the table is still empty.
    EXPECT_EQ(service.LiczbaKanalow(), 0);
    EXPECT_TRUE(endpoint.sent.empty());
}

TEST_F(Service, TicksVisitEveryChannelAndOnlyThoseThatExistedAtTheStart)
{
    service.TaktZegara(); // empty table: nothing
    service.Dzwiek("198.18.0.1", 1);
    service.Dzwiek("198.18.0.2", 1);
    bool created = false;
    Recorder::inside = [&](const Event &) {
        if (!created) {
            created = true;
            service.Dzwiek("198.18.0.3", 1); // a new channel during the tick
        }
    };
    service.TaktZegara();
    service.TaktZegara();
    // Drops the two requests and whatever the first two ticks sent, so that the count below covers
    // the third tick alone.
    endpoint.sent.clear();
    service.TaktZegara(); // both time out; the first report creates channel 3
    EXPECT_EQ(Recorder::events.size(), 2u);
    ASSERT_EQ(endpoint.sent.size(), 1u) << "only the new request itself";
    EXPECT_EQ(service.DajKanal("198.18.0.3").Slot(7).Powtorzenia, 0) << "first visited at the next tick";
    service.TaktZegara();
    EXPECT_EQ(service.DajKanal("198.18.0.3").Slot(7).Powtorzenia, 1);
    EXPECT_EQ(endpoint.sent.back().address, "198.18.0.3");
}

TEST_F(Service, CallbackTextsAreCutTo254Bytes)
{
    // 254 bytes pass whole; of 300 the last 46 are lost.
    const std::string code254(254, 'c'), code300(300, 'd');
    service.OdebranoDane("198.18.0.10", Hex("02 11 31 '" + code254 + "' 03"));
    service.OdebranoDane("198.18.0.10", Hex("02 12 31 '" + code300 + "' 03"));
    ASSERT_EQ(Recorder::events.size(), 2u);
    EXPECT_EQ(Recorder::events[0].text, code254);
    EXPECT_EQ(Recorder::events[1].text, code300.substr(0, 254));
}

TEST_F(Service, TableSurvivesGrowthDuringACallback)
{
    // Creating many channels from inside a delivery must not disturb the running one.
    Recorder::inside = [&](const Event &e) {
        if (e.callback != "barcode")
            return;
        for (int i = 0; i < 1000; ++i)
            service.Dzwiek("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 0);
    };
    service.OdebranoDane("198.18.0.10", Hex("02 11 31 '1' 03"));
    EXPECT_EQ(service.LiczbaKanalow(), 1001);
    // Otherwise the second barcode would run the loop again over channels that already wait.
    Recorder::inside = nullptr;
    service.OdebranoDane("198.18.0.10", Hex("02 12 31 '2' 03"));
    EXPECT_EQ(Recorder::events.back(), Barcode("198.18.0.10", "2", 0));
}
