// Host misuse of the exports, on the fake platform of the unit tests: every command
// before a start and after a stop, null, empty and over-long addresses and texts,
// everything twice, and every export from inside every callback (commands to the same
// and to another terminal, start, stop, restart, nested event loops).  Run under
// AddressSanitizer and LeakSanitizer in the sanitizer tree.
#include "exports.h"
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace testy;
using reliability::AllCommands;
using reliability::CommandExport;

namespace {

// Most triggers below act on this terminal's channel; kU is the second terminal, whose channel
// they leave untouched, so a command to it is accepted even while this one is busy.
const std::string kT = "198.18.0.10";
const std::string kU = "198.18.0.11";
const std::string kPlBadAddress = "niepoprawny lub niezdefiniowany adres IP";

// Platform() dereferences the pointer to the current fake platform, so it and the helpers built on
// it need a running service. The pointer is null after a stop and points to a new object after a
// restart, so a reference held across either of them is stale.
class Misuse : public WithFakePlatform {
public:
    FakePlatform &Platform() { return *FakePlatform::latest; }
    // Queues one datagram and runs the event handling with a zero wait, so the callbacks it causes
    // have run by the time this returns.
    void Receive(const std::string &from, const std::string &bytes)
    {
        Platform().Inject(from, bytes);
        ObsluzZdarzenia(0);
    }
    // Each tick is handled before the next is queued. A request without a reply is resent on the
    // way and given up with error 8 within three ticks, which is why the tests use Tick(3) for a
    // time-out.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            Platform().InjectTick();
            ObsluzZdarzenia(0);
        }
    }
    // Gives the test a service with no channels and an empty record. The stop comes before the
    // clear so that nothing from the old service stays in the record; it does no harm when no
    // service runs. A failed ASSERT here leaves this helper, not the calling test.
    void Restart()
    {
        TerminalServiceStop();
        Recorder::Clear();
        ASSERT_EQ(Start(), 1);
    }
};

// Every command with every kind of address, on a library that runs no service.
void CallEveryCommandEveryWay()
{
    // Longer than the 255 bytes that the address test takes. With five addresses and two texts,
    // each command is called ten times.
    const std::string longAddress(300, '1');
    for (const auto &c : AllCommands())
        for (const char *address :
             {kT.c_str(), static_cast<const char *>(nullptr), "", "255.255.255.255", longAddress.c_str()})
            for (const char *text : {static_cast<const char *>(nullptr), "text"})
                c.call(address, text);
}

} // namespace

TEST_F(Misuse, NothingHappensWithoutAService)
{
    // Each entry brings the library to a state without a service by another route. They run in
    // this order, so "never started" has to stay first.
    const std::vector<std::pair<const char *, std::function<void()>>> states = {
        {"never started", [] {}},
        {"stopped (Polish)",
         [&] {
             Start();
             ZatrzymanieObslugiTerminali();
         }},
        {"stopped (English)",
         [&] {
             Start(true);
             TerminalServiceStop();
         }},
        {"start without OnKey",
         [] {
             int32_t code = 0;
             char text[255];
             const auto cb = RecordingCallbacks();
             // The null in seventh place is OnKey; the other callbacks are given, so the missing
             // one alone must make the start fail.
             UruchomionoObslugeTerminali(&code, text, cb.OnBarcode, cb.OnStatus, cb.OnMemory, cb.OnDisplay, nullptr,
                                         cb.OnError);
         }},
        {"start that could not open the port",
         [&] {
             // The flag is static and outlives the platform, so it is set back at once; otherwise
             // later starts would fail too.
             FakePlatform::failOpen = true;
             Start();
             FakePlatform::failOpen = false;
         }},
    };
    for (const auto &[name, reach] : states) {
        SCOPED_TRACE(name);
        reach();
        CallEveryCommandEveryWay();
        EXPECT_TRUE(Recorder::events.empty());
        EXPECT_EQ(FakePlatform::latest, nullptr) << "no platform is open, none is left behind";
        // -1 means that no service runs. A running service with nothing to handle returns 0, as
        // EverythingTwice checks.
        EXPECT_EQ(ObsluzZdarzenia(0), -1);
        EXPECT_EQ(ProcessEvents(-1), -1) << "no waiting without a service";
        EXPECT_EQ(DeskryptorZdarzen(), -1);
        EXPECT_EQ(EventDescriptor(), -1);
        // Both stops are called without a service to stop, and then the next state is reached from
        // here.
        ZatrzymanieObslugiTerminali();
        TerminalServiceStop();
        EXPECT_NE(DllVersion(), nullptr);
    }
}

