/*
 * Runs the model and the library on the same input and reports where they differ. For a datagram
 * or a tick the model goes first and lists what it expects; then actual_ is emptied, the library
 * handles the input, and its sends and callbacks land in actual_ for Compare. Command works the
 * other way round: the export runs first, and the model learns of the request once it has passed
 * the checks. All of this relies on the library acting within the call it was given.
 */
#include "oracle.h"

#include "player.h"

#include "interfejs.h"
#include "velquard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace faults {

namespace {

// The callbacks carry no context argument, so they reach the oracle through this pointer, as the
// tap does. The constructor sets it, which allows one Oracle at a time.
Oracle *oracle = nullptr;

// The three tables are indexed by export number modulo 15, in the order of the switch in Command.
// This one holds the kind reported for an invalid address; it differs from the slot table at 3 and
// 4, where the error says 6 but the exchange runs on slot 2.
constexpr std::array<std::uint8_t, 15> kKindInvalid{1, 3, 2, 6, 6, 5, 7, 7, 7, 7, 7, 5, 11, 10, 9};
constexpr std::array<std::uint8_t, 15> kKindSlot{1, 3, 2, 2, 2, 5, 7, 7, 7, 7, 7, 5, 11, 10, 9};
// The third byte of the request each export must send. Exports 6 to 10 share slot 7, so the slot
// alone would not show that the right one was sent.
constexpr std::array<std::uint8_t, 15> kCommandByte{0x38, 0x41, 0x39, 0x34, 0x35, 0x46, 0x43, 0x44,
                                                    0x42, 0x45, 0x36, 0x47, 0x37, 0x48, 0x49};

// Between the library and the real platform: the platform's events pass through the
// oracle on their way in, the library's sends on their way out.
class Tap final : public velquard::platforma::Platform, public velquard::platforma::EventSink {
public:
    explicit Tap(velquard::platforma::EventSink &library) : library_(library) {}
    bool Open()
    {
        inner_ = velquard::platforma::openPlatform(*this);
        return inner_ != nullptr;
    }
    int process(int timeoutMs) override { return inner_->process(timeoutMs); }
    int descriptor() const override { return inner_->descriptor(); }
    void close() override { inner_->close(); }
    void send(std::string_view address, std::string_view bytes) override
    {
        oracle->Sent(address, bytes);
        inner_->send(address, bytes);
    }
    void datagram(std::string_view source, std::string_view bytes) override
    {
        // The library call travels as a closure so that the oracle can run the model and empty
        // actual_ before the library does anything.
        oracle->Datagram(source, bytes, [&] { library_.datagram(source, bytes); });
    }
    void tick() override
    {
        oracle->Tick([&] { library_.tick(); });
    }

private:
    velquard::platforma::EventSink &library_;
    std::unique_ptr<velquard::platforma::Platform> inner_;
};

std::string Text(const char *s) { return s ? s : "(null)"; }

void VELQUARD_CALL OnBarcode(const char *a, const char *code, uint8_t source)
{
    oracle->Callback("B|" + Text(a) + "|" + Text(code) + "|" + std::to_string(source));
    oracle->Barcode(a, code, source);
}
void VELQUARD_CALL OnStatus(const char *a, uint8_t digit, uint8_t flags, const char *fw)
{
    oracle->Callback("S|" + Text(a) + "|" + std::to_string(digit) + "|" + std::to_string(flags) + "|" + Text(fw));
    oracle->Reply(a, 'F', fw);
}
void VELQUARD_CALL OnMemory(const char *a, const char *text)
{
    oracle->Callback("M|" + Text(a) + "|" + Text(text));
    oracle->Reply(a, 'M', text);
}
void VELQUARD_CALL OnDisplay(const char *a, const char *text, uint8_t cursor)
{
    oracle->Callback("D|" + Text(a) + "|" + Text(text) + "|" + std::to_string(cursor));
    oracle->Reply(a, 'D', text);
}
void VELQUARD_CALL OnKey(const char *a, uint8_t key, uint8_t source)
{
    oracle->Callback("K|" + Text(a) + "|" + std::to_string(key) + "|" + std::to_string(source));
    // A key has no room for a check value, so only its range is tested: the player answers key
    // requests with A to Z and sends a to z or X as its own events.
    const bool fromTerminal = source == 2 ? (key >= 'A' && key <= 'Z') : (key == 'X' || (key >= 'a' && key <= 'z'));
    if (!fromTerminal)
        ++oracle->figures.notSent;
    if (source == 2)
        ++oracle->figures.repliesDelivered;
    else
        ++oracle->figures.keysDelivered;
}
void VELQUARD_CALL OnError(const char *a, uint8_t kind, uint8_t code, const char *text)
{
    oracle->Callback("E|" + Text(a) + "|" + std::to_string(kind) + "|" + std::to_string(code));
    // The model works with error codes only, so a wrong text is added as an extra action, which
    // makes the next comparison fail.
    if (Text(text) != velquard::OpisBledu(code))
        oracle->Callback("wrong error text: " + Text(text));
}

// "<terminal>-<number>-<check>" with a valid check value for this terminal.
bool FromTerminal(const std::string &text, int terminal)
{
    int t = -1, n = -1, c = -1;
    char rest = 0;
    // The final %c catches trailing characters: "3-17-9023" converts three fields and passes,
    // since Check(3, 17) is 9023, while "3-17-9023x" converts four and is rejected.
    if (std::sscanf(text.c_str(), "%d-%d-%d%c", &t, &n, &c, &rest) != 3)
        return false;
    return t == terminal && c == Check(t, n);
}

} // namespace

