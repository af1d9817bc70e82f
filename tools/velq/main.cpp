// velq: the VELQUARD NET terminals from the command line.  This file only reads the
// command line; the work is in the plans (commands_*.cpp), the scheduler and run.cpp.
#include "command_apply.h"
#include "commands.h"
#include "console.h"
#include "run.h"
#include "targets.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef VELQ_VERSION
// Used when the build defines no version. It has to stay a string literal, since it is joined to
// "velq " by literal concatenation below.
#define VELQ_VERSION "0"
#endif

namespace {

using namespace velq;

const char *const kFooter = R"(Targets:
  Every command but listen takes one or more targets: an address (198.18.0.10), a
  range (198.18.0.10-40 or 198.18.0.10-198.18.1.20), a CIDR block (198.18.0.0/24) or
  @FILE (one target a line; # starts a comment).  Each address is served once, one
  request at a time, at most --parallel terminals at once.  More than 65,536
  addresses need --yes.

Output:
  One line per terminal, in the order of the targets:
    ADDRESS  ok|timeout|busy|invalid  DETAIL
  or with --json one JSON object a line: {"address":..., "result":..., ...}.
  Texts from the terminal are shown in double quotes with control characters
  escaped.  Warnings (characters replaced, texts cut) go to standard error; so does
  the progress bar, and only when standard error is a terminal.

Texts:
  Display, fixed and advertisement texts are taken in UTF-8 and sent in code page 852;
  a character that code page 852 lacks is replaced by its nearest ASCII letter and
  reported.  Memory texts are sent in code page 1250, padded or cut to 128.

Texts files (apply):
  The test application's fixed texts files (*.sta) and advertisement texts files
  (*.rek) are INI files in code page 1250 with CRLF line ends (LF is read too).
  Section and key names match in any case, blanks around a value are dropped, a line
  that begins with ';' is a comment, and a missing key is an empty text.

  [teksty stale]      the section of a fixed texts file, with these keys:
  IP                  the terminal's address: apply sends there when given no
                      targets (0.0.0.0: none)
  tekst0 .. tekst3    fixed texts 0..3, one display line of 20 each, sent centred
  [teksty reklamowe]  the section of an advertisement texts file: IP as above, and for
                      each text N = 1..10 (sent to the terminal as number N-1):
  tekstN1, tekstN2    its two lines of 20 (padded, the text centred to 40; a blank
                      text is sent as a deletion)
  czasN               its display time in seconds, 0..99 (text 2: 1..99; default 1)

  A file that is valid UTF-8 with letters beyond ASCII, or that begins with a UTF-8
  byte-order mark, is read as UTF-8 with a warning (the test application reads only
  code page 1250).  Sample files are installed in share/velq/examples/ (przyklad.sta,
  promocja.rek).

Exit status:
  0  every terminal succeeded (discover: at least one answered; listen: stopped by
     SIGINT or SIGTERM)
  1  a terminal failed (timeout, busy, invalid), or the run was interrupted
  2  usage error: a bad argument or texts file; nothing was sent
  3  UDP port 1001 cannot be opened (another host program such as velqtest or
     velqserve may hold it; opening it needs root or CAP_NET_BIND_SERVICE)

Examples:
  velq status 198.18.0.10-40
  velq display "Cena: 12,99 zł" --line2 "Dziękujemy" @tills.txt --json
  velq discover 198.18.0.0/16 --rate 500
  velq apply promocja.rek 198.18.0.0/24
)";

// What the commands have in common. The option parser writes into one instance owned by main, and
// the actions read it once parsing is over.
struct Arguments {
    bool json = false;
    std::size_t parallel = 64;
    bool yes = false;
    std::vector<std::string> targets;
};

// Parses the targets, or says what is wrong and gives exit status 2.
bool Targets(const Arguments &args, std::vector<std::uint32_t> &addresses)
{
    TargetList list = ParseTargets(args.targets, args.yes);
    if (!list.Ok()) {
        std::fprintf(stderr, "velq: %s\n", list.error.c_str());
        return false;
    }
    addresses = std::move(list.addresses);
    return true;
}

// Carries a command's plan to its targets. The list is parsed first, so a bad target returns
// ExitUsage before RunPlan is called; otherwise RunPlan's result becomes the exit status.
int RunOn(const Arguments &args, const Plan &plan, const char *label)
{
    std::vector<std::uint32_t> addresses;
    if (!Targets(args, addresses))
        return ExitUsage;
    RunOptions options;
    options.format = args.json ? Format::Json : Format::Text;
    options.parallel = args.parallel;
    options.label = label;
    return RunPlan(addresses, plan, options);
}

CLI::Option *AddTargets(CLI::App *command, Arguments &args, bool required = true)
{
    CLI::Option *option = command->add_option("TARGETS", args.targets, "addresses, ranges, CIDR blocks or @FILE");
    if (required)
        option->required();
    return option;
}

// Any other word means off; the IsMember check on SETTING lets only "on" and "off" get this far.
bool OnOff(const std::string &value) { return value == "on"; }

// Edits (insert, delete, replace, swap of neighbours) that turn one word into another.
std::size_t Distance(const std::string &a, const std::string &b)
{
    // d[i][j] is the cost of turning the first i letters of a into the first j of b. Row 0 and
    // column 0 are the cases with one side empty, which take j insertions or i deletions, and the
    // answer ends up in the last cell.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped count as one edit: for "lsiten" and "listen", d[3][3] becomes
            // d[1][1] + 1 = 1 instead of the 2 that two replacements cost. The tests on i and j
            // keep the indexes from wrapping below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The command a mistyped word most likely meant: the nearest within two edits (one for
// short words), or one the word begins; none when two are equally near.
std::string Suggestion(const CLI::App &app, const std::string &word)
{
    std::string best;
    std::size_t bestDistance = word.size() <= 3 ? 1 : 2;
    bool tie = false;
    for (const CLI::App *command : app.get_subcommands({})) {
        const std::string &name = command->get_name();
        std::size_t distance = Distance(word, name);
        // An abbreviation costs at most 1 however much is left to type: "disp" is three edits from
        // "display" but counts as one. Words under three letters get no such help.
        if (word.size() >= 3 && name.starts_with(word))
            distance = std::min<std::size_t>(distance, 1);
        // bestDistance starts as the limit, so while best is empty a name exactly at it is
        // accepted too. Afterwards only a strictly nearer name replaces best, and that also clears
        // an earlier tie. With "dis", display and discover both come out at 1, so they tie and
        // nothing is suggested.
        if (distance < bestDistance || (best.empty() && distance == bestDistance)) {
            tie = false;
            best = name;
            bestDistance = distance;
        } else if (distance == bestDistance) {
            tie = true;
        }
    }
    return tie ? std::string() : best;
}

// The status request rate: a whole number, and said as one when out of range.
std::string CheckRate(const std::string &value)
{
    double rate = 0;
    try {
        std::size_t used = 0;
        rate = std::stod(value, &used);
        // stod stops at the first character it cannot use, so "200x" reads as 200 with used at 3
        // of 4. Throwing here sends that case to the same message as text with no number in it and
        // numbers too large for a double.
        if (used != value.size())
            throw std::invalid_argument(value);
    } catch (const std::exception &) {
        return "'" + value + "' is not a number";
    }
    // Written as a negated range so that "nan", which stod accepts, is turned away: both
    // comparisons are false for it.
    if (!(rate >= 1 && rate <= 100000))
        return value + " is not in the range 1 to 100000";
    return {};
}

} // namespace

// Runs in three stages. The subcommands are declared, each with a callback that only stores its
// work in action; the command word is looked up by hand, to name a likely one when it is mistyped;
// then parse fills the variables and fires the callback, and action runs after it. The option
// variables are locals of main captured by reference, so they are still alive when action uses
// them.
int main(int argc, char **argv)
{
    // argv is rebuilt from these strings, and pointers holds addresses into them, so arguments
    // must not be changed or destroyed while argv is in use.
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();

    CLI::App app{"velq: the VELQUARD NET price-checker terminals from the command line.\n"
                 "Reads, writes, texts files and discovery for many terminals at once, and listening for "
                 "barcodes and keys.",
                 "velq"};
    app.set_version_flag("--version", "velq " VELQ_VERSION);
    // Exactly one command a run, which is what lets the commands below share variables such as
    // bank and text.
    app.require_subcommand(1);
    // Lets --json, --parallel and --yes stand after the command too, as in "velq display ...
    // --json". Subcommands copy this setting when they are created, so it has to come before them.
    app.fallthrough();

    Arguments args;
    app.add_flag("--json", args.json, "JSON lines instead of text lines");
    app.add_option("--parallel", args.parallel, "at most N terminals served at once (default 64)")
        ->check(CLI::Range(1, 65536))
        ->type_name("N");
    app.add_flag("--yes", args.yes, "go ahead with more than 65,536 addresses");

    // Filled by the callback of the chosen command and called at the very end, outside the try
    // block around parse, so that the handlers there see only errors from the command line.
    std::function<int()> action;

    // Reads.
    auto *status = app.add_subcommand("status", "the status digit, the flags in words and the firmware text");
    AddTargets(status, args);
    status->callback([&] { action = [&] { return RunOn(args, StatusPlan(), "status"); }; });

    auto *readDisplay = app.add_subcommand("read-display", "the two display lines (UTF-8) and the cursor");
    AddTargets(readDisplay, args);
    readDisplay->callback([&] { action = [&] { return RunOn(args, ReadDisplayPlan(), "read-display"); }; });

    // Shared by read-memory and write-memory. The checks hold it to 0..99, so the later casts to
    // std::uint8_t lose nothing.
    int bank = 0;
    auto *readMemory = app.add_subcommand("read-memory", "the text of a memory bank");
    readMemory->add_option("BANK", bank, "bank 0..99")->required()->check(CLI::Range(0, 99));
    AddTargets(readMemory, args);
    readMemory->callback(
        [&] { action = [&] { return RunOn(args, ReadMemoryPlan(static_cast<std::uint8_t>(bank)), "read-memory"); }; });

    auto *lastKey = app.add_subcommand("last-key", "the last key pressed");
    AddTargets(lastKey, args);
    lastKey->callback([&] { action = [&] { return RunOn(args, LastKeyPlan(), "last-key"); }; });

    auto *lastBarcode = app.add_subcommand("last-barcode", "the last barcode read");
    AddTargets(lastBarcode, args);
    lastBarcode->callback([&] { action = [&] { return RunOn(args, LastBarcodePlan(), "last-barcode"); }; });

    // Writes.
    std::string text;
    std::string line2;
    int at = 0, cursor = 0, sound = 0;
    auto *display = app.add_subcommand("display", "clear the display and show TEXT (with --at: write from POS "
                                                  "without clearing)");
    display->add_option("TEXT", text, "the text (UTF-8); 40 characters fill both lines")->required();
    CLI::Option *displayLine2 = display->add_option("--line2", line2, "second line: TEXT is padded to 20 first");
    CLI::Option *displayAt = display->add_option("--at", at, "write from position POS (1..40) without clearing")
                                 ->check(CLI::Range(0, 40))
                                 ->type_name("POS");
    // needs() turns --cursor without --at into a parse error, which ends with ExitUsage.
    display->add_option("--cursor", cursor, "cursor position after --at (0: none)")
        ->check(CLI::Range(0, 40))
        ->needs(displayAt)
        ->type_name("N");
    display->add_option("--sound", sound, "sound code 0..127 (default 0: none)")
        ->check(CLI::Range(0, 127))
        ->type_name("N");
    AddTargets(display, args);
    display->callback([&] {
        action = [&] {
            DisplayArguments a;
            a.text = text;
            // count() tells an option that was given from one that was not, which the value
            // cannot: --line2 "" still sets line2. Without the option the field keeps the default
            // of DisplayArguments.
            if (displayLine2->count())
                a.line2 = line2;
            if (displayAt->count())
                a.at = static_cast<std::uint8_t>(at);
            a.cursor = static_cast<std::uint8_t>(cursor);
            a.sound = static_cast<std::uint8_t>(sound);
            return RunOn(args, DisplayPlan(a), "display");
        };
    });

    auto *writeMemory = app.add_subcommand("write-memory", "write TEXT into a memory bank (padded or cut to 128)");
    writeMemory->add_option("BANK", bank, "bank 0..99")->required()->check(CLI::Range(0, 99));
    writeMemory->add_option("TEXT", text, "the text (UTF-8, sent in code page 1250)")->required();
    AddTargets(writeMemory, args);
    writeMemory->callback([&] {
        action = [&] { return RunOn(args, WriteMemoryPlan(static_cast<std::uint8_t>(bank), text), "write-memory"); };
    });

    int number = 0;
    auto *fixed = app.add_subcommand("fixed", "store fixed text N, centred to 20 as the fixed texts window does");
    fixed->add_option("N", number, "text number 0..3")->required()->check(CLI::Range(0, 3));
    fixed->add_option("TEXT", text, "the text (UTF-8)")->required();
    AddTargets(fixed, args);
    fixed->callback(
        [&] { action = [&] { return RunOn(args, FixedTextPlan(static_cast<std::uint8_t>(number), text), "fixed"); }; });

    // ad requires --seconds, so the 0 here never serves as a default; attribute's 0 does.
    int seconds = 0, attribute = 0;
    auto *ad = app.add_subcommand("ad", "store advertisement text N as the advertisement texts window does (lines "
                                        "padded to 20, centred to 40, blank sent as a deletion)");
    ad->add_option("N", number, "text number 1..10, as the window counts them (sent as N-1)")
        ->required()
        ->check(CLI::Range(1, 10));
    ad->add_option("TEXT", text, "the first line (UTF-8)")->required();
    ad->add_option("--line2", line2, "the second line");
    ad->add_option("--seconds", seconds, "display time 0..99")->required()->check(CLI::Range(0, 99))->type_name("S");
    ad->add_option("--attr", attribute, "attribute code 0..4 (default 0)")->check(CLI::Range(0, 4))->type_name("A");
    AddTargets(ad, args);
    // number goes on as typed, 1..10; the N-1 of the help text is not worked out here.
    ad->callback([&] {
        action = [&] {
            return RunOn(args,
                         AdvertisementTextPlan(static_cast<std::uint8_t>(number), text, line2,
                                               static_cast<std::uint8_t>(seconds),
                                               static_cast<std::uint8_t>(attribute)),
                         "ad");
        };
    });

    auto *adsOn = app.add_subcommand("ads-on", "switch the advertisement texts on");
    AddTargets(adsOn, args);
    adsOn->callback([&] { action = [&] { return RunOn(args, AdvertisementsOnPlan(), "ads-on"); }; });

    auto *adsClear = app.add_subcommand("ads-clear", "delete the ten advertisement texts, as the texts window does");
    AddTargets(adsClear, args);
    adsClear->callback([&] { action = [&] { return RunOn(args, AdvertisementsClearPlan(), "ads-clear"); }; });

    std::string onOff;
    const auto addSwitch = [&](const char *name, const char *description, Switch which) {
        auto *command = app.add_subcommand(name, description);
        command->add_option("SETTING", onOff, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
        AddTargets(command, args);
        // which and name are parameters of addSwitch and gone when it returns, before the callback
        // runs, so both lambdas copy them. The rest belongs to main and can be captured by
        // reference.
        command->callback([&, which, name] {
            action = [&, which, name] { return RunOn(args, SwitchPlan(which, OnOff(onOff)), name); };
        });
    };
    addSwitch("backlight", "switch the display backlight", Switch::Backlight);
    addSwitch("scanner", "switch barcode scanner handling", Switch::Scanner);
    addSwitch("scanner-power", "switch the scanner's power supply", Switch::ScannerPower);

    auto *soundCommand = app.add_subcommand("sound", "sound code N");
    soundCommand->add_option("N", sound, "sound code 0..127")->required()->check(CLI::Range(0, 127));
    AddTargets(soundCommand, args);
    soundCommand->callback(
        [&] { action = [&] { return RunOn(args, SoundPlan(static_cast<std::uint8_t>(sound)), "sound"); }; });

    // Listening and discovery.
    auto *listen = app.add_subcommand("listen", "print barcodes, keys and connection tests as they come, one "
                                                "flushed line each, until SIGINT or SIGTERM");
    listen->callback([&] { action = [&] { return RunListen(args.json ? Format::Json : Format::Text); }; });

    // In requests a second: the default 200 means one every 5 ms.
    double rate = 200;
    auto *discover = app.add_subcommand("discover", "ask every address of RANGE for its status, paced, and list "
                                                    "the terminals that answered with their round trip");
    discover->add_option("RANGE", args.targets, "addresses, ranges, CIDR blocks or @FILE")->required();
    // CheckRate sees the text before it is converted, so its messages replace those of a stock
    // number check.
    discover->add_option("--rate", rate, "status requests per second, 1 to 100000 (default 200)")
        ->check(CLI::Validator(CheckRate, "", "rate"))
        ->type_name("N");
    discover->callback([&] {
        action = [&] {
            // Not RunOn, because the options differ: the window, the rate and onlyAnswered are set
            // here.
            std::vector<std::uint32_t> addresses;
            if (!Targets(args, addresses))
                return static_cast<int>(ExitUsage);
            RunOptions options;
            options.format = args.json ? Format::Json : Format::Text;
            options.parallel = addresses.size(); // paced by the rate, not by a window
            options.rate = rate;
            options.onlyAnswered = true;
            options.label = "discover";
            return RunPlan(addresses, StatusPlan(true), options);
        };
    });

    std::string file;
    bool noAdsOn = false;
    auto *apply = app.add_subcommand("apply", "send every text of a fixed texts (.sta) or advertisement texts "
                                              "(.rek) file as the texts windows send them; targets default to the "
                                              "address in the file");
    apply->add_option("FILE", file, "the texts file")->required();
    AddTargets(apply, args, false);
    apply->add_flag("--no-ads-on", noAdsOn,
                    "after a .rek file, leave the advertisements as they are (the Polish "
                    "edition's window switches them on)");
    apply->callback([&] {
        action = [&] {
            ApplyFile loaded = LoadApplyFile(file, !noAdsOn);
            if (!loaded.error.empty()) {
                std::fprintf(stderr, "velq: %s\n", loaded.error.c_str());
                return static_cast<int>(ExitUsage);
            }
            // Targets on the command line win, and the file's address is then not even checked, so
            // a file without a usable IP still works with them.
            if (args.targets.empty()) {
                if (!ParseAddress(loaded.address) || loaded.address == "0.0.0.0") {
                    std::fprintf(stderr, "velq: %s: the file names no terminal (IP=%s); give the targets\n",
                                 file.c_str(), loaded.address.c_str());
                    return static_cast<int>(ExitUsage);
                }
                // Added to the shared list so that RunOn treats it like a target that was typed.
                args.targets.push_back(loaded.address);
            }
            return RunOn(args, loaded.plan, "apply");
        };
    });

    // Set last: subcommands created before it do not repeat it in their own help.
    app.footer(kFooter);

    // The first word that is not an option names the command: say so when it names none.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // The one option before the command whose value is a word of its own: in "--parallel 8
        // status" the 8 would otherwise be reported as an unknown command. "--parallel=8" is a
        // single word and is skipped below with the other options.
        if (word == "--parallel") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-')
            continue;
        // Only the first such word is tried. A known name leaves the loop, so targets and texts
        // after it are not mistaken for commands, and with no such word at all parse reports the
        // missing command.
        try {
            app.get_subcommand(word);
        } catch (const CLI::OptionNotFound &) {
            const std::string meant = Suggestion(app, word);
            if (meant.empty())
                std::fprintf(stderr, "velq: unknown command '%s'\n", word.c_str());
            else
                std::fprintf(stderr, "velq: unknown command '%s'; did you mean '%s'?\n", word.c_str(), meant.c_str());
            std::fprintf(stderr, "Run 'velq --help' for the commands.\n");
            return ExitUsage;
        }
        break;
    }
    // Help and version requests arrive as exceptions. They derive from ParseError too, so their
    // handlers have to come first; app.exit prints the text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        // Not app.exit, which would return CLI11's own error codes instead of ExitUsage.
        std::fprintf(stderr, "velq: %s\nRun 'velq --help' or 'velq COMMAND --help' for more.\n", e.what());
        return ExitUsage;
    }
    if (!action)
        return ExitUsage;
    return action();
}
