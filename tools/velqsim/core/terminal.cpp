#include "terminal.h"

#include "bytes.h"

#include <algorithm>

namespace velqsim {

namespace {

// Remembered reply sequence bytes, to tell an acknowledgement of a reply from a stray one.
constexpr std::size_t kRecentReplies = 16;

// The terminal numbers its own events 0x20..0x7F, a range that the PC's requests
// (0x80..0xFF) never use, so an acknowledgement always tells whether it is for an event
// or for a reply; 0x02 and 0x03 are never used.
std::uint8_t NextEventSeq(std::uint8_t &counter)
{
    counter = counter >= 0x7F ? 0x20 : static_cast<std::uint8_t>(counter + 1);
    return counter;
}

std::string WithoutFinalLf(std::string_view text)
{
    if (!text.empty() && text.back() == kLf)
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

Terminal::Terminal(Ipv4 address, const TerminalConfig &config)
    : address_(address), addressText_(FormatIpv4(address)), config_(&config), displayDamaged_(config.displayDamaged),
      lowBattery_(config.lowBattery), nextConnectionTest_(config.connectionTest > 0 ? config.connectionTest : kNever)
{
}

std::uint8_t Terminal::StatusFlags() const
{
    std::uint8_t flags = 0;
    if (adsOn_)
        flags |= flag::kAdsOn;
    if (scannerHandling_)
        flags |= flag::kScannerHandling;
    if (scannerPower_)
        flags |= flag::kScannerPower;
    if (backlight_)
        flags |= flag::kBacklight;
    if (displayDamaged_)
        flags |= flag::kDisplayDamaged;
    if (lowBattery_)
        flags |= flag::kLowBattery;
    return flags;
}

const std::string *Terminal::FixedText(int number) const
{
    auto it = fixed_.find(number);
    return it == fixed_.end() ? nullptr : &it->second;
}

const AdText *Terminal::AdText(int number) const
{
    auto it = ads_.find(number);
    return it == ads_.end() ? nullptr : &it->second;
}

std::string_view Terminal::Bank(int number) const
{
    auto it = banks_.find(number);
    return it == banks_.end() ? std::string_view{} : std::string_view{it->second};
}

void Terminal::AddNote(Output &out, NoteType type, std::string line, std::string kind) const
{
    out.notes.push_back(Note{address_, type, std::move(kind), std::move(line)});
}

void Terminal::Refuse(Output &out, std::string_view what, std::string_view reason) const
{
    AddNote(out, NoteType::Other,
            "refused " + addressText_ + " kind=" + std::string(what) + " reason=" + std::string(reason));
}

void Terminal::Send(std::string frame, Ipv4 to, Output &out, std::string_view extra)
{
    AddNote(out, NoteType::Sent, "tx " + addressText_ + ' ' + DescribeTerminalFrame(frame) + std::string(extra));
    out.datagrams.push_back(Outgoing{address_, to, std::move(frame)});
}

void Terminal::Receive(std::string_view bytes, Ipv4 peer, Millis now, Output &out)
{
    cutter_.Append(bytes);
    while (auto frame = cutter_.Next())
        HandleFrame(*frame, peer, now, out);
    if (std::size_t junk = cutter_.TakeDiscarded()) {
        AddNote(out, NoteType::Other, "discarded " + addressText_ + " bytes=" + std::to_string(junk));
    }
}

void Terminal::HandleFrame(const std::string &frame, Ipv4 peer, Millis now, Output &out)
{
    Request r = DecodeRequest(frame);
    std::string line = "rx " + addressText_ + ' ' + DescribeRequest(r);
    std::string kind(KindName(r.kind));

    if (r.kind == RequestKind::Ack) {
        // Acknowledgements are taken even from a silent terminal: they answer it.
        bool eventDone = inFlight_ && inFlight_->seq == r.seq;
        AddNote(out, NoteType::Received, line + " of=" + TakeAck(r.seq, now), kind);
        if (eventDone)
            StartNextEvent(now, out);
        return;
    }
    if (silent_) {
        AddNote(out, NoteType::Received, line + " ignored=silent", kind);
        return;
    }
    // The PC resends a request byte for byte when our answer got lost: answer again, but
    // do not apply it twice (a sound would sound twice).
    bool repeat = r.kind != RequestKind::Bad && r.kind != RequestKind::Unknown && frame == lastRequest_;
    if (repeat)
        line += " repeat=1";
    AddNote(out, NoteType::Received, line, kind);
    if (r.kind == RequestKind::Bad || r.kind == RequestKind::Unknown)
        return;
    lastRequest_ = frame;

    if (IsWrite(r.kind)) {
        if (!repeat)
            Apply(r, now, out);
        Send(BuildAck(r.seq), peer, out);
        return;
    }
    recentReplies_.push_back(r.seq);
    if (recentReplies_.size() > kRecentReplies)
        recentReplies_.erase(recentReplies_.begin());
    Send(Answer(r), peer, out);
}

std::string Terminal::TakeAck(std::uint8_t seq, Millis)
{
    if (inFlight_ && inFlight_->seq == seq) {
        std::string kind = inFlight_->kind;
        inFlight_.reset();
        lastOutcome_ = EventOutcome::Acked;
        return kind;
    }
    auto it = std::find(recentReplies_.begin(), recentReplies_.end(), seq);
    if (it != recentReplies_.end()) {
        recentReplies_.erase(it);
        return "reply";
    }
    return "none";
}

std::string Terminal::Answer(const Request &r) const
{
    switch (r.kind) {
    case RequestKind::StatusRead:
        return BuildStatusReply(r.seq, config_->statusDigit, StatusFlags(), config_->firmware);
    case RequestKind::MemoryRead:
        return BuildMemoryReply(r.seq, Bank(r.number));
    case RequestKind::DisplayRead:
        return BuildDisplayReply(r.seq, display_.Content(), display_.Cursor());
    case RequestKind::LastKeyRead:
        return BuildLastKeyReply(r.seq, lastKey_);
    case RequestKind::LastBarcodeRead:
        return BuildLastBarcodeReply(r.seq, lastBarcode_);
    default:
        return BuildAck(r.seq);
    }
}

void Terminal::Apply(const Request &r, Millis now, Output &out)
{
    switch (r.kind) {
    case RequestKind::FixedText:
        fixed_[r.number] = WithoutFinalLf(r.text);
        break;
    case RequestKind::AdText:
        if (r.text == std::string(2, kLf)) {
            ads_.erase(r.number);
        } else {
            ads_[r.number] = velqsim::AdText{WithoutFinalLf(r.text), r.time, r.attribute};
        }
        break;
    case RequestKind::DisplayText:
    case RequestKind::DisplayWrite: {
        bool clear = r.kind == RequestKind::DisplayText;
        ShowText(r.text, clear ? 1 : r.start, clear, clear ? 0 : r.cursor, out);
        showingAd_ = -1;
        idleUntil_ = now + config_->adIdle;
        adUntil_ = 0;
        Play(r.sound, out);
        break;
    }
    case RequestKind::MemoryWrite:
        banks_[r.number] = r.text.substr(0, kBankSize);
        break;
    case RequestKind::ScannerHandling:
        scannerHandling_ = r.value != 0;
        break;
    case RequestKind::ScannerPower:
        scannerPower_ = r.value != 0;
        break;
    case RequestKind::Backlight:
        backlight_ = r.value != 0;
        break;
    case RequestKind::AdsOn:
        adsOn_ = r.value != 0;
        // Switched on, the rotation starts at once.
        idleUntil_ = now;
        adUntil_ = 0;
        if (adsOn_) {
            RotateAds(now, out);
        } else {
            showingAd_ = -1;
        }
        break;
    case RequestKind::Sound:
        Play(r.sound, out);
        break;
    default:
        break;
    }
}

void Terminal::ShowText(std::string_view text, int start, bool clear, int cursor, Output &out)
{
    if (clear)
        display_.Clear();
    display_.Write(text, start);
    display_.SetCursor(cursor);
    AddNote(out, NoteType::Display,
            "display " + addressText_ + " line1=" + Quote(display_.Line(1)) + " line2=" + Quote(display_.Line(2)) +
                " cursor=" + std::to_string(display_.Cursor()));
}

void Terminal::Play(int code, Output &out)
{
    if (code == 0)
        return; // code 0: no sound
    lastSound_ = code;
    ++soundsPlayed_;
    AddNote(out, NoteType::Other, "sound " + addressText_ + " code=" + std::to_string(code));
}

bool Terminal::Scan(std::string_view code, Millis now, Output &out)
{
    if (code.find(kEtx) != std::string_view::npos) {
        Refuse(out, "barcode", "code-holds-03");
        return false;
    }
    if (!scannerPower_) {
        Refuse(out, "barcode", "scanner-power-off");
        return false;
    }
    if (!scannerHandling_) {
        Refuse(out, "barcode", "scanner-handling-off");
        return false;
    }
    if (EventsOutstanding() >= config_->eventQueueLimit) {
        Refuse(out, "barcode", "queue-full");
        return false;
    }
    lastBarcode_ = std::string(code);
    QueueEvent(cmd::kBarcode, std::string(code), now, out);
    return true;
}

bool Terminal::Press(char key, Millis now, Output &out)
{
    if (key == kEtx) {
        Refuse(out, "key", "key-is-03");
        return false;
    }
    if (EventsOutstanding() >= config_->eventQueueLimit) {
        Refuse(out, "key", "queue-full");
        return false;
    }
    lastKey_ = key;
    QueueEvent(cmd::kKey, std::string(1, key), now, out);
    return true;
}

void Terminal::QueueEvent(std::uint8_t command, std::string payload, Millis now, Output &out)
{
    // A person at the terminal: the advertisements give way for a while.
    idleUntil_ = now + config_->adIdle;
    adUntil_ = 0;
    queue_.push_back(QueuedEvent{command, std::move(payload)});
    StartNextEvent(now, out);
}

void Terminal::StartNextEvent(Millis now, Output &out)
{
    if (inFlight_ || queue_.empty())
        return;
    QueuedEvent event = std::move(queue_.front());
    queue_.erase(queue_.begin());
    InFlight f;
    f.seq = NextEventSeq(eventSeq_);
    bool barcode = event.command == cmd::kBarcode;
    f.frame = barcode ? BuildBarcodeEvent(f.seq, event.payload) : BuildKeyEvent(f.seq, event.payload[0]);
    f.kind = barcode ? "barcode" : "key";
    f.tries = 1;
    f.next = now + config_->eventInterval;
    inFlight_ = f;
    Send(std::move(f.frame), config_->pc, out, " try=1");
}

void Terminal::Tick(Millis now, Output &out)
{
    if (inFlight_ && now >= inFlight_->next) {
        if (inFlight_->tries <= config_->eventRetries) {
            ++inFlight_->tries;
            inFlight_->next = now + config_->eventInterval;
            Send(inFlight_->frame, config_->pc, out, " try=" + std::to_string(inFlight_->tries));
        } else {
            AddNote(out, NoteType::Other,
                    "gave-up " + addressText_ + " seq=" + Hex2(inFlight_->seq) + " kind=" + inFlight_->kind +
                        " tries=" + std::to_string(inFlight_->tries));
            inFlight_.reset();
            lastOutcome_ = EventOutcome::GaveUp;
            StartNextEvent(now, out);
        }
    }
    if (now >= nextConnectionTest_) {
        nextConnectionTest_ = now + config_->connectionTest;
        Press('X', now, out);
    }
    RotateAds(now, out);
}

int Terminal::NextShowableAd(int after) const
{
    for (int i = 1; i <= kAdTexts; ++i) {
        int n = (after + i + kAdTexts) % kAdTexts;
        auto it = ads_.find(n);
        if (it != ads_.end() && it->second.time > 0)
            return n;
    }
    return -1;
}

void Terminal::RotateAds(Millis now, Output &out)
{
    if (!adsOn_ || now < idleUntil_ || now < adUntil_)
        return;
    int n = NextShowableAd(currentAd_);
    if (n < 0)
        return;
    const velqsim::AdText &ad = ads_.at(n);
    currentAd_ = n;
    showingAd_ = n;
    adUntil_ = now + Millis{ad.time} * 1000;
    AddNote(out, NoteType::Other,
            "ad " + addressText_ + " n=" + std::to_string(n) + " time=" + std::to_string(ad.time) +
                " attr=" + std::to_string(ad.attribute));
    ShowText(ad.text, 1, true, 0, out);
}

Millis Terminal::Deadline() const
{
    Millis d = nextConnectionTest_;
    if (inFlight_)
        d = std::min(d, inFlight_->next);
    if (adsOn_ && NextShowableAd(currentAd_) >= 0)
        d = std::min(d, std::max(idleUntil_, adUntil_));
    return d;
}

} // namespace velqsim