Oracle::Oracle(int terminals) : terminals_(terminals)
{
    oracle = this;
    // This fires while the model is still working, before the library has seen the same input. A
    // handler of onFinished should therefore only take note, not issue a command from there.
    model_.onOutcome = [this](int command, faults::Outcome o) { Outcome(command, o); };
}

bool Oracle::Start()
{
    // The factory must be in place before the service is started below, or the library would run
    // on a platform the oracle cannot see.
    velquard::UstawFabrykePlatformy(
        [](velquard::platforma::EventSink &library) -> std::unique_ptr<velquard::platforma::Platform> {
            auto tap = std::make_unique<Tap>(library);
            // A tap whose platform did not open is not handed out, because its other methods need
            // inner_.
            if (!tap->Open())
                return nullptr;
            return tap;
        });
    int32_t code = -1;
    char text[255] = {};
    const bool started =
        UruchomionoObslugeTerminali(&code, text, OnBarcode, OnStatus, OnMemory, OnDisplay, OnKey, OnError) == 1;
    if (!started)
        std::fprintf(stderr, "the service did not start: %d %s\n", code, text);
    return started;
}

bool Oracle::Outstanding(const std::string &address) const
{
    const auto it = outstanding_.find(address);
    return it != outstanding_.end() && it->second > 0;
}

void Oracle::Compare(const char *what, const Actions &expected, std::string_view detail)
{
    // Content and order must both match; the same actions in another order count as a mismatch.
    if (actual_ == expected)
        return;
    // Every mismatch is counted, but only the first ten are printed, so one early divergence does
    // not flood the output.
    if (++figures.mismatches <= 10) {
        std::fprintf(stderr, "MISMATCH in %s %s\n  expected:", what, std::string(detail).c_str());
        for (const auto &e : expected)
            std::fprintf(stderr, "\n    %s", e.c_str());
        std::fprintf(stderr, "\n  library did:");
        for (const auto &a : actual_)
            std::fprintf(stderr, "\n    %s", a.c_str());
        std::fprintf(stderr, "\n");
    }
}

void Oracle::Datagram(std::string_view source, std::string_view bytes, const std::function<void()> &pass)
{
    ++figures.datagrams;
    Actions expected;
    const std::string from(source);
    model_.Datagram(from, bytes, expected);
    // The model keeps running totals, so these are assigned, not added.
    figures.barcodeFrames = model_.barcodeFrames;
    figures.repeatsIgnored = model_.repeatsIgnored;
    actual_.clear();
    pass();
    Compare("datagram", expected, from + " " + Hex(bytes));
}

void Oracle::Tick(const std::function<void()> &pass)
{
    ++figures.ticks;
    Actions expected;
    model_.Tick(expected);
    actual_.clear();
    pass();
    Compare("tick", expected, "");
}

void Oracle::Sent(std::string_view address, std::string_view bytes)
{
    ++figures.sent;
    // The raw bytes are kept beside the text action because Command checks single bytes of the
    // frame and hands the whole of it to the model.
    lastSent_.assign(bytes);
    actual_.push_back(SendAction(address, bytes));
}

void Oracle::Callback(std::string action) { actual_.push_back(std::move(action)); }

void Oracle::Barcode(const std::string &address, const std::string &code, int source)
{
    const int t = TerminalIndex(address, terminals_);
    // A scanned code (source 0) is the bare tag, while the answer to a read request carries an L
    // before it, as the player builds them.
    const bool sent =
        source == 0 ? FromTerminal(code, t) : (code.size() > 1 && code[0] == 'L' && FromTerminal(code.substr(1), t));
    if (!sent)
        ++figures.notSent;
    if (source == 1) {
        ++figures.repliesDelivered;
        return;
    }
    ++figures.barcodesDelivered;
    auto &recent = recentCodes_[address];
    if (std::find(recent.begin(), recent.end(), code) != recent.end())
        ++figures.barcodesAgain;
    // Shifts the last four codes right by one: a, b, c, d becomes d, a, b, c, and the line below
    // overwrites d with the new code.
    std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
    recent[0] = code;
}

