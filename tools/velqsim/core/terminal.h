// One simulated terminal: its state and its side of the protocol. Pure: the front
// end hands it received bytes, scans, key presses and the time, and sends what it puts
// into the Output.
#pragma once

#include "display.h"
#include "output.h"
#include "protocol.h"
#include "request.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqsim {

struct TerminalConfig {
    Ipv4 pc = 0xC0000201; // 192.0.2.1: where the terminal's own events go
    std::string firmware = "VELQSIM 2.00";
    std::uint8_t status_digit = 0;
    bool display_damaged = false;
    bool low_battery = false;
    int event_retries = 3;        // resends of an unacknowledged event
    Millis event_interval = 1000; // between two sends of one event
    Millis ad_idle = 10000;       // quiet time before advertisements come back
    Millis connection_test = 0;   // key X every so often; 0: never
    std::size_t event_queue_limit = 32;
};

struct AdText {
    std::string text; // without its final LF
    int time = 0;     // seconds; 0 keeps it out of the rotation
    int attribute = 0;
};

enum class EventOutcome { None, Acked, GaveUp };

class Terminal {
public:
    static constexpr int kFixedTexts = 4;
    static constexpr int kAdTexts = 10;
    static constexpr int kBanks = 100;
    static constexpr std::size_t kBankSize = 128;
    static constexpr char kNoKey = ' '; // the last key before any key was pressed

    Terminal(Ipv4 address, const TerminalConfig &config);

    // The bytes of one datagram sent to this terminal by `peer`; answers go to `peer`.
    void receive(std::string_view bytes, Ipv4 peer, Millis now, Output &out);
    // A code read by the scanner; false (and a "refused" note) when the scanner is off
    // or the code cannot travel in a frame.
    bool scan(std::string_view code, Millis now, Output &out);
    bool press(char key, Millis now, Output &out);
    // Event resends, the connection test and the advertisement rotation.
    void tick(Millis now, Output &out);
    // When tick() next has work; kNever when it has none.
    Millis deadline() const;

    void set_silent(bool silent) { silent_ = silent; }
    void set_display_damaged(bool on) { display_damaged_ = on; }
    void set_low_battery(bool on) { low_battery_ = on; }

    Ipv4 address() const { return address_; }
    const std::string &address_text() const { return address_text_; }
    const velqsim::Display &display() const { return display_; }
    bool backlight() const { return backlight_; }
    bool scanner_handling() const { return scanner_handling_; }
    bool scanner_power() const { return scanner_power_; }
    bool ads_on() const { return ads_on_; }
    bool silent() const { return silent_; }
    // Bits as in the status reply, without bit 7.
    std::uint8_t status_flags() const;
    const std::string *fixed_text(int number) const;
    const velqsim::AdText *ad_text(int number) const;
    std::string_view bank(int number) const;
    char last_key() const { return last_key_; }
    const std::string &last_barcode() const { return last_barcode_; }
    int last_sound() const { return last_sound_; }
    std::uint64_t sounds_played() const { return sounds_played_; }
    int showing_ad() const { return showing_ad_; } // -1: none
    std::size_t events_outstanding() const { return queue_.size() + (in_flight_ ? 1 : 0); }
    EventOutcome last_event_outcome() const { return last_outcome_; }

private:
    struct QueuedEvent {
        std::uint8_t command = 0;
        std::string payload; // the code, or the key
    };
    struct InFlight {
        std::string frame;
        std::uint8_t seq = 0;
        const char *kind = "";
        int tries = 0;
        Millis next = 0;
    };

    void handle_frame(const std::string &frame, Ipv4 peer, Millis now, Output &out);
    std::string take_ack(std::uint8_t seq, Millis now);
    void apply(const Request &r, Millis now, Output &out);
    std::string answer(const Request &r) const;
    void show_text(std::string_view text, int start, bool clear, int cursor, Output &out);
    void play(int code, Output &out);
    void queue_event(std::uint8_t command, std::string payload, Millis now, Output &out);
    void start_next_event(Millis now, Output &out);
    void send(std::string frame, Ipv4 to, Output &out, std::string_view extra = {});
    void add_note(Output &out, NoteType type, std::string line, std::string kind = {}) const;
    void refuse(Output &out, std::string_view what, std::string_view reason) const;
    int next_showable_ad(int after) const;
    void rotate_ads(Millis now, Output &out);

    Ipv4 address_;
    std::string address_text_;
    const TerminalConfig *config_;

    FrameCutter cutter_;
    std::string last_request_;
    std::vector<std::uint8_t> recent_replies_; // sequence bytes of replies not yet acknowledged

    velqsim::Display display_;
    bool backlight_ = true;
    bool scanner_handling_ = true;
    bool scanner_power_ = true;
    bool ads_on_ = false;
    bool display_damaged_;
    bool low_battery_;
    bool silent_ = false;
    std::map<int, std::string> fixed_;
    std::map<int, velqsim::AdText> ads_;
    std::map<int, std::string> banks_;
    char last_key_ = kNoKey;
    std::string last_barcode_;
    int last_sound_ = 0;
    std::uint64_t sounds_played_ = 0;

    // Advertisement rotation: shows the next one when both times have passed.
    Millis idle_until_ = 0;
    Millis ad_until_ = 0;
    int current_ad_ = -1;
    int showing_ad_ = -1;

    std::uint8_t event_seq_ = 0x7F; // the next event carries 0x20, see next_event_seq()
    std::vector<QueuedEvent> queue_;
    std::optional<InFlight> in_flight_;
    EventOutcome last_outcome_ = EventOutcome::None;
    Millis next_connection_test_;
};

} // namespace velqsim