TEST_F(Misuse, NullEmptyAndOverlongAddresses)
{
    // inet_addr stops at the first blank, so a valid address may be followed by blanks
    // up to the 255 bytes that the address test takes.
    const std::string padded255 = kT + std::string(255 - kT.size(), ' ');
    // kT has 11 characters, so padded255 adds 244 blanks; one more blank makes 256 and turns the
    // same address invalid.
    const std::string padded256 = padded255 + ' ';
    const std::string digits300(300, '1');
    struct Case {
        const char *name;
        const char *address;
        bool valid;
        // Error reports cut the address to 254 characters: the 300 digits and the 256-byte text
        // both come back as their first 254. Valid cases leave this empty because no error is
        // expected.
        std::string hostSees; // the address text of the error report
    };
    // In "NUL inside" the C string ends at the NUL, so the library sees plain kT and the junk
    // behind it is not read.
    const Case cases[] = {
        {"null", nullptr, false, ""},
        {"empty", "", false, ""},
        {"all bits set", "255.255.255.255", false, "255.255.255.255"},
        {"letters", "terminal", false, "terminal"},
        {"300 digits", digits300.c_str(), false, digits300.substr(0, 254)},
        {"256 bytes", padded256.c_str(), false, padded256.substr(0, 254)},
        {"255 bytes", padded255.c_str(), true, ""},
        {"NUL inside", "198.18.0.10\0junk", true, ""},
    };
    for (const auto &c : AllCommands()) {
        for (const auto &k : cases) {
            SCOPED_TRACE(c.name + " / " + k.name);
            // A fresh service for each pair keeps a request from an earlier case from making the
            // channel busy, which would give error 10 instead of the expected result.
            Restart();
            c.call(k.address, "t");
            if (!k.valid) {
                // Comparing the whole vector also proves that there was one report and no second
                // one.
                EXPECT_EQ(Recorder::events, std::vector<Event>{Error(k.hostSees, c.kindInvalid, 7, kPlBadAddress)});
                EXPECT_TRUE(Platform().sent.empty());
                // A refused address must not leave a channel behind.
                EXPECT_EQ(velquard::BiezacaUsluga()->LiczbaKanalow(), 0);
                continue;
            }
            EXPECT_TRUE(Recorder::events.empty());
            ASSERT_EQ(Platform().sent.size(), 1u);
            // The 255-byte form with blanks is sent to the same address as the short form, so both
            // spellings mean one terminal.
            EXPECT_EQ(Platform().sent[0].address, kT) << "the channel of the plain form";
            // The command byte is the third byte of a frame: the display request 02 81 37 03 has
            // 37 there. The cast avoids a negative value where char is signed.
            EXPECT_EQ(static_cast<uint8_t>(Platform().sent[0].bytes[2]), c.commandByte);
        }
    }
}

