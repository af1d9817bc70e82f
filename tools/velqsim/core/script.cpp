#include "script.h"

#include "bytes.h"
#include "options.h"

#include <charconv>

namespace velqsim {

namespace {

constexpr std::size_t kSeenLimit = 10000;

// Splits off the first blank-separated word; `rest` keeps what follows one blank.
std::string_view first_word(std::string_view &rest)
{
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    std::size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

std::optional<Millis> parse_ms(std::string_view text)
{
    Millis value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::optional<bool> parse_on_off(std::string_view text)
{
    if (text == "on" || text == "1")
        return true;
    if (text == "off" || text == "0")
        return false;
    return std::nullopt;
}

std::string_view strip(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string flag_text(bool on) { return on ? "1" : "0"; }

} // namespace

std::optional<Command> parse_command(std::string_view line, std::string &error)
{
    error.clear();
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view word = first_word(rest);
    if (word.empty() || word.front() == '#')
        return std::nullopt;

    Command c;
    c.text = std::string(strip(line));
    auto fail = [&](std::string why) {
        error = std::move(why);
        return std::optional<Command>{};
    };
    auto text_arg = [&](std::string_view arg) -> std::optional<std::string> {
        // A quoted text is taken as it is; an unquoted one without its trailing blanks and
        // never empty (an empty text is written "").
        if (arg.empty() || arg.front() != '"')
            arg = strip(arg);
        if (arg.empty())
            return std::nullopt;
        return unquote(arg);
    };

    if (word == "terminal") {
        auto a = parse_ipv4(strip(rest));
        if (!a)
            return fail("terminal needs an IPv4 address");
        c.type = CommandType::Terminal;
        c.address = *a;
    } else if (word == "scan") {
        auto code = text_arg(rest);
        if (!code)
            return fail("scan needs a code (\"\" for an empty one)");
        c.type = CommandType::Scan;
        c.value = *code;
    } else if (word == "key") {
        auto key = text_arg(rest);
        if (!key || key->size() != 1)
            return fail("key needs exactly one character");
        c.type = CommandType::Key;
        c.value = *key;
    } else if (word == "wait" || word == "timeout") {
        auto ms = parse_ms(strip(rest));
        if (!ms)
            return fail(std::string(word) + " needs a number of milliseconds");
        c.type = word == "wait" ? CommandType::Wait : CommandType::Timeout;
        c.ms = *ms;
    } else if (word == "expect") {
        std::string_view what = first_word(rest);
        c.type = CommandType::Expect;
        c.name = std::string(what);
        if (what == "line1" || what == "line2" || what == "display") {
            auto text = text_arg(rest);
            if (!text)
                return fail("expect needs a text (\"\" for an empty one)");
            c.value = *text;
        } else if (what == "cursor") {
            auto ms = parse_ms(strip(rest));
            if (!ms)
                return fail("expect cursor needs a number");
            c.value = std::to_string(*ms);
        } else if (what == "request") {
            std::string_view kind = strip(rest);
            if (kind.empty())
                return fail("expect request needs a request kind");
            c.value = std::string(kind);
        } else if (what == "event") {
            std::string_view outcome = strip(rest);
            if (outcome != "acked" && outcome != "gave-up")
                return fail("expect event needs acked or gave-up");
            c.value = std::string(outcome);
        } else if (what == "state") {
            std::string_view name = first_word(rest);
            auto value = text_arg(rest);
            if (name.empty() || !value)
                return fail("expect state needs a name and a value");
            c.value = *value;
            c.name = "state " + std::string(name);
        } else {
            return fail("expect what? line1, line2, display, cursor, request, event or state");
        }
    } else if (word == "silent") {
        auto on = parse_on_off(strip(rest));
        if (!on)
            return fail("silent needs on or off");
        c.type = CommandType::Silent;
        c.on = *on;
    } else if (word == "fault") {
        std::string_view name = first_word(rest);
        std::string_view value = strip(rest);
        c.type = CommandType::Fault;
        c.name = std::string(name);
        if (name == "delay") {
            auto range = parse_delay(value);
            if (!range)
                return fail("fault delay needs MS or MIN-MAX");
            c.ms = range->first;
            c.ms_max = range->second;
        } else if (name == "split-gap") {
            auto ms = parse_ms(value);
            if (!ms)
                return fail("fault split-gap needs a number of milliseconds");
            c.ms = *ms;
        } else if (name == "drop-in" || name == "drop-out" || name == "duplicate" || name == "junk" ||
                   name == "split") {
            auto share = parse_share(value);
            if (!share)
                return fail("fault " + c.name + " needs a percentage 0..100");
            c.share = *share;
        } else {
            return fail("fault needs drop-in, drop-out, duplicate, junk, split, delay or split-gap");
        }
    } else if (word == "flag") {
        std::string_view name = first_word(rest);
        auto on = parse_on_off(strip(rest));
        if ((name != "damaged" && name != "battery") || !on)
            return fail("flag needs damaged|battery on|off");
        c.type = CommandType::Flag;
        c.name = std::string(name);
        c.on = *on;
    } else if (word == "show") {
        c.type = CommandType::Show;
    } else if (word == "mark") {
        c.type = CommandType::Mark;
        c.value = std::string(strip(rest));
    } else if (word == "quit") {
        c.type = CommandType::Quit;
    } else {
        return fail("unknown command '" + std::string(word) + "'");
    }
    return c;
}

std::optional<std::string> state_value(const Terminal &t, std::string_view name)
{
    const Display &d = t.display();
    if (name == "line1")
        return std::string(d.line(1));
    if (name == "line2")
        return std::string(d.line(2));
    if (name == "display")
        return std::string(d.content());
    if (name == "cursor")
        return std::to_string(d.cursor());
    if (name == "backlight")
        return flag_text(t.backlight());
    if (name == "scanner-handling")
        return flag_text(t.scanner_handling());
    if (name == "scanner-power")
        return flag_text(t.scanner_power());
    if (name == "ads")
        return flag_text(t.ads_on());
    if (name == "showing-ad")
        return std::to_string(t.showing_ad());
    if (name == "damaged")
        return flag_text(t.status_flags() & flag::kDisplayDamaged);
    if (name == "battery")
        return flag_text(t.status_flags() & flag::kLowBattery);
    if (name == "silent")
        return flag_text(t.silent());
    if (name == "flags")
        return hex2(t.status_flags());
    if (name == "last-key")
        return std::string(1, t.last_key());
    if (name == "last-barcode")
        return t.last_barcode();
    if (name == "sound")
        return std::to_string(t.last_sound());
    if (name == "sounds")
        return std::to_string(t.sounds_played());
    if (name == "events")
        return std::to_string(t.events_outstanding());
    auto numbered = [&](std::string_view prefix, int limit) -> std::optional<int> {
        if (name.substr(0, prefix.size()) != prefix)
            return std::nullopt;
        auto n = parse_ms(name.substr(prefix.size()));
        if (!n || *n >= limit)
            return std::nullopt;
        return static_cast<int>(*n);
    };
    if (auto n = numbered("fixed.", Terminal::kFixedTexts)) {
        const std::string *text = t.fixed_text(*n);
        return text ? *text : std::string();
    }
    if (auto n = numbered("ad.", Terminal::kAdTexts)) {
        const AdText *ad = t.ad_text(*n);
        return ad ? ad->text : std::string();
    }
    if (auto n = numbered("bank.", Terminal::kBanks))
        return std::string(t.bank(*n));
    return std::nullopt;
}

std::vector<std::string> describe_state(const Terminal &t)
{
    const std::string &a = t.address_text();
    std::vector<std::string> lines;
    std::string s = "state " + a;
    s += " line1=" + quote(t.display().line(1)) + " line2=" + quote(t.display().line(2));
    s += " cursor=" + std::to_string(t.display().cursor());
    for (const char *name : {"backlight", "scanner-handling", "scanner-power", "ads", "showing-ad", "damaged",
                             "battery", "silent", "flags"}) {
        s += ' ' + std::string(name) + '=' + *state_value(t, name);
    }
    s += " last-key=" + quote(std::string(1, t.last_key())) + " last-barcode=" + quote(t.last_barcode());
    s += " sound=" + std::to_string(t.last_sound()) + " sounds=" + std::to_string(t.sounds_played());
    s += " events=" + std::to_string(t.events_outstanding());
    lines.push_back(std::move(s));
    for (int n = 0; n < Terminal::kFixedTexts; ++n) {
        if (const std::string *text = t.fixed_text(n)) {
            lines.push_back("fixed " + a + " n=" + std::to_string(n) + " text=" + quote(*text));
        }
    }
    for (int n = 0; n < Terminal::kAdTexts; ++n) {
        if (const AdText *ad = t.ad_text(n)) {
            lines.push_back("ad-text " + a + " n=" + std::to_string(n) + " time=" + std::to_string(ad->time) +
                            " attr=" + std::to_string(ad->attribute) + " text=" + quote(ad->text));
        }
    }
    for (int n = 0; n < Terminal::kBanks; ++n) {
        std::string_view bank = t.bank(n);
        if (!bank.empty())
            lines.push_back("bank " + a + " n=" + std::to_string(n) + " text=" + quote(bank));
    }
    return lines;
}

ScriptRunner::ScriptRunner(Simulator &simulator, Millis expect_timeout)
    : sim_(simulator), expect_timeout_(expect_timeout)
{
    if (!sim_.terminals().empty())
        current_ = sim_.terminals().front().address();
}

void ScriptRunner::observe(const std::vector<Note> &notes)
{
    for (const Note &n : notes) {
        if (n.type != NoteType::Received)
            continue;
        if (seen_.size() >= kSeenLimit)
            seen_.erase(seen_.begin(), seen_.begin() + kSeenLimit / 2);
        seen_.push_back(Seen{n.terminal, n.kind});
    }
}

Millis ScriptRunner::deadline() const { return running_ ? until_ : kNever; }

void ScriptRunner::step(Millis now, std::vector<std::string> &out)
{
    while (!quit_) {
        if (running_) {
            if (!check(now, out))
                return;
            running_.reset();
        }
        if (lines_.empty())
            return;
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        std::string error;
        auto command = parse_command(line, error);
        if (!command) {
            if (!error.empty()) {
                ++failures_;
                out.push_back("error " + quote(error) + " line=" + quote(line));
            }
            continue;
        }
        if (!start(*command, now, out))
            running_ = std::move(command);
    }
}

bool ScriptRunner::start(const Command &c, Millis now, std::vector<std::string> &out)
{
    Terminal *t = sim_.find(current_);
    auto no_terminal = [&] {
        ++failures_;
        out.push_back("error " + quote("no terminal " + format_ipv4(current_)) + " line=" + quote(c.text));
        return true;
    };
    switch (c.type) {
    case CommandType::Terminal:
        if (!sim_.find(c.address)) {
            ++failures_;
            out.push_back("error " + quote("not a simulated terminal") + " line=" + quote(c.text));
            return true;
        }
        current_ = c.address;
        return true;
    case CommandType::Scan:
        if (!t)
            return no_terminal();
        sim_.scan(current_, c.value, now);
        return true;
    case CommandType::Key:
        if (!t)
            return no_terminal();
        sim_.press(current_, c.value[0], now);
        return true;
    case CommandType::Wait:
        until_ = now + c.ms;
        return false;
    case CommandType::Timeout:
        expect_timeout_ = c.ms;
        return true;
    case CommandType::Expect:
        if (!t)
            return no_terminal();
        until_ = now + expect_timeout_;
        return false; // step() checks it at once
    case CommandType::Silent: {
        FaultSettings f = sim_.faults();
        f.silent = c.on;
        sim_.set_faults(f);
        return true;
    }
    case CommandType::Fault: {
        FaultSettings f = sim_.faults();
        if (c.name == "drop-in")
            f.drop_in = c.share;
        if (c.name == "drop-out")
            f.drop_out = c.share;
        if (c.name == "duplicate")
            f.duplicate = c.share;
        if (c.name == "junk")
            f.junk = c.share;
        if (c.name == "split")
            f.split = c.share;
        if (c.name == "split-gap")
            f.split_gap = c.ms;
        if (c.name == "delay") {
            f.delay_min = c.ms;
            f.delay_max = c.ms_max;
        }
        sim_.set_faults(f);
        return true;
    }
    case CommandType::Flag:
        if (!t)
            return no_terminal();
        if (c.name == "damaged")
            sim_.set_display_damaged(current_, c.on);
        if (c.name == "battery")
            sim_.set_low_battery(current_, c.on);
        return true;
    case CommandType::Show:
        if (!t)
            return no_terminal();
        for (auto &line : describe_state(*t))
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

bool ScriptRunner::condition_holds(const Command &c, std::string &got)
{
    Terminal *t = sim_.find(current_);
    if (!t)
        return false;
    const std::string &what = c.name;
    if (what == "line1" || what == "line2" || what == "display") {
        got = *state_value(*t, what);
        return trim_right(got) == trim_right(c.value);
    }
    if (what == "cursor") {
        got = std::to_string(t->display().cursor());
        return got == c.value;
    }
    if (what == "request") {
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
        EventOutcome outcome = t->last_event_outcome();
        got = t->events_outstanding() > 0       ? "pending"
              : outcome == EventOutcome::Acked  ? "acked"
              : outcome == EventOutcome::GaveUp ? "gave-up"
                                                : "none";
        return got == c.value;
    }
    // "state NAME"
    std::string_view name = std::string_view(what).substr(6);
    auto value = state_value(*t, name);
    if (!value) {
        got = "unknown state name";
        return false;
    }
    got = *value;
    return got == c.value;
}

bool ScriptRunner::check(Millis now, std::vector<std::string> &out)
{
    const Command &c = *running_;
    if (c.type == CommandType::Wait)
        return now >= until_;
    std::string got;
    if (condition_holds(c, got)) {
        out.push_back("expect-ok " + quote(c.text));
        return true;
    }
    if (now < until_)
        return false;
    ++failures_;
    out.push_back("expect-fail " + quote(c.text) + " got=" + quote(got));
    return true;
}

} // namespace velqsim
