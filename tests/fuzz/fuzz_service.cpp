// Fuzz target: the terminal service driven through its real exports on a fake platform
// by a program of steps (steps.h).  After every step, inside every callback, around
// every datagram and tick, and around every command, it checks what must always hold:
//   - every callback text is NUL-terminated within its 255-byte buffer;
//   - nothing reaches the host from a stopped service, and every callback comes from
//     the operation that may make it (deliveries from datagrams, error 8 from ticks,
//     errors 7 and 10 from commands);
//   - every event and reply is acknowledged before it is delivered, with the right
//     sequence byte, and a datagram makes at most one acknowledgement and one delivery;
//   - a busy channel has a waiting request; waiting slots hold a well-formed request of
//     their own kind; retry counts stay within 0..2; receive buffers stay bounded;
//   - a command to a free channel sends exactly one request and makes the channel busy,
//     to a busy channel it sends nothing and reports error 10, with an invalid address
//     error 7; a tick resends each waiting request or reports its timeout, nothing else;
//   - start codes and texts, the language flag, and no channel out of thin air;
//   - from a start until the first step run inside a callback, every datagram, tick and
//     command does exactly what the model of the channel (tests/reliability/faults)
//     predicts: the same acknowledgements, resends and callbacks in the same order.
#include "world.h"
#include "steps.h"

#include "interfejs.h"
#include "kanal_nasluchujacy.h"
#include "obiekt_nasluchujacy.h"
#include "velquard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace fuzz {

[[noreturn]] void Fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "\n*** invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

World world;

