// The exported functions: start and stop codes, language, version, commands without a
// service, the event loop, and stops and starts from inside callbacks.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace testy;

namespace {

// The six recording callbacks serve every start in these tests. The object is const, so a test
// that needs one missing works on a copy and cannot spoil the set for the tests after it.
const auto CB = RecordingCallbacks();

struct StartResult {
    uint8_t result;
    int32_t code;
    std::string text;
};

// Makes one start through either export and gathers its three results: the returned byte, the code
// and the text. Both exports take the same parameters, so one function pointer and one argument
// list serve for both languages.
StartResult Call(bool english, const velquard::Wywolania &w)
{
    // No test expects code -1, so a start that returned without writing its code would show up in
    // the comparison.
    StartResult r{0, -1, {}};
    char text[255];
    // The buffer starts with no zero byte in it. The text read back below can only match if the
    // start wrote its own terminating zero.
    std::memset(text, 'Z', sizeof text);
    auto start = english ? TerminalServiceStarted : UruchomionoObslugeTerminali;
    r.result = start(&r.code, text, w.OnBarcode, w.OnStatus, w.OnMemory, w.OnDisplay, w.OnKey, w.OnError);
    r.text = text;
    return r;
}

// The numbers 1 to 6 are also the codes the start must return for that callback, so a table row
// needs only one number. With 0 nothing is removed, which the failed-start table uses for a
// complete set.
velquard::Wywolania Without(int missing)
{
    auto w = CB;
    switch (missing) {
    case 1:
        w.OnBarcode = nullptr;
        break;
    case 2:
        w.OnStatus = nullptr;
        break;
    case 3:
        w.OnMemory = nullptr;
        break;
    case 4:
        w.OnDisplay = nullptr;
        break;
    case 5:
        w.OnKey = nullptr;
        break;
    case 6:
        w.OnError = nullptr;
        break;
    }
    return w;
}

class Interface : public WithFakePlatform {};

} // namespace

TEST_F(Interface, MissingCallbacksGiveTheirCodesInEitherLanguage)
{
    struct Case {
        int missing;
        const char *polish, *english;
    };
    // Some literals are split in two because a \x escape takes in every hex digit that follows it.
    // Joined, "\xB9" and "cej" would be read as one escape that swallows the c.
    const Case cases[] = {
        {1,
         "nie zdefiniowano funkcji obs\xB3uguj\xB9"
         "cej kody kreskowe",
         "barcode reading event handler not defined"},
        {2,
         "nie zdefiniowano funkcji obs\xB3uguj\xB9"
         "cej statusy",
         "status return event handler not defined"},
        {3,
         "nie zdefiniowano funkcji obs\xB3uguj\xB9"
         "cej odczyty z pami\xEA"
         "ci",
         "memory reading event handler not defined"},
        {4,
         "nie zdefiniowano funkcji obs\xB3uguj\xB9"
         "cej odczyt zawarto\x9C"
         "ci wy\x9Cwietlacza",
         "display reading event handler not defined"},
        {5,
         "nie zdefiniowano funkcji obs\xB3uguj\xB9"
         "cej klawisze",
         "chars reading event handler not defined"},
        {6,
         "nie zdefiniowano funkcji obs\xB3uguj\xB9"
         "cej b\xB3\xEA"
         "dy",
         "error return event handler not defined"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.missing);
        const auto pl = Call(false, Without(c.missing));
        EXPECT_EQ(pl.result, 0);
        EXPECT_EQ(pl.code, c.missing);
        EXPECT_EQ(pl.text, c.polish);
        EXPECT_EQ(velquard::BiezacaUsluga(), nullptr) << "a failed start leaves no service";
        // Without a service the event loop answers -1 and not 0, so a host can tell "nothing is
        // running" from "no events handled".
        EXPECT_EQ(ObsluzZdarzenia(0), -1);
        EXPECT_EQ(DeskryptorZdarzen(), -1);
        const auto en = Call(true, Without(c.missing));
        EXPECT_EQ(en.code, c.missing);
        EXPECT_EQ(en.text, c.english);
        EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
        // Nothing runs here, but the English stop also puts the language back to Polish, so each
        // round begins in the same state.
        TerminalServiceStop();
    }
    // The longest text, which the host's 69-byte buffer must hold.
    EXPECT_EQ(velquard::OpisBledu(4).size(), 68u);
    // With all six missing the answer is the first in order, code 1: the start reports one missing
    // callback and not a sum or a list.
    const auto allNull = Call(false, velquard::Wywolania{});
    EXPECT_EQ(allNull.code, 1);
}