TEST_F(Misuse, NullAndHugeTexts)
{
    const std::string huge(100000, 'H');
    for (const auto &c : AllCommands()) {
        if (!c.hasText)
            continue;
        SCOPED_TRACE(c.name);
        Restart();
        // Three different addresses give three channels, so no call is refused because an earlier
        // one still waits for its reply.
        c.call("198.18.0.1", nullptr);
        c.call("198.18.0.2", "");
        c.call("198.18.0.3", huge.c_str());
        ASSERT_EQ(Platform().sent.size(), 3u);
        EXPECT_EQ(ToHex(Platform().sent[0].bytes), ToHex(Platform().sent[1].bytes)) << "null is the empty text";
        const std::string &big = Platform().sent[2].bytes;
        EXPECT_NE(big.find(huge), std::string::npos) << "the library does not cut texts";
        // The frame may add at most 15 bytes to the text; together with the find above, this shows
        // that the text is in there whole and once.
        EXPECT_LT(big.size(), huge.size() + 16);
        EXPECT_TRUE(Recorder::events.empty());
    }
}

TEST_F(Misuse, EverythingTwice)
{
    ASSERT_EQ(Start(), 1);
    // Both language versions of the start share one service, so the English one is refused as
    // well.
    EXPECT_EQ(Start(), 0) << "code 9";
    EXPECT_EQ(Start(true), 0);
    for (const auto &c : AllCommands()) {
        SCOPED_TRACE(c.name);
        Restart();
        c.call(kT.c_str(), "t");
        c.call(kT.c_str(), "t");
        EXPECT_EQ(Platform().sent.size(), 1u) << "the second waits for nothing: it is refused";
        // The literal is split after \xF1 because a hex escape takes in all hex digits that
        // follow: joined to "czenia" it would read on into the c.
        EXPECT_EQ(Recorder::events, std::vector<Event>{Error(kT, c.slot, 10,
                                                             "trwa obs\xB3uga sekwencji; nale\xBFy "
                                                             "poczekac do jej zako\xF1"
                                                             "czenia")});
    }
    // The last Restart left a service running with a request pending. With no datagram or tick
    // queued there is nothing to handle, so both calls return 0.
    EXPECT_EQ(ObsluzZdarzenia(0), 0);
    EXPECT_EQ(ProcessEvents(0), 0);
    ZatrzymanieObslugiTerminali();
    ZatrzymanieObslugiTerminali();
    TerminalServiceStop();
    TerminalServiceStop();
    EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
}

namespace {

// A way to make one callback run, with the state it leaves the channel of T in.
struct Trigger {
    const char *name;
    const char *callback; // as the recorder names it
    // False for the reply triggers too: the answered request is settled before its callback runs,
    // so a new command from inside is accepted.
    bool leavesBusy;      // a command to T from inside is refused with error 10
    // Must cause the callback before it returns, because Inside removes its hook right afterwards.
    std::function<void(Misuse &)> fire;
};

} // namespace