namespace {

using velquard::TypKanalNasluchujacy;

constexpr std::array<std::uint8_t, 10> kSlotKinds{1, 3, 2, 4, 5, 7, 8, 9, 10, 11};
// The budget for partial frames of all channels while fuzzing: small, so that a few
// channels with partial frames reach it.
constexpr std::size_t kFuzzPartialBudget = 200;

// Per export (Polish order of the command table): kind with code 7, request slot.
constexpr std::array<std::uint8_t, 15> kKindInvalid{1, 3, 2, 6, 6, 5, 7, 7, 7, 7, 7, 5, 11, 10, 9};
constexpr std::array<std::uint8_t, 15> kKindSlot{1, 3, 2, 2, 2, 5, 7, 7, 7, 7, 7, 5, 11, 10, 9};

bool RequestByteOfSlot(std::uint8_t kind, std::uint8_t command)
{
    switch (kind) {
    case 1:
        return command == 0x38;
    case 2:
        return command == 0x39 || command == 0x34 || command == 0x35;
    case 3:
        return command == 0x41;
    case 5:
        return command == 0x46 || command == 0x47;
    case 7:
        return command == 0x43 || command == 0x44 || command == 0x42 || command == 0x45 || command == 0x36;
    case 9:
        return command == 0x49;
    case 10:
        return command == 0x48;
    case 11:
        return command == 0x37;
    default:
        return false;
    }
}

// The address test, written independently of the library: what inet_addr accepts,
// less 255.255.255.255, for texts shorter than 256 bytes.
bool ValidAddress(const std::string &a)
{
    return !a.empty() && a.size() < 256 && ::inet_addr(a.c_str()) != INADDR_NONE;
}

// The channel a valid address names: its plain dotted decimal form, which the
// terminal's datagrams come from.
std::string PlainForm(const std::string &a)
{
    in_addr address{};
    address.s_addr = ::inet_addr(a.c_str());
    return ::inet_ntoa(address);
}

// What the host sees of a library text: at most 254 bytes, up to the first NUL.
std::string HostView(std::string_view s) { return std::string(s.substr(0, 254)).c_str(); }

// --- global invariants -------------------------------------------------------------

void CheckAll()
{
    auto *u = velquard::BiezacaUsluga();
    CHECK((u != nullptr) == (world.generation != 0));
    CHECK(velquard::JezykAngielski() == world.english);
    if (!u)
        return;
    CHECK(static_cast<std::size_t>(u->LiczbaKanalow()) <= world.knownAddresses.size());
    CHECK(u->Buforowane() <= kFuzzPartialBudget);
    if (world.modelFollows)
        CHECK(u->Buforowane() == world.model.Buffered() && u->OdrzuconeBajty() == world.model.droppedBytes);
    std::size_t buffered = 0;
    std::set<std::string> seen;
    for (std::int32_t i = 1; i <= u->LiczbaKanalow(); ++i) {
        const TypKanalNasluchujacy &ch = u->Kanal(i);
        CHECK(seen.insert(ch.AdresIP()).second);
        CHECK(world.knownAddresses.count(ch.AdresIP()) == 1);
        CHECK(ch.Bufor().size() <= TypKanalNasluchujacy::MaksBufor);
        CHECK(ch.Bufor().empty() || ch.Bufor().front() == 0x02);
        buffered += ch.Bufor().size();
        bool waiting = false;
        for (const std::uint8_t kind : kSlotKinds) {
            const auto &slot = ch.Slot(kind);
            CHECK(slot.Rodzaj == kind);
            CHECK(slot.Powtorzenia <= 2);
            if (!slot.Oczekuje)
                continue;
            waiting = true;
            CHECK(kind != 4 && kind != 8);
            const std::string &r = slot.Ramka;
            CHECK(r.size() >= 4 && r.front() == 0x02 && r.back() == 0x03);
            CHECK(static_cast<std::uint8_t>(r[1]) == slot.Sekwencja && slot.Sekwencja >= 0x80);
            CHECK(RequestByteOfSlot(kind, static_cast<std::uint8_t>(r[2])));
        }
        if (ch.Zajety())
            CHECK(waiting);
    }
    CHECK(buffered == u->Buforowane());
}

const TypKanalNasluchujacy *ChannelOf(std::string_view address)
{
    auto *u = velquard::BiezacaUsluga();
    if (!u)
        return nullptr;
    for (std::int32_t i = 1; i <= u->LiczbaKanalow(); ++i)
        if (u->Kanal(i).AdresIP() == address)
            return &u->Kanal(i);
    return nullptr;
}

// --- callbacks ---------------------------------------------------------------------

void CheckText(const char *text)
{
    CHECK(text != nullptr);
    CHECK(std::memchr(text, 0, velquard::TypObiektNasluchujacy::RozmiarBufora) != nullptr);
}

void Execute(const Step &step);

// Runs the first pending Inside step meant for this callback, then the pending steps
// chained to it (filter bit 0x80), so that one callback can, say, stop and start.
void RunInside(std::uint8_t callback)
{
    auto it = std::find_if(world.pending.begin(), world.pending.end(), [&](const auto &p) {
        return (p.first & 0x80) == 0 && (p.first % 7 == 0 || p.first % 7 == callback);
    });
    if (it == world.pending.end())
        return;
    auto i = static_cast<std::size_t>(it - world.pending.begin());
    for (;;) {
        const auto step = world.pending[i].second;
        world.pending.erase(world.pending.begin() + static_cast<std::ptrdiff_t>(i));
        ++world.actionsRun;
        world.modelFollows = false;
        if (step)
            Execute(*step);
        if (i >= world.pending.size() || (world.pending[i].first & 0x80) == 0)
            return;
    }
}

// Every report from a datagram: acknowledged just before, to the reporting terminal,
// with the sequence byte of the slot that took the frame.
void CheckDelivery(const char *address, std::uint8_t ackSlot)
{
    CheckText(address);
    CHECK(!world.stack.empty());
    const Context &top = world.stack.back();
    CHECK(world.generation != 0 && top.generation == world.generation); // nothing after a stop
    CHECK(top.kind == Context::Datagram);
    CHECK(world.current && !world.current->sent.empty());
    const Sent &last = world.current->sent.back();
    CHECK(HostView(last.address) == address);
    CHECK(last.bytes.size() == 4 && last.bytes[0] == 0x02 && last.bytes[2] == 0x06 && last.bytes[3] == 0x03);
    const auto *ch = ChannelOf(last.address);
    CHECK(ch != nullptr);
    CHECK(static_cast<std::uint8_t>(last.bytes[1]) == ch->Slot(ackSlot).Sekwencja);
    CHECK(ch->Slot(ackSlot).Ramka == last.bytes);
}

void Report(char what, const char *address, int kind = -1, int code = -1)
{
    ++world.callbacks;
    if (what == 'E')
        world.actual.push_back("E|" + std::string(address) + "|" + std::to_string(kind) + "|" + std::to_string(code));
    world.reports.push_back({what, address, kind, code});
}

void VELQUARD_CALL OnBarcode(const char *address, const char *code, uint8_t source)
{
    CHECK(source == 0 || source == 1);
    CheckDelivery(address, source == 0 ? 4 : 9);
    CheckText(code);
    const auto *ch = ChannelOf(world.current->sent.back().address);
    CHECK(HostView(ch->OstatniKod()) == code);
    world.actual.push_back("B|" + std::string(address) + "|" + code + "|" + std::to_string(source));
    Report('B', address, source);
    RunInside(1);
}

void VELQUARD_CALL OnStatus(const char *address, uint8_t digit, uint8_t flags, const char *firmware)
{
    CHECK((flags & 0x80) == 0);
    CheckDelivery(address, 1);
    CheckText(firmware);
    world.actual.push_back("S|" + std::string(address) + "|" + std::to_string(digit) + "|" + std::to_string(flags) +
                           "|" + firmware);
    Report('S', address);
    RunInside(2);
}

void VELQUARD_CALL OnMemory(const char *address, const char *text)
{
    CheckDelivery(address, 5);
    CheckText(text);
    world.actual.push_back("M|" + std::string(address) + "|" + text);
    Report('M', address);
    RunInside(3);
}

void VELQUARD_CALL OnDisplay(const char *address, const char *text, uint8_t cursor)
{
    CheckDelivery(address, 11);
    CheckText(text);
    world.actual.push_back("D|" + std::string(address) + "|" + text + "|" + std::to_string(cursor));
    Report('D', address);
    RunInside(4);
}

void VELQUARD_CALL OnKey(const char *address, uint8_t key, uint8_t source)
{
    CHECK(source <= 2);
    if (source < 2)
        CHECK((key == 'X') == (source == 1));
    CheckDelivery(address, source == 2 ? 10 : 8);
    world.actual.push_back("K|" + std::string(address) + "|" + std::to_string(key) + "|" + std::to_string(source));
    Report('K', address, source);
    RunInside(5);
}

void VELQUARD_CALL OnError(const char *address, uint8_t kind, uint8_t code, const char *text)
{
    CheckText(address);
    CheckText(text);
    CHECK(!world.stack.empty());
    const Context &top = world.stack.back();
    CHECK(world.generation != 0 && top.generation == world.generation);
    CHECK(text == velquard::OpisBledu(code));
    CHECK(velquard::JezykAngielski() == world.english);
    switch (code) {
    case 7:
        CHECK(top.kind == Context::Command && kind == kKindInvalid[top.command]);
        CHECK(HostView(top.address) == address);
        break;
    case 10:
        CHECK(top.kind == Context::Command && kind == kKindSlot[top.command]);
        CHECK(top.address == address);
        break;
    case 8:
        CHECK(top.kind == Context::Tick);
        CHECK(kind != 4 && kind != 8 && std::find(kSlotKinds.begin(), kSlotKinds.end(), kind) != kSlotKinds.end());
        CHECK(ChannelOf(address) != nullptr);
        break;
    default:
        CHECK(!"an error code that OnError never gets");
    }
    Report('E', address, kind, code);
    RunInside(6);
}

// --- the platform's side: datagrams and ticks, each checked -------------------------

// What the library did in one datagram, tick or command, against the model.
void CompareWithModel(const faults::Actions &expected)
{
    if (!world.modelFollows)
        return;
    ++world.modelChecks;
    if (world.actual == expected)
        return;
    std::fprintf(stderr, "\nthe model expected:\n");
    for (const auto &e : expected)
        std::fprintf(stderr, "  %s\n", e.c_str());
    std::fprintf(stderr, "the library did:\n");
    for (const auto &a : world.actual)
        std::fprintf(stderr, "  %s\n", a.c_str());
    CHECK(!"the library departed from the model");
}

struct SlotShot {
    std::string address;
    std::uint8_t kind;
    std::uint8_t retries;
    std::string frame;
};

} // namespace