TEST_F(Interface, StartStopAndDoubleStart)
{
    const auto first = Call(false, CB);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.text, "operacja wykonana bezb\xB3\xEA"
                          "dnie");
    // The pointer is kept to show that the refused second start neither replaces the running
    // service nor ends it.
    auto *service = velquard::BiezacaUsluga();
    ASSERT_NE(service, nullptr);

    const auto second = Call(false, CB);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.code, 9);
    EXPECT_EQ(second.text, "obs\xB3uga terminali jest ju\xBF uruchomiona");
    EXPECT_EQ(velquard::BiezacaUsluga(), service) << "the running service stays";

    // The callbacks are checked before the running service: OnDisplay is missing and a service is
    // running, and the answer is 4. Swapping the two checks would give 9.
    EXPECT_EQ(Call(false, Without(4)).code, 4) << "a missing callback wins over 9";

    ZatrzymanieObslugiTerminali();
    EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
    ZatrzymanieObslugiTerminali(); // a second stop does nothing
    EXPECT_EQ(Call(false, CB).code, 0);
    EXPECT_EQ(velquard::BiezacaUsluga()->LiczbaKanalow(), 0) << "a new start has an empty table";
}

TEST_F(Interface, LanguageFlagFollowsTheEnglishStartAndStop)
{
    ASSERT_EQ(Call(true, CB).code, 0);
    EXPECT_TRUE(velquard::JezykAngielski());
    OdczytajStatus("");
    EXPECT_EQ(Recorder::events.back().text, "improper or undefined IP address") << "English from the start on";

    ZatrzymanieObslugiTerminali();
    EXPECT_EQ(Call(false, CB).text, "operation finished succesfull") << "the Polish stop keeps English";
    TerminalServiceStop();
    EXPECT_FALSE(velquard::JezykAngielski());

    TerminalServiceStop(); // on a stopped library: back to Polish all the same
    EXPECT_FALSE(velquard::JezykAngielski());

    EXPECT_EQ(Call(true, Without(5)).text, "chars reading event handler not defined");
    EXPECT_TRUE(velquard::JezykAngielski()) << "set before the start failed";
    TerminalServiceStop();
    EXPECT_FALSE(velquard::JezykAngielski());
}

namespace {

// Callbacks of a second host set that a failed start hands over: the running service
// must never call them.
int strayCalls = 0;
void VELQUARD_CALL StrayBarcode(const char *, const char *, uint8_t) { ++strayCalls; }
void VELQUARD_CALL StrayStatus(const char *, uint8_t, uint8_t, const char *) { ++strayCalls; }
void VELQUARD_CALL StrayMemory(const char *, const char *) { ++strayCalls; }
void VELQUARD_CALL StrayDisplay(const char *, const char *, uint8_t) { ++strayCalls; }
void VELQUARD_CALL StrayKey(const char *, uint8_t, uint8_t) { ++strayCalls; }
void VELQUARD_CALL StrayError(const char *, uint8_t, uint8_t, const char *) { ++strayCalls; }

velquard::Wywolania StrayWithout(int missing)
{
    velquard::Wywolania w{StrayBarcode, StrayStatus, StrayMemory, StrayDisplay, StrayKey, StrayError};
    const auto recording = Without(missing);
    if (!recording.OnBarcode)
        w.OnBarcode = nullptr;
    if (!recording.OnStatus)
        w.OnStatus = nullptr;
    if (!recording.OnMemory)
        w.OnMemory = nullptr;
    if (!recording.OnDisplay)
        w.OnDisplay = nullptr;
    if (!recording.OnKey)
        w.OnKey = nullptr;
    if (!recording.OnError)
        w.OnError = nullptr;
    return w;
}

} // namespace