// What every callback may do: every command to its own and to another terminal, start,
// stop, stop and start again, and a nested event loop.
class InsideCallbacks : public Misuse {
protected:
    void Fire(const Trigger &t) { t.fire(*this); }
    std::vector<Trigger> Triggers()
    {
        return {
            {"barcode event", "barcode", false, [](Misuse &m) { m.Receive(kT, Hex("02 11 31 'B' 03")); }},
            {"last barcode reply", "barcode", false,
             [](Misuse &m) {
                 // The request comes first so that the reply has something to answer. The reply
                 // repeats the 81 and the command byte of the request, which fits because Inside
                 // starts a fresh service before each trigger.
                 ReadLastBarcode(kT.c_str());
                 m.Receive(kT, Hex("02 81 49 'C' 0D 03"));
             }},
            {"status reply", "status", false,
             [](Misuse &m) {
                 ReadStatus(kT.c_str());
                 m.Receive(kT, Hex("02 81 38 30 05 'V' 0D 03"));
             }},
            {"memory reply", "memory", false,
             [](Misuse &m) {
                 ReadTextFromMemory(kT.c_str(), 1);
                 m.Receive(kT, Hex("02 81 47 'M' 0D 03"));
             }},
            {"display reply", "display", false,
             [](Misuse &m) {
                 ReadDisplay(kT.c_str());
                 m.Receive(kT, Hex("02 81 37 'D' '12' 03"));
             }},
            {"key event", "key", false, [](Misuse &m) { m.Receive(kT, Hex("02 12 32 'K' 03")); }},
            {"key event while a request waits", "key", true,
             [](Misuse &m) {
                 // The key event does not answer the status request, so the channel is still busy
                 // when the key callback runs.
                 ReadStatus(kT.c_str());
                 m.Receive(kT, Hex("02 12 32 'K' 03"));
             }},
            {"last key reply", "key", false,
             [](Misuse &m) {
                 ReadLastChar(kT.c_str());
                 m.Receive(kT, Hex("02 81 48 'K' 03"));
             }},
            {"error 7", "error", false, [](Misuse &) { OdczytajStatus("bad"); }},
            {"error 10", "error", true,
             [](Misuse &) {
                 // The second command is refused with error 10 while the status request stays
                 // pending, hence leavesBusy is true.
                 ReadStatus(kT.c_str());
                 ReadDisplay(kT.c_str());
             }},
            {"error 8", "error", false,
             [](Misuse &m) {
                 ReadStatus(kT.c_str());
                 // The error has to come on the last of these ticks: when the action inside stops
                 // the service, there is no platform left for a further tick. The request is given
                 // up before the callback, so the channel is free again.
                 m.Tick(3);
             }},
        };
    }

    // Runs `action` inside the first callback of the trigger's kind, once.
    void Inside(const Trigger &t, std::function<void()> action)
    {
        Restart();
        bool done = false;
        // The hook refers to locals of this method, so it has to be removed before the method
        // returns. The action is held by value.
        Recorder::inside = [&, action](const Event &e) {
            if (done || e.callback != t.callback)
                return;
            // Set before the action runs, because the action can cause callbacks of the same kind.
            // With the "error 10" trigger, another command to kT reports a nested error, which
            // would otherwise run the action again without end.
            done = true;
            action();
        };
        Fire(t);
        Recorder::inside = nullptr;
        // Without this check a trigger that caused no callback would let the test pass with its
        // action not run.
        EXPECT_TRUE(done) << "the trigger made no " << t.callback << " callback";
    }
};

TEST_F(InsideCallbacks, EveryCommandToTheSameAndToAnotherTerminal)
{
    for (const auto &t : Triggers()) {
        for (const auto &c : AllCommands()) {
            for (const std::string &to : {kT, kU}) {
                SCOPED_TRACE(std::string(t.name) + " / " + c.name + " to " + to);
                std::size_t sentBefore = 0, eventsBefore = 0;
                Inside(t, [&] {
                    sentBefore = Platform().sent.size();
                    eventsBefore = Recorder::events.size();
                    c.call(to.c_str(), "t");
                    // Busy channel: the refusal is reported through a nested error callback before
                    // c.call returns, so the record has grown by one already. In these events b is
                    // the error code and a the slot of the command.
                    if (t.leavesBusy && to == kT) {
                        EXPECT_EQ(Platform().sent.size(), sentBefore);
                        ASSERT_EQ(Recorder::events.size(), eventsBefore + 1) << "error 10, nested";
                        EXPECT_EQ(Recorder::events.back().b, 10);
                        EXPECT_EQ(Recorder::events.back().a, c.slot);
                    } else {
                        // Otherwise the command goes out from inside the callback and no event is
                        // recorded.
                        EXPECT_EQ(Recorder::events.size(), eventsBefore);
                        ASSERT_EQ(Platform().sent.size(), sentBefore + 1) << "accepted at once";
                        EXPECT_EQ(Platform().sent.back().address, to);
                        EXPECT_EQ(static_cast<uint8_t>(Platform().sent.back().bytes[2]), c.commandByte);
                    }
                });
                // The request from inside is a normal one: answered or timed out later.
                if (!(t.leavesBusy && to == kT)) {
                    // The time-out is searched for among the new events rather than expected as
                    // the last one: with a busy trigger and a command to kU, the older request to
                    // kT is pending as well and may time out in the same ticks.
                    const auto before = Recorder::events.size();
                    Tick(3);
                    bool timedOut = false;
                    for (std::size_t i = before; i < Recorder::events.size(); ++i)
                        timedOut |= Recorder::events[i] == Error(to, c.slot, 8, "przekroczony czas transmisji");
                    EXPECT_TRUE(timedOut);
                }
            }
        }
    }
}