void FakePlatform::HandleTick()
{
    auto *u = velquard::BiezacaUsluga();
    CHECK(u && world.current == this);
    std::vector<SlotShot> resend, timeout;
    std::vector<std::pair<const TypKanalNasluchujacy *, std::uint8_t>> resendSlots, timeoutSlots;
    for (std::int32_t i = 1; i <= u->LiczbaKanalow(); ++i) {
        const auto &ch = u->Kanal(i);
        for (const std::uint8_t kind : kSlotKinds) {
            const auto &slot = ch.Slot(kind);
            if (!slot.Oczekuje)
                continue;
            SlotShot shot{ch.AdresIP(), kind, slot.Powtorzenia, slot.Ramka};
            (slot.Powtorzenia < 2 ? resend : timeout).push_back(shot);
            (slot.Powtorzenia < 2 ? resendSlots : timeoutSlots).emplace_back(&ch, kind);
        }
    }
    const std::size_t sentBefore = sent.size(), reportsBefore = world.reports.size();
    const int actionsBefore = world.actionsRun;
    faults::Actions expected;
    if (world.modelFollows)
        world.model.Tick(expected);
    world.actual.clear();
    sink_.tick();
    if (world.actionsRun != actionsBefore || closed_)
        return; // a callback acted: only the global invariants hold
    CompareWithModel(expected);
    CHECK(sent.size() - sentBefore == resend.size());
    for (std::size_t i = 0; i < resend.size(); ++i) {
        CHECK(sent[sentBefore + i].address == resend[i].address && sent[sentBefore + i].bytes == resend[i].frame);
        const auto &slot = resendSlots[i].first->Slot(resendSlots[i].second);
        CHECK(slot.Oczekuje && slot.Powtorzenia == resend[i].retries + 1);
    }
    CHECK(world.reports.size() - reportsBefore == timeout.size());
    for (std::size_t i = 0; i < timeout.size(); ++i) {
        const auto &r = world.reports[reportsBefore + i];
        CHECK(r.what == 'E' && r.code == 8 && r.kind == timeout[i].kind && r.address == HostView(timeout[i].address));
        CHECK(!timeoutSlots[i].first->Slot(timeoutSlots[i].second).Oczekuje);
    }
}

