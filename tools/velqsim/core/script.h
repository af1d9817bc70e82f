// The headless commands: parsing (pure) and a runner that carries them out against a
// Simulator, one after another, waiting where a command waits, without blocking: the
// front end keeps the network going and steps the runner when there is news.
#pragma once

#include "simulator.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqsim {

enum class CommandType { Terminal, Scan, Key, Wait, Timeout, Expect, Silent, Fault, Flag, Show, Mark, Quit };

struct Command {
    CommandType type = CommandType::Quit;
    std::string text;  // the command line as given (for expect-ok/expect-fail lines)
    std::string name;  // expect: what (line1, request, state...); fault/flag: which
    std::string value; // the text argument, escapes resolved
    Ipv4 address = 0;  // terminal
    Millis ms = 0;     // wait, timeout
    Millis ms_max = 0; // fault delay upper bound
    double share = 0;  // fault shares, 0..1
    bool on = false;   // silent, flag
};

// Empty optional and empty `error` for a blank line or a comment (#...).
std::optional<Command> parse_command(std::string_view line, std::string &error);

// The value of a state field of a terminal ("line1", "backlight", "bank.7", ...), as raw
// bytes; empty optional for an unknown name.
std::optional<std::string> state_value(const Terminal &terminal, std::string_view name);

// "state ADDR ..." and the lines of stored texts and banks.
std::vector<std::string> describe_state(const Terminal &terminal);

class ScriptRunner {
public:
    ScriptRunner(Simulator &simulator, Millis expect_timeout);

    void add_line(std::string line) { lines_.push_back(std::move(line)); }
    // Records the requests that `expect request` looks for.
    void observe(const std::vector<Note> &notes);
    // Runs commands until one waits or none is left; output lines go to `out`.
    void step(Millis now, std::vector<std::string> &out);
    // When step() must run again even without news; kNever if only news can help.
    Millis deadline() const;
    bool idle() const { return !running_ && lines_.empty(); }
    bool quit() const { return quit_; }
    int failures() const { return failures_; }

private:
    bool start(const Command &c, Millis now, std::vector<std::string> &out);
    // Checks the running command; true when it has finished.
    bool check(Millis now, std::vector<std::string> &out);
    bool condition_holds(const Command &c, std::string &got);

    Simulator &sim_;
    Millis expect_timeout_;
    std::deque<std::string> lines_;
    std::optional<Command> running_;
    Millis until_ = kNever;
    Ipv4 current_ = 0;
    struct Seen {
        Ipv4 terminal;
        std::string kind;
    };
    std::vector<Seen> seen_;
    bool quit_ = false;
    int failures_ = 0;
};

} // namespace velqsim