TEST_F(InsideCallbacks, StartIsRefusedWithCode9)
{
    for (const auto &t : Triggers()) {
        for (const bool english : {false, true}) {
            SCOPED_TRACE(t.name);
            Inside(t, [&] {
                auto *service = velquard::BiezacaUsluga();
                // Starts at a value other than 9, so the check below proves that the refused start
                // wrote the code.
                int32_t code = -1;
                char text[255] = {};
                const auto cb = RecordingCallbacks();
                auto start = english ? TerminalServiceStarted : UruchomionoObslugeTerminali;
                EXPECT_EQ(
                    start(&code, text, cb.OnBarcode, cb.OnStatus, cb.OnMemory, cb.OnDisplay, cb.OnKey, cb.OnError), 0);
                EXPECT_EQ(code, 9);
                // The same object as before: a refused start leaves the running service in place.
                EXPECT_EQ(velquard::BiezacaUsluga(), service);
            });
            TerminalServiceStop(); // back to Polish
        }
    }
}

TEST_F(InsideCallbacks, StopEndsEveryDelivery)
{
    for (const auto &t : Triggers()) {
        SCOPED_TRACE(t.name);
        std::size_t eventsAtStop = 0;
        Inside(t, [&] {
            auto &platform = Platform();
            platform.Inject(kT, Hex("02 55 31 'LATE' 03")); // waits in the platform: never delivered
            platform.InjectTick();
            // Sent to kU because kT is busy for some triggers and would refuse the command with
            // error 10.
            ReadStatus(kU.c_str()); // a request that would time out
            ZatrzymanieObslugiTerminali();
            // Counted after the stop, so whatever was recorded up to then is allowed and what
            // follows is not.
            eventsAtStop = Recorder::events.size();
            // The service is gone for the host as soon as the stop returns, although the callback
            // is still running on top of it. The platform is freed later, when the outermost call
            // returns.
            EXPECT_EQ(velquard::BiezacaUsluga(), nullptr);
            EXPECT_EQ(ObsluzZdarzenia(0), -1);
            EXPECT_EQ(DeskryptorZdarzen(), -1);
            ReadStatus(kT.c_str());        // goes nowhere
            ZatrzymanieObslugiTerminali(); // a second stop inside as well
        });
        EXPECT_EQ(Recorder::events.size(), eventsAtStop) << "nothing after the stop";
        EXPECT_EQ(FakePlatform::latest, nullptr) << "freed once the outermost call returned";
        EXPECT_EQ(ObsluzZdarzenia(0), -1);
        // Shows that a stop from inside a callback leaves the library able to start again.
        ASSERT_EQ(Start(), 1);
    }
}