void FakePlatform::HandleDatagram(const std::string &source, const std::string &bytes)
{
    auto *u = velquard::BiezacaUsluga();
    CHECK(u && world.current == this);
    const bool known = ChannelOf(source) != nullptr;
    const auto channelsBefore = u->LiczbaKanalow();
    const std::size_t sentBefore = sent.size(), reportsBefore = world.reports.size();
    const int actionsBefore = world.actionsRun;
    if (!bytes.empty())
        world.knownAddresses.insert(source);
    faults::Actions expected;
    if (world.modelFollows)
        world.model.Datagram(source, bytes, expected);
    world.actual.clear();
    sink_.datagram(source, bytes);
    if (world.actionsRun != actionsBefore || closed_)
        return;
    CompareWithModel(expected);
    CHECK(u->LiczbaKanalow() == channelsBefore + ((known || bytes.empty()) ? 0 : 1));
    const std::size_t sends = sent.size() - sentBefore, reports = world.reports.size() - reportsBefore;
    CHECK(sends <= 1 && reports <= 1);
    CHECK(reports == 0 || sends == 1);
    if (sends == 1) {
        CHECK(sent.back().address == source);
        CHECK(sent.back().bytes.size() == 4 && sent.back().bytes[2] == 0x06);
    }
}

int FakePlatform::process(int)
{
    int handled = 0;
    while (!closed_ && !queue_.empty()) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        world.stack.push_back({item.tick ? Context::Tick : Context::Datagram, generation_, {}, 0});
        if (item.tick)
            HandleTick();
        else
            HandleDatagram(item.source, item.bytes);
        world.stack.pop_back();
        ++handled;
    }
    return handled;
}

void FakePlatform::send(std::string_view address, std::string_view bytes)
{
    CHECK(!closed_); // nothing goes out after a stop
    sent.push_back({std::string(address), std::string(bytes)});
    world.actual.push_back(faults::SendAction(address, bytes));
}

