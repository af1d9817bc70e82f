/*
 * Turns lines of text into Commands, reads terminal fields by name and works through queued lines
 * against a Simulator. Step takes a line, ParseCommand checks it and Start acts on it; a command
 * that has to wait becomes `running_`, and later Step calls test it through Check until it holds
 * or its time is up. Observe must be given the simulator's notes before a Step can satisfy `expect
 * request`, which looks only in `seen_`. Expectations compare strings, so ParseCommand and
 * ConditionHolds have to agree on how a value is written.
 */
#include "script.h"

#include "bytes.h"
#include "options.h"

#include <charconv>

namespace velqsim {

namespace {

// Bounds `seen_` for a script that leaves its requests unconsumed; at this size Observe forgets
// the older half.
constexpr std::size_t kSeenLimit = 10000;

// Splits off the first blank-separated word; `rest` keeps what follows one blank.
std::string_view FirstWord(std::string_view &rest)
{
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    std::size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    // With "mark  a" the rest is " a": further blanks are left for the caller to keep or strip.
    // npos needs its own branch, as npos + 1 wraps to 0 and would hand the whole input back as the
    // rest.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

// Also reads cursor positions and the numbers in names such as "bank.7". from_chars skips no
// blanks and takes no '+', so callers strip the text first.
std::optional<Millis> ParseMs(std::string_view text)
{
    Millis value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The pointer test refuses a number with something behind it: "12ms" stops after "12". Empty
    // text and a value too large for Millis come back as an error code.
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<bool> ParseOnOff(std::string_view text)
{
    if (text == "on" || text == "1")
        return true;
    if (text == "off" || text == "0")
        return false;
    return std::nullopt;
}

std::string_view Strip(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// State values spell a flag only this way, so `expect state backlight 1` can match and `expect
// state backlight on` cannot.
std::string FlagText(bool on) { return on ? "1" : "0"; }

} // namespace

// Only checks and fills in a Command; nothing is carried out here. Words after `show` or `quit`
// are ignored.
std::optional<Command> ParseCommand(std::string_view line, std::string &error)
{
    error.clear();
    // FirstWord does not count '\r' as a blank, so without this "show\r" would be an unknown
    // command and a lone "\r" would not pass as a blank line.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view word = FirstWord(rest);
    if (word.empty() || word.front() == '#')
        return std::nullopt;

    Command c;
    c.text = std::string(Strip(line));
    // Lets a branch set `error` and leave in one return. The message must not be empty, because
    // Step tells a bad line from a blank one by it.
    auto fail = [&](std::string why) {
        error = std::move(why);
        return std::optional<Command>{};
    };
    auto textArg = [&](std::string_view arg) -> std::optional<std::string> {
        // A quoted text is taken as it is; an unquoted one without its trailing blanks and
        // never empty (an empty text is written "").
        if (arg.empty() || arg.front() != '"')
            arg = Strip(arg);
        // Reached with nothing left when the argument is missing or all blanks. A written `""` is
        // two characters here and goes on to Unquote.
        if (arg.empty())
            return std::nullopt;
        return Unquote(arg);
    };

    if (word == "terminal") {
        auto a = ParseIpv4(Strip(rest));
        if (!a)
            return fail("terminal needs an IPv4 address");
        c.type = CommandType::Terminal;
        c.address = *a;
    } else if (word == "scan") {
        auto code = textArg(rest);
        if (!code)
            return fail("scan needs a code (\"\" for an empty one)");
        c.type = CommandType::Scan;
        c.value = *code;
    } else if (word == "key") {
        auto key = textArg(rest);
        // Start reads value[0] without a test of its own and relies on this one. The size is taken
        // after Unquote, so an escape that yields one byte counts as one character.
        if (!key || key->size() != 1)
            return fail("key needs exactly one character");
        c.type = CommandType::Key;
        c.value = *key;
    } else if (word == "wait" || word == "timeout") {
        auto ms = ParseMs(Strip(rest));
        if (!ms)
            return fail(std::string(word) + " needs a number of milliseconds");
        c.type = word == "wait" ? CommandType::Wait : CommandType::Timeout;
        c.ms = *ms;
    } else if (word == "expect") {
        std::string_view what = FirstWord(rest);
        c.type = CommandType::Expect;
        c.name = std::string(what);
        if (what == "line1" || what == "line2" || what == "display") {
            auto text = textArg(rest);
            if (!text)
                return fail("expect needs a text (\"\" for an empty one)");
            c.value = *text;
        } else if (what == "cursor") {
            auto ms = ParseMs(Strip(rest));
            if (!ms)
                return fail("expect cursor needs a number");
            // Written back as a plain number because ConditionHolds compares strings: "007" is
            // stored as "7" and so matches cursor 7.
            c.value = std::to_string(*ms);
        } else if (what == "request") {
            std::string_view kind = Strip(rest);
            if (kind.empty())
                return fail("expect request needs a request kind");
            // The kind is not checked against the known names; one that never arrives shows up
            // only when the expect times out.
            c.value = std::string(kind);
        } else if (what == "event") {
            std::string_view outcome = Strip(rest);
            if (outcome != "acked" && outcome != "gave-up")
                return fail("expect event needs acked or gave-up");
            c.value = std::string(outcome);
        } else if (what == "state") {
            // The first word is the field and all that follows is the value, so `expect state ad.3
            // two words` works without quotes.
            std::string_view name = FirstWord(rest);
            auto value = textArg(rest);
            if (name.empty() || !value)
                return fail("expect state needs a name and a value");
            c.value = *value;
            // ConditionHolds cuts off exactly the six characters of "state " to get the field name
            // back, so the two must change together.
            c.name = "state " + std::string(name);
        } else {
            return fail("expect what? line1, line2, display, cursor, request, event or state");
        }
    } else if (word == "silent") {
        auto on = ParseOnOff(Strip(rest));
        if (!on)
            return fail("silent needs on or off");
        c.type = CommandType::Silent;
        c.on = *on;
    } else if (word == "fault") {
        std::string_view name = FirstWord(rest);
        std::string_view value = Strip(rest);
        c.type = CommandType::Fault;
        c.name = std::string(name);
        if (name == "delay") {
            auto range = ParseDelay(value);
            if (!range)
                return fail("fault delay needs MS or MIN-MAX");
            // The lower bound travels in `ms` and the upper in `msMax`; Start copies them to
            // delayMin and delayMax.
            c.ms = range->first;
            c.msMax = range->second;
        } else if (name == "split-gap") {
            auto ms = ParseMs(value);
            if (!ms)
                return fail("fault split-gap needs a number of milliseconds");
            c.ms = *ms;
        } else if (name == "drop-in" || name == "drop-out" || name == "duplicate" || name == "junk" ||
                   name == "split") {
            auto share = ParseShare(value);
            if (!share)
                return fail("fault " + c.name + " needs a percentage 0..100");
            // These faults share one field and Start picks the setting by name, so a new name has
            // to be added in both places.
            c.share = *share;
        } else {
            return fail("fault needs drop-in, drop-out, duplicate, junk, split, delay or split-gap");
        }
    } else if (word == "flag") {
        std::string_view name = FirstWord(rest);
        auto on = ParseOnOff(Strip(rest));
        if ((name != "damaged" && name != "battery") || !on)
            return fail("flag needs damaged|battery on|off");
        c.type = CommandType::Flag;
        c.name = std::string(name);
        c.on = *on;
    } else if (word == "show") {
        c.type = CommandType::Show;
    } else if (word == "mark") {
        c.type = CommandType::Mark;
        c.value = std::string(Strip(rest));
    } else if (word == "quit") {
        c.type = CommandType::Quit;
    } else {
        return fail("unknown command '" + std::string(word) + "'");
    }
    return c;
}

// Gives the string form that `expect state` compares with. Fixed names are tried first, then the
// numbered families.
std::optional<std::string> StateValue(const Terminal &t, std::string_view name)
{
    const Display &d = t.Display();
    if (name == "line1")
        return std::string(d.Line(1));
    if (name == "line2")
        return std::string(d.Line(2));
    if (name == "display")
        return std::string(d.Content());
    if (name == "cursor")
        return std::to_string(d.Cursor());
    if (name == "backlight")
        return FlagText(t.Backlight());
    if (name == "scanner-handling")
        return FlagText(t.ScannerHandling());
    if (name == "scanner-power")
        return FlagText(t.ScannerPower());
    if (name == "ads")
        return FlagText(t.AdsOn());
    if (name == "showing-ad")
        return std::to_string(t.ShowingAd());
    // The mask leaves 0 or the flag's bit, and the bool parameter turns any non-zero value into
    // "1".
    if (name == "damaged")
        return FlagText(t.StatusFlags() & flag::kDisplayDamaged);
    if (name == "battery")
        return FlagText(t.StatusFlags() & flag::kLowBattery);
    if (name == "silent")
        return FlagText(t.Silent());
    if (name == "flags")
        return Hex2(t.StatusFlags());
    if (name == "last-key")
        return std::string(1, t.LastKey());
    if (name == "last-barcode")
        return t.LastBarcode();
    if (name == "sound")
        return std::to_string(t.LastSound());
    if (name == "sounds")
        return std::to_string(t.SoundsPlayed());
    if (name == "events")
        return std::to_string(t.EventsOutstanding());
    // For "bank.7" the prefix "bank." leaves "7", which gives 7. A missing or unreadable number
    // gives an empty optional, so the name falls through and ends as unknown.
    auto numbered = [&](std::string_view prefix, int limit) -> std::optional<int> {
        if (name.substr(0, prefix.size()) != prefix)
            return std::nullopt;
        auto n = ParseMs(name.substr(prefix.size()));
        // The limit is tested before the cast, so a huge number is refused rather than narrowed to
        // a wrong index.
        if (!n || *n >= limit)
            return std::nullopt;
        return static_cast<int>(*n);
    };
    if (auto n = numbered("fixed.", Terminal::kFixedTexts)) {
        const std::string *text = t.FixedText(*n);
        // A slot without a text reads as an empty string, not as an unknown name, so a script can
        // expect `""` for it.
        return text ? *text : std::string();
    }
    if (auto n = numbered("ad.", Terminal::kAdTexts)) {
        const AdText *ad = t.AdText(*n);
        return ad ? ad->text : std::string();
    }
    if (auto n = numbered("bank.", Terminal::kBanks))
        return std::string(t.Bank(*n));
    return std::nullopt;
}

std::vector<std::string> DescribeState(const Terminal &t)
{
    const std::string &a = t.AddressText();
    std::vector<std::string> lines;
    std::string s = "state " + a;
    s += " line1=" + Quote(t.Display().Line(1)) + " line2=" + Quote(t.Display().Line(2));
    s += " cursor=" + std::to_string(t.Display().Cursor());
    // StateValue must know every name listed here, since its result is dereferenced untested.
    for (const char *name : {"backlight", "scanner-handling", "scanner-power", "ads", "showing-ad", "damaged",
                             "battery", "silent", "flags"}) {
        s += ' ' + std::string(name) + '=' + *StateValue(t, name);
    }
    s += " last-key=" + Quote(std::string(1, t.LastKey())) + " last-barcode=" + Quote(t.LastBarcode());
    s += " sound=" + std::to_string(t.LastSound()) + " sounds=" + std::to_string(t.SoundsPlayed());
    s += " events=" + std::to_string(t.EventsOutstanding());
    lines.push_back(std::move(s));
    for (int n = 0; n < Terminal::kFixedTexts; ++n) {
        // A fixed text or advertisement is listed whenever the pointer is set, even if its text is
        // empty; a bank is listed only when it has content.
        if (const std::string *text = t.FixedText(n)) {
            lines.push_back("fixed " + a + " n=" + std::to_string(n) + " text=" + Quote(*text));
        }
    }
    for (int n = 0; n < Terminal::kAdTexts; ++n) {
        if (const AdText *ad = t.AdText(n)) {
            lines.push_back("ad-text " + a + " n=" + std::to_string(n) + " time=" + std::to_string(ad->time) +
                            " attr=" + std::to_string(ad->attribute) + " text=" + Quote(ad->text));
        }
    }
    for (int n = 0; n < Terminal::kBanks; ++n) {
        std::string_view bank = t.Bank(n);
        if (!bank.empty())
            lines.push_back("bank " + a + " n=" + std::to_string(n) + " text=" + Quote(bank));
    }
    return lines;
}

// Commands go to the first terminal until a `terminal` command picks another. With none simulated,
// `current_` stays 0 and commands that need a terminal report an error.
ScriptRunner::ScriptRunner(Simulator &simulator, Millis expectTimeout) : sim_(simulator), expectTimeout_(expectTimeout)
{
    if (!sim_.Terminals().empty())
        current_ = sim_.Terminals().front().Address();
}

// Records requests to all terminals, so a script can switch terminals and still expect a request
// that came before the switch.
void ScriptRunner::Observe(const std::vector<Note> &notes)
{
    for (const Note &n : notes) {
        if (n.type != NoteType::Received)
            continue;
        // Dropping 5000 entries at once keeps the costly shift of the vector's front rare.
        if (seen_.size() >= kSeenLimit)
            seen_.erase(seen_.begin(), seen_.begin() + kSeenLimit / 2);
        seen_.push_back(Seen{n.terminal, n.kind});
    }
}

// `until_` keeps its old value after a command ends, so it counts only while `running_` is set.
Millis ScriptRunner::Deadline() const { return running_ ? until_ : kNever; }

// Several commands can finish in one call, all with the same `now`. After `quit` the remaining
// lines stay in the queue and are not run.
void ScriptRunner::Step(Millis now, std::vector<std::string> &out)
{
    while (!quit_) {
        if (running_) {
            if (!Check(now, out))
                return;
            running_.reset();
        }
        if (lines_.empty())
            return;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        std::string error;
        auto command = ParseCommand(line, error);
        if (!command) {
            // A bad line counts as a failure, but the script goes on with the next one.
            if (!error.empty()) {
                ++failures_;
                out.push_back("error " + Quote(error) + " line=" + Quote(line));
            }
            continue;
        }
        // A command that is not finished is checked at the top of the loop straight away, so `wait
        // 0` ends within this call.
        if (!Start(*command, now, out))
            running_ = std::move(command);
    }
}

// Returns true when the command is over, even if it failed, and false when Check has to follow it
// up.
bool ScriptRunner::Start(const Command &c, Millis now, std::vector<std::string> &out)
{
    Terminal *t = sim_.Find(current_);
    auto noTerminal = [&] {
        ++failures_;
        out.push_back("error " + Quote("no terminal " + FormatIpv4(current_)) + " line=" + Quote(c.text));
        return true;
    };
    switch (c.type) {
    case CommandType::Terminal:
        if (!sim_.Find(c.address)) {
            ++failures_;
            out.push_back("error " + Quote("not a simulated terminal") + " line=" + Quote(c.text));
            return true;
        }
        // Set only after the address was found, so a wrong one leaves the previous terminal in
        // use.
        current_ = c.address;
        return true;
    case CommandType::Scan:
        if (!t)
            return noTerminal();
        sim_.Scan(current_, c.value, now);
        return true;
    case CommandType::Key:
        if (!t)
            return noTerminal();
        sim_.Press(current_, c.value[0], now);
        return true;
    case CommandType::Wait:
        until_ = now + c.ms;
        return false;
    case CommandType::Timeout:
        expectTimeout_ = c.ms;
        return true;
    case CommandType::Expect:
        if (!t)
            return noTerminal();
        // The limit is fixed once, at the start; later checks do not extend it.
        until_ = now + expectTimeout_;
        return false; // Step() checks it at once
    case CommandType::Silent: {
        // Changing a copy keeps the other fault settings. Silence is one of these shared settings,
        // so it applies to every terminal, not just the current one.
        FaultSettings f = sim_.Faults();
        f.silent = c.on;
        sim_.SetFaults(f);
        return true;
    }
    case CommandType::Fault: {
        FaultSettings f = sim_.Faults();
        if (c.name == "drop-in")
            f.dropIn = c.share;
        if (c.name == "drop-out")
            f.dropOut = c.share;
        if (c.name == "duplicate")
            f.duplicate = c.share;
        if (c.name == "junk")
            f.junk = c.share;
        if (c.name == "split")
            f.split = c.share;
        if (c.name == "split-gap")
            f.splitGap = c.ms;
        if (c.name == "delay") {
            f.delayMin = c.ms;
            f.delayMax = c.msMax;
        }
        sim_.SetFaults(f);
        return true;
    }
    case CommandType::Flag:
        if (!t)
            return noTerminal();
        if (c.name == "damaged")
            sim_.SetDisplayDamaged(current_, c.on);
        if (c.name == "battery")
            sim_.SetLowBattery(current_, c.on);
        return true;
    case CommandType::Show:
        if (!t)
            return noTerminal();
        for (auto &line : DescribeState(*t))
            out.push_back(std::move(line));
        return true;
    case CommandType::Mark:
        out.push_back("mark " + c.value);
        return true;
    case CommandType::Quit:
        quit_ = true;
        return true;
    }
    return true;
}

// Not a pure test: a matching request is removed from `seen_`, so call it only where true ends the
// command. `got` receives what was found, for the expect-fail line.
bool ScriptRunner::ConditionHolds(const Command &c, std::string &got)
{
    Terminal *t = sim_.Find(current_);
    if (!t)
        return false;
    const std::string &what = c.name;
    if (what == "line1" || what == "line2" || what == "display") {
        got = *StateValue(*t, what);
        return TrimRight(got) == TrimRight(c.value);
    }
    if (what == "cursor") {
        got = std::to_string(t->Display().Cursor());
        return got == c.value;
    }
    if (what == "request") {
        // The oldest match wins. With A status-read, B sound, A display-text recorded and A
        // current, expecting display-text leaves only B sound. Successive expects therefore follow
        // the order of arrival but may skip requests.
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            if (seen_[i].terminal == current_ && seen_[i].kind == c.value) {
                // Consume it and everything of this terminal before it.
                std::vector<Seen> kept;
                for (std::size_t j = 0; j < seen_.size(); ++j) {
                    if (j > i || seen_[j].terminal != current_)
                        kept.push_back(std::move(seen_[j]));
                }
                seen_ = std::move(kept);
                return true;
            }
        }
        got = "none";
        return false;
    }
    if (what == "event") {
        EventOutcome outcome = t->LastEventOutcome();
        // Outstanding events come first, so the outcome of an earlier event cannot satisfy an
        // expect while a new one is open.
        got = t->EventsOutstanding() > 0        ? "pending"
              : outcome == EventOutcome::Acked  ? "acked"
              : outcome == EventOutcome::GaveUp ? "gave-up"
                                                : "none";
        return got == c.value;
    }
    // "state NAME"
    std::string_view name = std::string_view(what).substr(6);
    auto value = StateValue(*t, name);
    if (!value) {
        // ParseCommand does not check field names, so the expect runs to its time limit before
        // this text is reported.
        got = "unknown state name";
        return false;
    }
    got = *value;
    // Compared exactly, without the TrimRight used for display lines, so trailing blanks count.
    return got == c.value;
}

bool ScriptRunner::Check(Millis now, std::vector<std::string> &out)
{
    const Command &c = *running_;
    if (c.type == CommandType::Wait)
        return now >= until_;
    std::string got;
    // Tested before the time, so a condition that holds passes even if this check comes late, and
    // a timeout of 0 still gets one try.
    if (ConditionHolds(c, got)) {
        out.push_back("expect-ok " + Quote(c.text));
        return true;
    }
    if (now < until_)
        return false;
    ++failures_;
    out.push_back("expect-fail " + Quote(c.text) + " got=" + Quote(got));
    return true;
}

} // namespace velqsim