TEST_F(InsideCallbacks, RestartGivesAFreshServiceThatWorks)
{
    for (const auto &t : Triggers()) {
        SCOPED_TRACE(t.name);
        FakePlatform *second = nullptr;
        std::size_t eventsAtRestart = 0;
        Inside(t, [&] {
            Platform().Inject(kT, Hex("02 56 31 'OLD' 03")); // queued at the old service: dropped
            TerminalServiceStop();
            EXPECT_EQ(Start(true), 1) << "port free again at once";
            // The start has put its own platform in place, so this is the new one, while the
            // callback of the old service is still on the stack.
            second = FakePlatform::latest;
            eventsAtRestart = Recorder::events.size();
            ReadStatus(kT.c_str()); // to the new service
            EXPECT_EQ(second->sent.size(), 1u);
        });
        ASSERT_NE(second, nullptr);
        // Unwinding and freeing the old service must not clear or replace the pointer to the new
        // platform.
        ASSERT_EQ(FakePlatform::latest, second);
        EXPECT_EQ(Recorder::events.size(), eventsAtRestart) << "the old service delivers nothing more";
        // Answers the request that was sent from inside the callback, which proves that it belongs
        // to the new service.
        Receive(kT, Hex("02 81 38 30 00 'N' 0D 03"));
        EXPECT_EQ(Recorder::events.back(), Status(kT, 0, 0, "N"));
        // Three ticks would time out a request that still waits, so a count raised by the status
        // event alone shows that none does.
        Tick(3);
        EXPECT_EQ(Recorder::events.size(), eventsAtRestart + 1) << "the status reply settled the request";
        TerminalServiceStop();
    }
}

TEST_F(InsideCallbacks, NestedEventLoopsHandleDatagramsAndTicks)
{
    for (const auto &t : Triggers()) {
        SCOPED_TRACE(t.name);
        Inside(t, [&] {
            const auto before = Recorder::events.size();
            // Leaves a request pending at kU so that the nested tick below has something to
            // resend.
            ReadDisplay(kU.c_str());
            Platform().Inject(kU, Hex("02 61 31 'NESTED' 03"));
            Platform().InjectTick();
            // The return value counts what was handled: one datagram and one tick.
            EXPECT_EQ(ProcessEvents(0), 2);
            ASSERT_GT(Recorder::events.size(), before);
            // The barcode was queued before the tick, so it is the first new event. The ASSERT
            // above protects the index.
            EXPECT_EQ(Recorder::events[before], Barcode(kU, "NESTED", 0));
            // The acknowledgement of the barcode went out earlier, so the last frame sent is the
            // repeated display request.
            EXPECT_EQ(Platform().sent.back().bytes, Hex("02 81 37 03")) << "the nested tick resent the request";
            EXPECT_EQ(ObsluzZdarzenia(0), 0);
        });
    }
}

TEST_F(InsideCallbacks, DeepNestingDeliversInOrder)
{
    ASSERT_EQ(Start(), 1);
    constexpr int kDepth = 200;
    // The second byte runs from 80 to E3 and starts again at i = 100, so neighbouring datagrams
    // differ in it. For i = 5 the frame is 02 85 31 '5' 03.
    for (int i = 0; i < kDepth; ++i)
        Platform().Inject(kT, Hex("02 " + ToHex(std::string(1, static_cast<char>(0x80 + i % 100))) + " 31 '" +
                                  std::to_string(i) + "' 03"));
    int depth = 0, deepest = 0;
    Recorder::inside = [&](const Event &e) {
        // The first two bytes are skipped because the second one varies; 06 03 is the rest of an
        // acknowledgement.
        EXPECT_EQ(Platform().sent.back().bytes.substr(2), Hex("06 03")) << "acknowledged before delivered";
        // The event is recorded before the hook runs: at the first one the size is 1 and the text
        // has to be "0".
        EXPECT_EQ(e.text, std::to_string(Recorder::events.size() - 1));
        ++depth;
        deepest = std::max(deepest, depth);
        // Handles the next datagram while this callback is still running, so each delivery lies
        // one level deeper than the one before.
        ObsluzZdarzenia(0);
        --depth;
    };
    // One outer call is enough: the nested calls empty the queue, and depth reaches 200 only if
    // each datagram was delivered inside the callback of the previous one.
    ObsluzZdarzenia(0);
    EXPECT_EQ(Recorder::events.size(), static_cast<std::size_t>(kDepth));
    EXPECT_EQ(deepest, kDepth);
}