namespace {

// --- steps ---------------------------------------------------------------------------

const char *Ptr(const Text &t) { return t.null ? nullptr : t.bytes.c_str(); }
std::string Effective(const Text &t) { return t.null ? std::string() : std::string(t.bytes.c_str()); }

void Call(int exportIndex, bool english, const char *a, const Step &s)
{
    const char *t = Ptr(s.text);
    switch (exportIndex) {
    case 0:
        (english ? ReadStatus : OdczytajStatus)(a);
        break;
    case 1:
        (english ? SetFixedText : WpiszTekstStaly)(a, s.b, t);
        break;
    case 2:
        (english ? SetAdvertisementText : WpiszTekstReklamowy)(a, s.b, t, s.c, s.d);
        break;
    case 3:
        (english ? DisplayText : WpiszTekstNaWyswietlacz)(a, t, s.b);
        break;
    case 4:
        (english ? DisplayTextWithoutClearing : WpiszTekstNaWyswietlaczBezKasowania)(a, t, s.b, s.c, s.d);
        break;
    case 5:
        (english ? WriteToMemory : WpiszTekstDoPamieci)(a, s.b, t);
        break;
    case 6:
        (english ? HandleScanner : ObslugaCzytnikaKodow)(a, s.b);
        break;
    case 7:
        (english ? ScannerPowerSupply : ZasilanieCzytnikaKodow)(a, s.b);
        break;
    case 8:
        (english ? AdvertisementsOn : WlaczTekstyReklamowe)(a);
        break;
    case 9:
        (english ? BackLight : PodswietlenieWyswietlenia)(a, s.b);
        break;
    case 10:
        (english ? Sound : Dzwiek)(a, s.b);
        break;
    case 11:
        (english ? ReadTextFromMemory : OdczytajTekstZPamieci)(a, s.b);
        break;
    case 12:
        (english ? ReadDisplay : OdczytajWyswietlacz)(a);
        break;
    case 13:
        (english ? ReadLastChar : OdczytajOstatniKlawisz)(a);
        break;
    default:
        (english ? ReadLastBarcode : OdczytajOstatniBarkod)(a);
        break;
    }
}

void RunCommand(const Step &s)
{
    const int e = s.a % 30, index = e % 15;
    const std::string given = Effective(s.address);
    const int generation = world.generation;
    const bool valid = ValidAddress(given);
    // A valid command works on the channel of the plain form and reports under it.
    const std::string address = valid ? PlainForm(given) : given;
    const TypKanalNasluchujacy *before = generation ? ChannelOf(address) : nullptr;
    const bool busy = before && before->Zajety();
    const std::uint8_t seq = before ? before->Slot(kKindSlot[index]).Sekwencja : 0;
    auto *platform = world.current;
    const std::size_t sentBefore = platform ? platform->sent.size() : 0, reportsBefore = world.reports.size();
    const int actionsBefore = world.actionsRun;
    const auto channelsBefore = generation ? velquard::BiezacaUsluga()->LiczbaKanalow() : 0;
    if (generation && valid)
        world.knownAddresses.insert(address);

    const bool modelBusy = world.modelFollows && world.model.Busy(address);
    world.actual.clear();
    world.stack.push_back({Context::Command, generation ? generation : -1, address, static_cast<std::uint8_t>(index)});
    Call(index, e >= 15, Ptr(s.address), s);
    world.stack.pop_back();

    if (!generation) {
        CHECK(world.reports.size() == reportsBefore); // no service: nothing at all
        return;
    }
    if (world.actionsRun != actionsBefore || world.generation != generation)
        return;
    const std::size_t sends = platform->sent.size() - sentBefore, reports = world.reports.size() - reportsBefore;
    if (!valid) {
        CompareWithModel({"E|" + HostView(address) + "|" + std::to_string(kKindInvalid[index]) + "|7"});
        CHECK(sends == 0 && reports == 1 && world.reports.back().code == 7);
        CHECK(velquard::BiezacaUsluga()->LiczbaKanalow() == channelsBefore);
        return;
    }
    const auto *ch = ChannelOf(address);
    CHECK(ch != nullptr);
    const auto &slot = ch->Slot(kKindSlot[index]);
    if (world.modelFollows) {
        faults::Actions expected;
        if (modelBusy)
            world.model.Refused(address, kKindSlot[index], expected);
        else if (sends == 1)
            expected.push_back(faults::SendAction(address, platform->sent.back().bytes));
        CompareWithModel(expected);
        if (!modelBusy) {
            CHECK(sends == 1);
            CHECK(static_cast<std::uint8_t>(platform->sent.back().bytes[1]) ==
                  world.model.NextSequence(address, kKindSlot[index]));
            world.model.Sent(address, kKindSlot[index], platform->sent.back().bytes, -1);
        }
    }
    if (busy) {
        CHECK(sends == 0 && reports == 1 && world.reports.back().code == 10);
        CHECK(slot.Sekwencja == seq && ch->Zajety());
        return;
    }
    CHECK(reports == 0 && sends == 1);
    CHECK(platform->sent.back().address == address && platform->sent.back().bytes == slot.Ramka);
    CHECK(ch->Zajety() && slot.Oczekuje && slot.Powtorzenia == 0);
}

void RunStart(const Step &s)
{
    const bool english = s.b & 1, failOpen = s.b & 0x10, nullOut = s.b & 0x20;
    const int missing = (s.b >> 1) & 7;
    TOnBarcode b = OnBarcode;
    TOnStatus st = OnStatus;
    TOnMemory m = OnMemory;
    TOnDisplay d = OnDisplay;
    TOnKey k = OnKey;
    TOnError er = OnError;
    switch (missing) {
    case 1:
        b = nullptr;
        break;
    case 2:
        st = nullptr;
        break;
    case 3:
        m = nullptr;
        break;
    case 4:
        d = nullptr;
        break;
    case 5:
        k = nullptr;
        break;
    case 6:
        er = nullptr;
        break;
    default:
        break;
    }
    const int expected = (missing >= 1 && missing <= 6) ? missing : world.generation ? 9 : failOpen ? 11 : 0;
    std::int32_t code = -1;
    std::array<char, 255> text;
    text.fill('Z');
    world.failOpen = failOpen;
    world.created = nullptr;
    // The English start turns the library English before anything else, also when it
    // fails; the result's text follows the flag.
    if (english)
        world.english = true;
    const auto result = (english ? TerminalServiceStarted : UruchomionoObslugeTerminali)(
        nullOut ? nullptr : &code, nullOut ? nullptr : text.data(), b, st, m, d, k, er);
    world.failOpen = false;
    CHECK(result == (expected == 0 ? 1 : 0));
    if (!nullOut) {
        CHECK(code == expected);
        const auto want = velquard::OpisBledu(static_cast<std::uint8_t>(expected), world.english);
        CHECK(want.size() < VELQUARD_ERROR_TEXT_SIZE);
        CHECK(std::string_view(text.data(), want.size() + 1) == std::string(want) + '\0');
        CHECK(std::all_of(text.begin() + VELQUARD_ERROR_TEXT_SIZE, text.end(), [](char c) { return c == 'Z'; }));
    }
    CHECK(velquard::JezykAngielski() == world.english);
    if (expected == 0) {
        CHECK(world.created != nullptr);
        world.current = world.created;
        world.generation = world.created->Generation();
        world.knownAddresses.clear();
        world.model = faults::LibraryModel{};
        // A budget for partial frames that a few fuzzed channels can exhaust, the same
        // for the library and the model.
        velquard::BiezacaUsluga()->UstawBudzetBuforow(kFuzzPartialBudget);
        world.model.partialBudget = kFuzzPartialBudget;
        world.modelFollows = world.stack.empty(); // a start inside a callback: invariants only
    }
}

void RunStop(bool english)
{
    (english ? TerminalServiceStop : ZatrzymanieObslugiTerminali)();
    world.current = nullptr;
    world.generation = 0;
    world.modelFollows = false;
    if (english)
        world.english = false;
    CHECK(velquard::BiezacaUsluga() == nullptr);
    CHECK(ObsluzZdarzenia(0) == -1 && DeskryptorZdarzen() == -1);
}

void Loop(bool english)
{
    const bool running = world.generation != 0;
    const int handled = (english ? ProcessEvents : ObsluzZdarzenia)(0);
    CHECK(running ? handled >= 0 : handled == -1);
}

void Queue(const std::string &source, std::string bytes, bool only)
{
    if (!world.current)
        return; // nobody listens
    world.current->Queue(source, std::move(bytes));
    if (!only)
        Loop(false);
}

// The right answer to the last request sent to `source` (an acknowledgement with a
// wrong sequence byte when the variant's top bit is set).
std::string Answer(const std::string &source, std::uint8_t variant)
{
    std::uint8_t command = 0x41, seq = 0x81;
    for (auto it = world.current->sent.rbegin(); it != world.current->sent.rend(); ++it) {
        if (it->address == source && it->bytes.size() >= 4 && it->bytes[2] != 0x06) {
            command = static_cast<std::uint8_t>(it->bytes[2]);
            seq = static_cast<std::uint8_t>(it->bytes[1]);
            break;
        }
    }
    if (variant & 0x80)
        seq = static_cast<std::uint8_t>(seq + 1 + (variant & 0x0F));
    std::string f{0x02, static_cast<char>(seq), static_cast<char>(command)};
    const std::string texts[] = {"", "V2.00 12/1999", std::string(128, 'M'), std::string(300, 'Q')};
    const std::string &text = texts[variant % 4];
    switch (command) {
    case 0x38:
        f += static_cast<char>('0' + variant % 10);
        f += static_cast<char>(0x40 | (variant & 0x3F));
        f += text;
        f += '\r';
        break;
    case 0x47:
        f += text;
        f += '\r';
        break;
    case 0x37:
        f += text;
        f += (variant & 0x10) ? " 5" : "12";
        break;
    case 0x48:
        f += (variant & 0x10) ? 'X' : static_cast<char>('A' + variant % 26);
        break;
    case 0x49:
        f += text;
        f += '\r';
        break;
    default:
        f[2] = 0x06;
        break; // writes are answered by an acknowledgement
    }
    f += '\x03';
    return f;
}

void Misc(std::uint8_t what)
{
    const bool running = world.generation != 0;
    switch (what % 4) {
    case 0: {
        const char *v = DllVersion();
        CHECK(v == DllVersion() && std::strncmp(v, "VELQUARD.DLL VER.2.00", 21) == 0);
        break;
    }
    case 1:
        CHECK((DeskryptorZdarzen() >= 0) == running);
        break;
    case 2:
        CHECK((EventDescriptor() >= 0) == running);
        break;
    default:
        Loop(true);
        break;
    }
}

constexpr std::array<std::uint8_t, 8> kTerminalKinds{0x06, 0x31, 0x32, 0x37, 0x38, 0x47, 0x48, 0x49};

void Execute(const Step &step)
{
    if (++world.stepsRun > 4000)
        return; // nested Inside steps cannot run away
    switch (step.kind) {
    case Step::Datagram:
        Queue(step.source, step.bytes, step.flag);
        break;
    case Step::Frame: {
        const std::uint8_t kind = step.a < kTerminalKinds.size() ? kTerminalKinds[step.a] : step.a;
        std::string f{0x02, static_cast<char>(step.b), static_cast<char>(kind)};
        f += step.bytes;
        f += '\x03';
        Queue(step.source, f, step.flag);
        break;
    }
    case Step::Answer:
        if (world.current)
            Queue(step.source, Answer(step.source, step.a), false);
        break;
    case Step::Tick:
        if (world.current) {
            world.current->QueueTick();
            Loop(step.flag);
        }
        break;
    case Step::Loop:
        Loop(step.flag);
        break;
    case Step::Command:
        RunCommand(step);
        break;
    case Step::Inside:
        if (world.pending.size() < 16)
            world.pending.emplace_back(step.a, step.inner);
        break;
    case Step::Start:
        RunStart(step);
        break;
    case Step::Stop:
        RunStop(step.flag);
        break;
    case Step::Misc:
        Misc(step.a);
        break;
    default:
        break;
    }
    CheckAll();
}

} // namespace

std::unique_ptr<velquard::platforma::Platform> CreatePlatform(velquard::platforma::EventSink &sink)
{
    if (world.failOpen)
        return nullptr;
    auto p = std::make_unique<FakePlatform>(sink, world.nextGeneration++);
    world.created = p.get();
    return p;
}

void RunInput(std::span<const std::uint8_t> data)
{
    velquard::UstawFabrykePlatformy(CreatePlatform);
    world = World{};
    for (const Step &step : Decode(data))
        Execute(step);
    world.pending.clear();
    RunStop(true); // also back to Polish: the next input starts from a fresh library
    CheckAll();
    velquard::UstawFabrykePlatformy(nullptr);
}

} // namespace fuzz
