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
    Millis msMax = 0;  // fault delay upper bound
    double share = 0;  // fault shares, 0..1
    bool on = false;   // silent, flag
};

// Empty optional and empty `error` for a blank line or a comment (#...).
std::optional<Command> ParseCommand(std::string_view line, std::string &error);

// The value of a state field of a terminal ("line1", "backlight", "bank.7", ...), as raw
// bytes; empty optional for an unknown name.
std::optional<std::string> StateValue(const Terminal &terminal, std::string_view name);

// "state ADDR ..." and the lines of stored texts and banks.
std::vector<std::string> DescribeState(const Terminal &terminal);

class ScriptRunner {
public:
    ScriptRunner(Simulator &simulator, Millis expectTimeout);

    void AddLine(std::string line) { lines_.push_back(std::move(line)); }
    // Records the requests that `expect request` looks for.
    void Observe(const std::vector<Note> &notes);
    // Runs commands until one waits or none is left; output lines go to `out`.
    void Step(Millis now, std::vector<std::string> &out);
    // When Step() must run again even without news; kNever if only news can help.
    Millis Deadline() const;
    bool Idle() const { return !running_ && lines_.empty(); }
    bool Quit() const { return quit_; }
    int Failures() const { return failures_; }

private:
    bool Start(const Command &c, Millis now, std::vector<std::string> &out);
    // Checks the running command; true when it has finished.
    bool Check(Millis now, std::vector<std::string> &out);
    bool ConditionHolds(const Command &c, std::string &got);

    Simulator &sim_;
    Millis expectTimeout_;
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
