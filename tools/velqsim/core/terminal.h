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
    std::uint8_t statusDigit = 0;
    bool displayDamaged = false;
    bool lowBattery = false;
    int eventRetries = 3;        // resends of an unacknowledged event
    Millis eventInterval = 1000; // between two sends of one event
    Millis adIdle = 10000;       // quiet time before advertisements come back
    Millis connectionTest = 0;   // key X every so often; 0: never
    std::size_t eventQueueLimit = 32;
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
    void Receive(std::string_view bytes, Ipv4 peer, Millis now, Output &out);
    // A code read by the scanner; false (and a "refused" note) when the scanner is off
    // or the code cannot travel in a frame.
    bool Scan(std::string_view code, Millis now, Output &out);
    bool Press(char key, Millis now, Output &out);
    // Event resends, the connection test and the advertisement rotation.
    void Tick(Millis now, Output &out);
    // When Tick() next has work; kNever when it has none.
    Millis Deadline() const;

    void SetSilent(bool silent) { silent_ = silent; }
    void SetDisplayDamaged(bool on) { displayDamaged_ = on; }
    void SetLowBattery(bool on) { lowBattery_ = on; }

    Ipv4 Address() const { return address_; }
    const std::string &AddressText() const { return addressText_; }
    const velqsim::Display &Display() const { return display_; }
    bool Backlight() const { return backlight_; }
    bool ScannerHandling() const { return scannerHandling_; }
    bool ScannerPower() const { return scannerPower_; }
    bool AdsOn() const { return adsOn_; }
    bool Silent() const { return silent_; }
    // Bits as in the status reply, without bit 7.
    std::uint8_t StatusFlags() const;
    const std::string *FixedText(int number) const;
    const velqsim::AdText *AdText(int number) const;
    std::string_view Bank(int number) const;
    char LastKey() const { return lastKey_; }
    const std::string &LastBarcode() const { return lastBarcode_; }
    int LastSound() const { return lastSound_; }
    std::uint64_t SoundsPlayed() const { return soundsPlayed_; }
    int ShowingAd() const { return showingAd_; } // -1: none
    std::size_t EventsOutstanding() const { return queue_.size() + (inFlight_ ? 1 : 0); }
    EventOutcome LastEventOutcome() const { return lastOutcome_; }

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

    void HandleFrame(const std::string &frame, Ipv4 peer, Millis now, Output &out);
    std::string TakeAck(std::uint8_t seq, Millis now);
    void Apply(const Request &r, Millis now, Output &out);
    std::string Answer(const Request &r) const;
    void ShowText(std::string_view text, int start, bool clear, int cursor, Output &out);
    void Play(int code, Output &out);
    void QueueEvent(std::uint8_t command, std::string payload, Millis now, Output &out);
    void StartNextEvent(Millis now, Output &out);
    void Send(std::string frame, Ipv4 to, Output &out, std::string_view extra = {});
    void AddNote(Output &out, NoteType type, std::string line, std::string kind = {}) const;
    void Refuse(Output &out, std::string_view what, std::string_view reason) const;
    int NextShowableAd(int after) const;
    void RotateAds(Millis now, Output &out);

    Ipv4 address_;
    std::string addressText_;
    const TerminalConfig *config_;

    FrameCutter cutter_;
    std::string lastRequest_;
    std::vector<std::uint8_t> recentReplies_; // sequence bytes of replies not yet acknowledged

    velqsim::Display display_;
    bool backlight_ = true;
    bool scannerHandling_ = true;
    bool scannerPower_ = true;
    bool adsOn_ = false;
    bool displayDamaged_;
    bool lowBattery_;
    bool silent_ = false;
    std::map<int, std::string> fixed_;
    std::map<int, velqsim::AdText> ads_;
    std::map<int, std::string> banks_;
    char lastKey_ = kNoKey;
    std::string lastBarcode_;
    int lastSound_ = 0;
    std::uint64_t soundsPlayed_ = 0;

    // Advertisement rotation: shows the next one when both times have passed.
    Millis idleUntil_ = 0;
    Millis adUntil_ = 0;
    int currentAd_ = -1;
    int showingAd_ = -1;

    std::uint8_t eventSeq_ = 0x7F; // the next event carries 0x20, see NextEventSeq()
    std::vector<QueuedEvent> queue_;
    std::optional<InFlight> inFlight_;
    EventOutcome lastOutcome_ = EventOutcome::None;
    Millis nextConnectionTest_;
};

} // namespace velqsim