// The language rule of the start functions: TerminalServiceStarted sets the flag to
// English before anything else, so also when that start fails; the Polish start leaves
// it as it is; the result's text is in the language the flag then selects.  Whatever the
// language, a failed start leaves a running service, its callbacks and its channels as
// they were.
TEST_F(Interface, LanguageRuleOfTheStartFunctions)
{
    enum class Before { Nothing, NothingAfterEnglish, PolishService, EnglishService };
    struct Case {
        const char *name;
        Before before;
        bool english;  // which start is called
        int missing;   // 0: all six callbacks given
        bool failOpen; // the port cannot be opened
        int code;
        const char *text;
        bool englishAfter;
    };
    const char *const polish9 = "obs\xB3uga terminali jest ju\xBF uruchomiona";
    const char *const polish5 = "nie zdefiniowano funkcji obs\xB3uguj\xB9"
                                "cej klawisze";
    const char *const polish6 = "nie zdefiniowano funkcji obs\xB3uguj\xB9"
                                "cej b\xB3\xEA"
                                "dy";
    const Case cases[] = {
        // Nothing runs.
        {"English start without OnKey", Before::Nothing, true, 5, false, 5, "chars reading event handler not defined",
         true},
        {"English start, port taken", Before::Nothing, true, 0, true, 11, "cannot open UDP port 1001", true},
        {"Polish start without OnKey", Before::Nothing, false, 5, false, 5, polish5, false},
        {"Polish start without OnKey after an English start and a Polish stop", Before::NothingAfterEnglish, false, 5,
         false, 5, "chars reading event handler not defined", true},
        {"Polish start, port taken, after an English start and a Polish stop", Before::NothingAfterEnglish, false, 0,
         true, 11, "cannot open UDP port 1001", true},
        // A service started through the Polish name runs.
        {"English start while a Polish service runs", Before::PolishService, true, 0, false, 9,
         "terminal event handler still running", true},
        {"English start without OnError while a Polish service runs", Before::PolishService, true, 6, false, 6,
         "error return event handler not defined", true},
        {"Polish start while a Polish service runs", Before::PolishService, false, 0, false, 9, polish9, false},
        {"Polish start without OnError while a Polish service runs", Before::PolishService, false, 6, false, 6, polish6,
         false},
        // A service started through the English name runs.
        {"Polish start while an English service runs", Before::EnglishService, false, 0, false, 9,
         "terminal event handler still running", true},
        {"Polish start without OnKey while an English service runs", Before::EnglishService, false, 5, false, 5,
         "chars reading event handler not defined", true},
        {"English start while an English service runs", Before::EnglishService, true, 0, false, 9,
         "terminal event handler still running", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::Clear();
        strayCalls = 0;
        TerminalServiceStop(); // Polish and stopped
        const bool running = c.before == Before::PolishService || c.before == Before::EnglishService;
        if (c.before == Before::NothingAfterEnglish) {
            ASSERT_EQ(Call(true, CB).code, 0);
            ZatrzymanieObslugiTerminali();
        } else if (running) {
            ASSERT_EQ(Call(c.before == Before::EnglishService, CB).code, 0);
            OdczytajStatus("198.18.0.10"); // a channel waiting for its answer
        }
        auto *service = velquard::BiezacaUsluga();
        auto *platform = FakePlatform::latest;
        const auto sentBefore = platform ? platform->sent.size() : 0;

        FakePlatform::failOpen = c.failOpen;
        const auto failed = Call(c.english, StrayWithout(c.missing));
        FakePlatform::failOpen = false;
        EXPECT_EQ(failed.result, 0);
        EXPECT_EQ(failed.code, c.code);
        EXPECT_EQ(failed.text, c.text);
        EXPECT_EQ(velquard::JezykAngielski(), c.englishAfter);
        EXPECT_EQ(velquard::BiezacaUsluga(), service) << "the running service stays, or none runs";
        EXPECT_EQ(FakePlatform::latest, platform) << "no new platform is left behind";

        if (running) {
            ASSERT_NE(service, nullptr);
            EXPECT_EQ(service->LiczbaKanalow(), 1);
            // The waiting channel is still busy and still retransmits: its request and
            // slot survived.
            OdczytajStatus("198.18.0.10");
            platform->InjectTick();
            ObsluzZdarzenia(0);
            EXPECT_EQ(platform->sent.size(), sentBefore + 1) << "one retransmission, nothing else";
            // Every report goes to the first host's callbacks in the flag's language.
            const char *const bad =
                c.englishAfter ? "improper or undefined IP address" : "niepoprawny lub niezdefiniowany adres IP";
            const char *const busy = c.englishAfter ? "sequence is just served; wait until it finishes"
                                                    : "trwa obs\xB3uga sekwencji; nale\xBFy poczekac do jej zako\xF1"
                                                      "czenia";
            OdczytajWyswietlacz("");
            EXPECT_EQ(Recorder::events, (std::vector<Event>{Error("198.18.0.10", 1, 10, busy), Error("", 11, 7, bad)}));
        }
        EXPECT_EQ(strayCalls, 0) << "the failed start's callbacks were called";
    }
    TerminalServiceStop();
}

TEST_F(Interface, VersionMacrosMatchTheProjectAndTheVersionText)
{
    EXPECT_STREQ(VELQUARD_VERSION_STRING, VELQUARD_TEST_PROJECT_VERSION);
    EXPECT_EQ(VELQUARD_VERSION_STRING, std::to_string(VELQUARD_VERSION_MAJOR) + "." +
                                           std::to_string(VELQUARD_VERSION_MINOR) + "." +
                                           std::to_string(VELQUARD_VERSION_PATCH));
    char expected[32];
    // The minor number is padded to two digits, so major 2 and minor 0 give "VER.2.00".
    std::snprintf(expected, sizeof expected, "VELQUARD.DLL VER.%d.%02d, ", VELQUARD_VERSION_MAJOR,
                  VELQUARD_VERSION_MINOR);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    // What follows the comma and space is left open.
    EXPECT_EQ(std::string(DllVersion()).rfind(expected, 0), 0u) << DllVersion();
    // Checked while compiling, so a mismatch stops the build. Version 2.0.0 gives 2 * 10000 + 0 *
    // 100 + 0 = 20000.
    static_assert(VELQUARD_VERSION_NUMBER ==
                  VELQUARD_VERSION_MAJOR * 10000 + VELQUARD_VERSION_MINOR * 100 + VELQUARD_VERSION_PATCH);
    static_assert(VELQUARD_VERSION_NUMBER >= VELQUARD_VERSION_ENCODE(2, 0, 0));
}

TEST_F(Interface, PortThatCannotBeOpenedGivesCode11AndNothingRuns)
{
    // The flag is static and stays on for later starts, so both languages meet the same failure
    // until it is cleared below.
    FakePlatform::failOpen = true;
    const auto pl = Call(false, CB);
    EXPECT_EQ(pl.result, 0);
    EXPECT_EQ(pl.code, 11);
    EXPECT_EQ(pl.text, "nie mo\xBFna otworzy\xE6 portu UDP 1001");
    EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
    EXPECT_EQ(ObsluzZdarzenia(0), -1);
    EXPECT_EQ(Call(true, CB).text, "cannot open UDP port 1001");
    FakePlatform::failOpen = false;
    EXPECT_EQ(Call(false, CB).code, 0) << "nothing was left behind";
}

TEST_F(Interface, Code11SaysWhyInBothLanguagesWithinTheTextSize)
{
    using velquard::platforma::OpenFailure;
    struct Case {
        OpenFailure why;
        const char *polish, *english;
    };
    const Case cases[] = {
        {OpenFailure::Other, "nie mo\xBFna otworzy\xE6 portu UDP 1001", "cannot open UDP port 1001"},
        {OpenFailure::PortInUse, "nie mo\xBFna otworzy\xE6 portu UDP 1001: zaj\xEAty",
         "cannot open UDP port 1001: in use"},
        {OpenFailure::PermissionDenied, "nie mo\xBFna otworzy\xE6 portu UDP 1001: brak uprawnie\xF1",
         "cannot open UDP port 1001: permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english);
        // The description follows the library's current language and needs no start that fails. It
        // is Polish here because the previous round ended with the English stop.
        EXPECT_EQ(velquard::OpisBleduPortu(c.why), c.polish);
        // Strictly less, so that the terminating zero still fits in a buffer of that size.
        EXPECT_LT(velquard::OpisBleduPortu(c.why).size(), std::size_t{VELQUARD_ERROR_TEXT_SIZE});
        // An English start followed by the Polish stop leaves no service but keeps the flag. That
        // is how the same function comes to answer in English below.
        ASSERT_EQ(Call(true, CB).code, 0);
        ZatrzymanieObslugiTerminali(); // English stays
        EXPECT_EQ(velquard::OpisBleduPortu(c.why), c.english);
        EXPECT_LT(velquard::OpisBleduPortu(c.why).size(), std::size_t{VELQUARD_ERROR_TEXT_SIZE});
        TerminalServiceStop();
    }
}

TEST_F(Interface, NullOutParametersAreNotWritten)
{
    // The result still comes back as the return value, so a host that passes null for both the
    // code and the text learns that the start succeeded.
    EXPECT_EQ(UruchomionoObslugeTerminali(nullptr, nullptr, CB.OnBarcode, CB.OnStatus, CB.OnMemory, CB.OnDisplay,
                                          CB.OnKey, CB.OnError),
              1);
}

TEST_F(Interface, VersionTextIsStaticInEveryState)
{
    const char *before = DllVersion();
    EXPECT_EQ(std::string(before).rfind("VELQUARD.DLL VER.2.00, ", 0), 0u);
    EXPECT_NE(std::string(before).find("KORVALD"), std::string::npos);
    Start();
    TerminalServiceStop();
    // Both sides are plain char pointers, so this compares addresses and not characters: a host
    // may keep the pointer across a start and a stop.
    EXPECT_EQ(DllVersion(), before);
}

TEST_F(Interface, CommandsWithoutAServiceDoNothing)
{
    ReadStatus("198.18.0.10");
    // Null texts are harmless here as well, and no error event comes: the callbacks belong to a
    // service, and there is none to report through.
    WpiszTekstNaWyswietlacz(nullptr, nullptr, 0);
    EXPECT_EQ(ObsluzZdarzenia(0), -1);
    EXPECT_EQ(DeskryptorZdarzen(), -1);
    EXPECT_TRUE(Recorder::events.empty());
}

TEST_F(Interface, NullTextsCountAsEmpty)
{
    Start();
    OdczytajWyswietlacz(nullptr);
    // The null address arrives in the error event as an empty string, with the same code and text
    // as any undefined address.
    EXPECT_EQ(Recorder::events, std::vector<Event>{Error("", 11, 7, "niepoprawny lub niezdefiniowany adres IP")});
    DisplayText("198.18.0.10", nullptr, 0);
    // An empty text still produces a whole frame. It holds three 0A bytes, where the one-letter
    // text "D" gives 44 0A 0A.
    EXPECT_EQ(ToHex(FakePlatform::latest->sent.back().bytes), "02 81 34 0A 0A 0A 80 03");
}

TEST_F(Interface, EnglishCommandsReachTheSameFrames)
{
    Start(true);
    auto &sent = FakePlatform::latest->sent;
    struct Case {
        std::function<void()> call;
        const char *frame;
    };
    const std::string a = "198.18.0.";
    // Each command takes the next number for its address, so each goes to a new channel. None is
    // refused as busy, and every frame carries 81, the first sequence byte of its slot.
    int n = 0;
    const Case cases[] = {
        {[&] { ReadStatus((a + std::to_string(++n)).c_str()); }, "02 81 38 03"},
        {[&] { SetFixedText((a + std::to_string(++n)).c_str(), 1, "F"); }, "02 81 41 31 46 0A 03"},
        {[&] { SetAdvertisementText((a + std::to_string(++n)).c_str(), 2, "R", 10, 3); },
         "02 81 39 32 31 30 83 52 0A 03"},
        {[&] { DisplayText((a + std::to_string(++n)).c_str(), "D", 1); }, "02 81 34 44 0A 0A 81 03"},
        {[&] { DisplayTextWithoutClearing((a + std::to_string(++n)).c_str(), "W", 21, 0, 0); },
         "02 81 35 32 31 30 30 57 80 03"},
        {[&] { WriteToMemory((a + std::to_string(++n)).c_str(), 9, "M"); }, "02 81 46 30 39 4D 03"},
        {[&] { ReadTextFromMemory((a + std::to_string(++n)).c_str(), 9); }, "02 81 47 30 39 03"},
        {[&] { HandleScanner((a + std::to_string(++n)).c_str(), 1); }, "02 81 43 31 03"},
        {[&] { ScannerPowerSupply((a + std::to_string(++n)).c_str(), 0); }, "02 81 44 30 03"},
        {[&] { AdvertisementsOn((a + std::to_string(++n)).c_str()); }, "02 81 42 31 03"},
        {[&] { BackLight((a + std::to_string(++n)).c_str(), 1); }, "02 81 45 31 03"},
        {[&] { Sound((a + std::to_string(++n)).c_str(), 2); }, "02 81 36 82 03"},
        {[&] { ReadDisplay((a + std::to_string(++n)).c_str()); }, "02 81 37 03"},
        {[&] { ReadLastChar((a + std::to_string(++n)).c_str()); }, "02 81 48 03"},
        {[&] { ReadLastBarcode((a + std::to_string(++n)).c_str()); }, "02 81 49 03"},
    };
    for (const auto &c : cases) {
        c.call();
        SCOPED_TRACE(n);
        // Exactly one frame per call. A command that sent nothing or sent twice would fail here,
        // before its bytes are compared.
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(sent.back().address, a + std::to_string(n));
        EXPECT_EQ(ToHex(sent.back().bytes), ToHex(Hex(c.frame)));
    }
}

TEST_F(Interface, EightBitArgumentsTakeTheLowByteOfTheirSlot)
{
    Start();
    // Called through a pointer whose parameters are full 32-bit slots, as a host in
    // another language may pass them.
    using Wide = void (*)(const char *, uint32_t);
    auto sound = reinterpret_cast<Wide>(reinterpret_cast<void (*)()>(&Dzwiek));
    // Only the low byte 05 may count, which gives 80 + 05 = 85 in the frame. The upper bytes 12 34
    // 56 must not reach it.
    sound("198.18.0.10", 0x12345605u);
    EXPECT_EQ(ToHex(FakePlatform::latest->sent.back().bytes), "02 81 36 85 03");
}

TEST_F(Interface, EventLoopDeliversThroughTheService)
{
    Start();
    EXPECT_EQ(DeskryptorZdarzen(), 42);
    FakePlatform::latest->Inject("198.18.0.10", Hex("02 11 31 '99' 03"));
    FakePlatform::latest->InjectTick();
    // The count covers both the datagram and the tick, though only the barcode reaches a callback:
    // no request is waiting, so the tick has nothing to resend or time out.
    EXPECT_EQ(ProcessEvents(0), 2);
    EXPECT_EQ(Recorder::events, std::vector<Event>{Barcode("198.18.0.10", "99", 0)});
}

TEST_F(Interface, StopInsideACallbackWaitsForTheCallbackToReturn)
{
    Start();
    // Taken before the stop, because the callback still looks at this object after the service has
    // left the host's view.
    auto *platform = FakePlatform::latest;
    Recorder::inside = [&](const Event &) {
        ZatrzymanieObslugiTerminali();
        // Still inside the delivery: the service is gone for the host...
        EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
        EXPECT_EQ(ObsluzZdarzenia(0), -1);
        OdczytajStatus("198.18.0.10"); // does nothing
        // ...but the objects under this callback are still alive (ASan would tell).
        EXPECT_TRUE(platform->closed);
    };
    platform->Inject("198.18.0.10", Hex("02 11 31 '1' 03"));
    platform->Inject("198.18.0.10", Hex("02 12 31 '2' 03")); // never delivered: stopped
    ObsluzZdarzenia(0);
    EXPECT_EQ(Recorder::events.size(), 1u);
    EXPECT_EQ(FakePlatform::latest, nullptr) << "freed once the outermost call returned";
}

TEST_F(Interface, RestartInsideACallbackAndNestedEventLoops)
{
    Start();
    auto *first = FakePlatform::latest;
    int depth = 0;
    // Event "1" runs a nested loop, which delivers "2" while the first delivery is still open. The
    // stop and the new start therefore happen two calls deep, with the old service still on the
    // stack.
    Recorder::inside = [&](const Event &e) {
        if (e.text == "1") {
            ++depth;
            EXPECT_EQ(ObsluzZdarzenia(0), 1); // nested loop handles the next datagram
            --depth;
        } else if (e.text == "2") {
            EXPECT_EQ(depth, 1);
            TerminalServiceStop();
            EXPECT_EQ(Start(), 1) << "a new service can start at once";
        }
    };
    first->Inject("198.18.0.10", Hex("02 11 31 '1' 03"));
    first->Inject("198.18.0.10", Hex("02 12 31 '2' 03"));
    ObsluzZdarzenia(0);
    EXPECT_EQ(Recorder::events.size(), 2u);
    ASSERT_NE(velquard::BiezacaUsluga(), nullptr);
    // The old pointer is only compared, not followed, as its object may be gone by now. The new
    // platform was made while the old one was still in use, so the two addresses cannot coincide.
    EXPECT_NE(FakePlatform::latest, first);
    // The terminal heard above had its channel in the old service, and the new one does not take
    // it over.
    EXPECT_EQ(velquard::BiezacaUsluga()->LiczbaKanalow(), 0);
}

TEST_F(Interface, AcknowledgementCallbackBelongsToTheRunningServiceAndMayStopIt)
{
    SetOnAcknowledge(RecordAcknowledged); // no service: nothing happens
    Start();
    auto *platform = FakePlatform::latest;
    // Captures the platform variable by reference, so after the restart below it feeds the new
    // platform. The byte 81 fits each time because every request it answers is the first of its
    // slot.
    const auto acknowledgeAll = [&] {
        platform->Inject("198.18.0.10", Hex("02 81 06 03"));
        ObsluzZdarzenia(0);
    };
    WpiszTekstStaly("198.18.0.10", 1, "x");
    acknowledgeAll();
    EXPECT_TRUE(Recorder::events.empty()) << "set before the start: not kept";

    UstawZdarzeniePotwierdzenia(RecordAcknowledged);
    // Inside it: a nested loop that handles the next acknowledgement, then a stop.
    int depth = 0;
    Recorder::inside = [&](const Event &) {
        // Only the first acknowledgement acts. The nested loop brings a second one into this same
        // function with depth 2, which must pass through without sending or stopping again.
        if (++depth == 1) {
            WpiszTekstReklamowy("198.18.0.11", 0, "ad", 5, 0); // another terminal: accepted
            platform->Inject("198.18.0.11", Hex("02 81 06 03"));
            EXPECT_EQ(ObsluzZdarzenia(0), 1);
            TerminalServiceStop();
            EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
            platform->Inject("198.18.0.11", Hex("02 81 06 03")); // never handled: stopped
        }
    };
    DisplayText("198.18.0.10", "y", 0);
    platform->Inject("198.18.0.10", Hex("02 81 06 03"));
    ObsluzZdarzenia(0);
    // The order shows the nesting: the outer acknowledgement is recorded before the nested loop
    // delivers the other terminal's. Display text and advertisement text both report slot 2.
    EXPECT_EQ(Recorder::events, (std::vector<Event>{Acknowledged("198.18.0.10", 2), Acknowledged("198.18.0.11", 2)}));
    EXPECT_EQ(FakePlatform::latest, nullptr) << "freed once the outermost call returned";

    Recorder::Clear();
    Start();
    platform = FakePlatform::latest;
    DisplayText("198.18.0.10", "z", 0);
    // The request is settled as before, but nothing is heard: the callback has to be set again
    // after each start.
    acknowledgeAll();
    EXPECT_TRUE(Recorder::events.empty()) << "a stop removes the callback";
}
