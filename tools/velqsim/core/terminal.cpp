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
std::uint8_t next_event_seq(std::uint8_t &counter)
{
    counter = counter >= 0x7F ? 0x20 : static_cast<std::uint8_t>(counter + 1);
    return counter;
}

std::string without_final_lf(std::string_view text)
{
    if (!text.empty() && text.back() == kLf)
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

Terminal::Terminal(Ipv4 address, const TerminalConfig &config)
    : address_(address), address_text_(format_ipv4(address)), config_(&config),
      display_damaged_(config.display_damaged), low_battery_(config.low_battery),
      next_connection_test_(config.connection_test > 0 ? config.connection_test : kNever)
{
}

std::uint8_t Terminal::status_flags() const
{
    std::uint8_t flags = 0;
    if (ads_on_)
        flags |= flag::kAdsOn;
    if (scanner_handling_)
        flags |= flag::kScannerHandling;
    if (scanner_power_)
        flags |= flag::kScannerPower;
    if (backlight_)
        flags |= flag::kBacklight;
    if (display_damaged_)
        flags |= flag::kDisplayDamaged;
    if (low_battery_)
        flags |= flag::kLowBattery;
    return flags;
}

const std::string *Terminal::fixed_text(int number) const
{
    auto it = fixed_.find(number);
    return it == fixed_.end() ? nullptr : &it->second;
}

const AdText *Terminal::ad_text(int number) const
{
    auto it = ads_.find(number);
    return it == ads_.end() ? nullptr : &it->second;
}

std::string_view Terminal::bank(int number) const
{
    auto it = banks_.find(number);
    return it == banks_.end() ? std::string_view{} : std::string_view{it->second};
}

void Terminal::add_note(Output &out, NoteType type, std::string line, std::string kind) const
{
    out.notes.push_back(Note{address_, type, std::move(kind), std::move(line)});
}

void Terminal::refuse(Output &out, std::string_view what, std::string_view reason) const
{
    add_note(out, NoteType::Other,
         "refused " + address_text_ + " kind=" + std::string(what) + " reason=" + std::string(reason));
}

void Terminal::send(std::string frame, Ipv4 to, Output &out, std::string_view extra)
{
    add_note(out, NoteType::Sent, "tx " + address_text_ + ' ' + describe_terminal_frame(frame) + std::string(extra));
    out.datagrams.push_back(Outgoing{address_, to, std::move(frame)});
}

void Terminal::receive(std::string_view bytes, Ipv4 peer, Millis now, Output &out)
{
    cutter_.append(bytes);
    while (auto frame = cutter_.next())
        handle_frame(*frame, peer, now, out);
    if (std::size_t junk = cutter_.take_discarded()) {
        add_note(out, NoteType::Other, "discarded " + address_text_ + " bytes=" + std::to_string(junk));
    }
}

void Terminal::handle_frame(const std::string &frame, Ipv4 peer, Millis now, Output &out)
{
    Request r = decode_request(frame);
    std::string line = "rx " + address_text_ + ' ' + describe_request(r);
    std::string kind(kind_name(r.kind));

    if (r.kind == RequestKind::Ack) {
        // Acknowledgements are taken even from a silent terminal: they answer it.
        bool event_done = in_flight_ && in_flight_->seq == r.seq;
        add_note(out, NoteType::Received, line + " of=" + take_ack(r.seq, now), kind);
        if (event_done)
            start_next_event(now, out);
        return;
    }
    if (silent_) {
        add_note(out, NoteType::Received, line + " ignored=silent", kind);
        return;
    }
    // The PC resends a request byte for byte when our answer got lost: answer again, but
    // do not apply it twice (a sound would sound twice).
    bool repeat = r.kind != RequestKind::Bad && r.kind != RequestKind::Unknown && frame == last_request_;
    if (repeat)
        line += " repeat=1";
    add_note(out, NoteType::Received, line, kind);
    if (r.kind == RequestKind::Bad || r.kind == RequestKind::Unknown)
        return;
    last_request_ = frame;

    if (is_write(r.kind)) {
        if (!repeat)
            apply(r, now, out);
        send(build_ack(r.seq), peer, out);
        return;
    }
    recent_replies_.push_back(r.seq);
    if (recent_replies_.size() > kRecentReplies)
        recent_replies_.erase(recent_replies_.begin());
    send(answer(r), peer, out);
}

std::string Terminal::take_ack(std::uint8_t seq, Millis)
{
    if (in_flight_ && in_flight_->seq == seq) {
        std::string kind = in_flight_->kind;
        in_flight_.reset();
        last_outcome_ = EventOutcome::Acked;
        return kind;
    }
    auto it = std::find(recent_replies_.begin(), recent_replies_.end(), seq);
    if (it != recent_replies_.end()) {
        recent_replies_.erase(it);
        return "reply";
    }
    return "none";
}

std::string Terminal::answer(const Request &r) const
{
    switch (r.kind) {
    case RequestKind::StatusRead:
        return build_status_reply(r.seq, config_->status_digit, status_flags(), config_->firmware);
    case RequestKind::MemoryRead:
        return build_memory_reply(r.seq, bank(r.number));
    case RequestKind::DisplayRead:
        return build_display_reply(r.seq, display_.content(), display_.cursor());
    case RequestKind::LastKeyRead:
        return build_last_key_reply(r.seq, last_key_);
    case RequestKind::LastBarcodeRead:
        return build_last_barcode_reply(r.seq, last_barcode_);
    default:
        return build_ack(r.seq);
    }
}

void Terminal::apply(const Request &r, Millis now, Output &out)
{
    switch (r.kind) {
    case RequestKind::FixedText:
        fixed_[r.number] = without_final_lf(r.text);
        break;
    case RequestKind::AdText:
        if (r.text == std::string(2, kLf)) {
            ads_.erase(r.number);
        } else {
            ads_[r.number] = velqsim::AdText{without_final_lf(r.text), r.time, r.attribute};
        }
        break;
    case RequestKind::DisplayText:
    case RequestKind::DisplayWrite: {
        bool clear = r.kind == RequestKind::DisplayText;
        show_text(r.text, clear ? 1 : r.start, clear, clear ? 0 : r.cursor, out);
        showing_ad_ = -1;
        idle_until_ = now + config_->ad_idle;
        ad_until_ = 0;
        play(r.sound, out);
        break;
    }
    case RequestKind::MemoryWrite:
        banks_[r.number] = r.text.substr(0, kBankSize);
        break;
    case RequestKind::ScannerHandling:
        scanner_handling_ = r.value != 0;
        break;
    case RequestKind::ScannerPower:
        scanner_power_ = r.value != 0;
        break;
    case RequestKind::Backlight:
        backlight_ = r.value != 0;
        break;
    case RequestKind::AdsOn:
        ads_on_ = r.value != 0;
        // Switched on, the rotation starts at once.
        idle_until_ = now;
        ad_until_ = 0;
        if (ads_on_) {
            rotate_ads(now, out);
        } else {
            showing_ad_ = -1;
        }
        break;
    case RequestKind::Sound:
        play(r.sound, out);
        break;
    default:
        break;
    }
}

void Terminal::show_text(std::string_view text, int start, bool clear, int cursor, Output &out)
{
    if (clear)
        display_.clear();
    display_.write(text, start);
    display_.set_cursor(cursor);
    add_note(out, NoteType::Display,
         "display " + address_text_ + " line1=" + quote(display_.line(1)) + " line2=" + quote(display_.line(2)) +
             " cursor=" + std::to_string(display_.cursor()));
}

void Terminal::play(int code, Output &out)
{
    if (code == 0)
        return; // code 0: no sound
    last_sound_ = code;
    ++sounds_played_;
    add_note(out, NoteType::Other, "sound " + address_text_ + " code=" + std::to_string(code));
}

bool Terminal::scan(std::string_view code, Millis now, Output &out)
{
    if (code.find(kEtx) != std::string_view::npos) {
        refuse(out, "barcode", "code-holds-03");
        return false;
    }
    if (!scanner_power_) {
        refuse(out, "barcode", "scanner-power-off");
        return false;
    }
    if (!scanner_handling_) {
        refuse(out, "barcode", "scanner-handling-off");
        return false;
    }
    if (events_outstanding() >= config_->event_queue_limit) {
        refuse(out, "barcode", "queue-full");
        return false;
    }
    last_barcode_ = std::string(code);
    queue_event(cmd::kBarcode, std::string(code), now, out);
    return true;
}

bool Terminal::press(char key, Millis now, Output &out)
{
    if (key == kEtx) {
        refuse(out, "key", "key-is-03");
        return false;
    }
    if (events_outstanding() >= config_->event_queue_limit) {
        refuse(out, "key", "queue-full");
        return false;
    }
    last_key_ = key;
    queue_event(cmd::kKey, std::string(1, key), now, out);
    return true;
}

void Terminal::queue_event(std::uint8_t command, std::string payload, Millis now, Output &out)
{
    // A person at the terminal: the advertisements give way for a while.
    idle_until_ = now + config_->ad_idle;
    ad_until_ = 0;
    queue_.push_back(QueuedEvent{command, std::move(payload)});
    start_next_event(now, out);
}

void Terminal::start_next_event(Millis now, Output &out)
{
    if (in_flight_ || queue_.empty())
        return;
    QueuedEvent event = std::move(queue_.front());
    queue_.erase(queue_.begin());
    InFlight f;
    f.seq = next_event_seq(event_seq_);
    bool barcode = event.command == cmd::kBarcode;
    f.frame = barcode ? build_barcode_event(f.seq, event.payload) : build_key_event(f.seq, event.payload[0]);
    f.kind = barcode ? "barcode" : "key";
    f.tries = 1;
    f.next = now + config_->event_interval;
    in_flight_ = f;
    send(std::move(f.frame), config_->pc, out, " try=1");
}

void Terminal::tick(Millis now, Output &out)
{
    if (in_flight_ && now >= in_flight_->next) {
        if (in_flight_->tries <= config_->event_retries) {
            ++in_flight_->tries;
            in_flight_->next = now + config_->event_interval;
            send(in_flight_->frame, config_->pc, out, " try=" + std::to_string(in_flight_->tries));
        } else {
            add_note(out, NoteType::Other,
                 "gave-up " + address_text_ + " seq=" + hex2(in_flight_->seq) + " kind=" + in_flight_->kind +
                     " tries=" + std::to_string(in_flight_->tries));
            in_flight_.reset();
            last_outcome_ = EventOutcome::GaveUp;
            start_next_event(now, out);
        }
    }
    if (now >= next_connection_test_) {
        next_connection_test_ = now + config_->connection_test;
        press('X', now, out);
    }
    rotate_ads(now, out);
}

int Terminal::next_showable_ad(int after) const
{
    for (int i = 1; i <= kAdTexts; ++i) {
        int n = (after + i + kAdTexts) % kAdTexts;
        auto it = ads_.find(n);
        if (it != ads_.end() && it->second.time > 0)
            return n;
    }
    return -1;
}

void Terminal::rotate_ads(Millis now, Output &out)
{
    if (!ads_on_ || now < idle_until_ || now < ad_until_)
        return;
    int n = next_showable_ad(current_ad_);
    if (n < 0)
        return;
    const velqsim::AdText &ad = ads_.at(n);
    current_ad_ = n;
    showing_ad_ = n;
    ad_until_ = now + Millis{ad.time} * 1000;
    add_note(out, NoteType::Other,
         "ad " + address_text_ + " n=" + std::to_string(n) + " time=" + std::to_string(ad.time) +
             " attr=" + std::to_string(ad.attribute));
    show_text(ad.text, 1, true, 0, out);
}

Millis Terminal::deadline() const
{
    Millis d = next_connection_test_;
    if (in_flight_)
        d = std::min(d, in_flight_->next);
    if (ads_on_ && next_showable_ad(current_ad_) >= 0)
        d = std::min(d, std::max(idle_until_, ad_until_));
    return d;
}

} // namespace velqsim