void Oracle::Reply(const std::string &address, char what, const std::string &text)
{
    ++figures.repliesDelivered;
    // The letter ties the text to the kind of request it answers, so a memory text delivered as a
    // display text is caught although its check value is valid.
    if (text.empty() || text[0] != what || !FromTerminal(text.substr(1), TerminalIndex(address, terminals_)))
        ++figures.notSent;
}

void Oracle::Outcome(int command, faults::Outcome outcome)
{
    const auto it = open_.find(command);
    // An ended command is erased from open_, so a second outcome for it finds nothing and is
    // counted here.
    if (it == open_.end()) {
        ++figures.doubleOutcomes;
        return;
    }
    ++figures.outcomes[static_cast<std::size_t>(outcome)];
    // Copied because the erase below destroys the entry.
    const std::string address = it->second.address;
    open_.erase(it);
    // A count, not a flag: the address is reported as finished only when the last of its open
    // commands has ended.
    if (--outstanding_[address] == 0 && onFinished)
        onFinished(address);
}

void Oracle::Command(int exportIndex, const std::string &address, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                     const std::string &text)
{
    ++figures.commands;
    const int i = exportIndex % 15;
    const bool english = exportIndex >= 15;
    const char *ad = address.c_str(), *t = text.c_str();
    const bool valid = !address.empty() && ::inet_addr(ad) != INADDR_NONE;
    const bool busy = valid && model_.Busy(address);
    const std::uint8_t next = model_.NextSequence(address, kKindSlot[static_cast<std::size_t>(i)]);
    actual_.clear();
    // Index 18, for example, gives case 3 with the English name, DisplayText. The case order must
    // stay in step with the three tables.
    switch (i) {
    case 0:
        (english ? ReadStatus : OdczytajStatus)(ad);
        break;
    case 1:
        (english ? SetFixedText : WpiszTekstStaly)(ad, a, t);
        break;
    case 2:
        (english ? SetAdvertisementText : WpiszTekstReklamowy)(ad, a, t, b, c);
        break;
    case 3:
        (english ? DisplayText : WpiszTekstNaWyswietlacz)(ad, t, a);
        break;
    case 4:
        (english ? DisplayTextWithoutClearing : WpiszTekstNaWyswietlaczBezKasowania)(ad, t, a, b, c);
        break;
    case 5:
        (english ? WriteToMemory : WpiszTekstDoPamieci)(ad, a, t);
        break;
    case 6:
        (english ? HandleScanner : ObslugaCzytnikaKodow)(ad, a);
        break;
    case 7:
        (english ? ScannerPowerSupply : ZasilanieCzytnikaKodow)(ad, a);
        break;
    case 8:
        (english ? AdvertisementsOn : WlaczTekstyReklamowe)(ad);
        break;
    case 9:
        (english ? BackLight : PodswietlenieWyswietlenia)(ad, a);
        break;
    case 10:
        (english ? Sound : Dzwiek)(ad, a);
        break;
    case 11:
        (english ? ReadTextFromMemory : OdczytajTekstZPamieci)(ad, a);
        break;
    case 12:
        (english ? ReadDisplay : OdczytajWyswietlacz)(ad);
        break;
    case 13:
        (english ? ReadLastChar : OdczytajOstatniKlawisz)(ad);
        break;
    default:
        (english ? ReadLastBarcode : OdczytajOstatniBarkod)(ad);
        break;
    }
    if (!valid) {
        ++figures.refusedAddress;
        // The expected refusal is built here without the model: one error with code 7 and no send.
        Compare("command", {"E|" + address + "|" + std::to_string(kKindInvalid[static_cast<std::size_t>(i)]) + "|7"},
                address);
        return;
    }
    if (busy) {
        ++figures.refusedBusy;
        Actions expected;
        model_.Refused(address, kKindSlot[static_cast<std::size_t>(i)], expected);
        Compare("busy command", expected, address);
        return;
    }
    // Exactly one send to this address, with the expected sequence in byte 1 and the command in
    // byte 2. The payload is not compared; the model receives the frame as it was sent.
    const bool oneRequest = actual_.size() == 1 && actual_[0].rfind("send " + address + " ", 0) == 0 &&
                            lastSent_.size() >= 4 && static_cast<std::uint8_t>(lastSent_[1]) == next &&
                            static_cast<std::uint8_t>(lastSent_[2]) == kCommandByte[static_cast<std::size_t>(i)];
    if (!oneRequest) {
        // This text matches no recorded action, so Compare is certain to report it. The model is
        // not told of the command, so later mismatches on the address may follow from this one.
        Compare("command", {"one request " + std::to_string(next) + " to " + address}, address);
        return;
    }
    ++figures.accepted;
    const int id = nextCommand_++;
    // Registered before the model is told: if Sent ends an older command as replaced, the count
    // falls from 2 to 1 and onFinished stays quiet.
    open_[id] = {address};
    ++outstanding_[address];
    model_.Sent(address, kKindSlot[static_cast<std::size_t>(i)], lastSent_, id);
}

} // namespace faults
