#include "options.h"

#include "bytes.h"
#include "protocol.h"

#include <charconv>
#include <random>

namespace velqsim {

// Turns a percentage into the share 0..1 that Random::Chance takes: 25 and 25% both give 0.25, and
// 0.5 gives 0.005. Only one percent sign is removed, so 5%% is refused.
std::optional<double> ParseShare(std::string_view text)
{
    if (!text.empty() && text.back() == '%')
        text.remove_suffix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The range test is written as a negation because from_chars also reads nan, for which both
    // comparisons are false.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !(value >= 0 && value <= 100)) {
        return std::nullopt;
    }
    return value / 100;
}

namespace {

// Accepts a number only if it fills the whole text and lies in min..max. Blanks or a plus sign in
// front are refused by from_chars, as is a minus sign for an unsigned T; a number too big for T
// comes back as an error code and does not wrap.
template <typename T> std::optional<T> ParseNumber(std::string_view text, T min, T max)
{
    T value{};
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// One day, 86400000 ms: the upper bound of the time options read below.
constexpr Millis kMaxMillis = 24LL * 3600 * 1000;

} // namespace

// Splits at the first dash, so -5 has an empty lower part and is refused.
std::optional<std::pair<Millis, Millis>> ParseDelay(std::string_view text)
{
    std::size_t dash = text.find('-');
    auto lo = ParseNumber<Millis>(text.substr(0, dash), 0, kMaxMillis);
    if (!lo)
        return std::nullopt;
    // A single number becomes a range of equal ends, for which Random::Between returns the value
    // without drawing a number.
    if (dash == std::string_view::npos)
        return std::pair{*lo, *lo};
    // The lower end serves as the minimum of the upper one, so 200-100 is refused and 100-100 is
    // allowed.
    auto hi = ParseNumber<Millis>(text.substr(dash + 1), *lo, kMaxMillis);
    if (!hi)
        return std::nullopt;
    return std::pair{*lo, *hi};
}

std::optional<Options> ParseOptions(const std::vector<std::string> &args, std::string &error)
{
    Options o;
    std::string terminals = "198.18.0.10";
    std::size_t count = 0;
    auto fail = [&](std::string why) {
        error = std::move(why);
        return std::optional<Options>{};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasInline = true;
            }
        }
        auto take = [&]() -> std::optional<std::string> {
            if (hasInline)
                return value;
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        auto need = [&](const char *what) -> std::optional<std::string> {
            auto v = take();
            if (!v)
                error = arg + " needs " + what;
            return v;
        };
        auto millis = [&](Millis &target) {
            auto v = need("a number of milliseconds");
            if (!v)
                return false;
            auto n = ParseNumber<Millis>(*v, 0, kMaxMillis);
            if (!n) {
                error = arg + ": not a number of milliseconds: '" + *v + "'";
                return false;
            }
            target = *n;
            return true;
        };
        auto share = [&](double &target) {
            auto v = need("a percentage");
            if (!v)
                return false;
            auto s = ParseShare(*v);
            if (!s) {
                error = arg + ": not a percentage 0..100: '" + *v + "'";
                return false;
            }
            target = *s;
            return true;
        };
        auto port = [&](std::uint16_t &target) {
            auto v = need("a port number");
            if (!v)
                return false;
            auto n = ParseNumber<unsigned>(*v, 1, 65535);
            if (!n) {
                error = arg + ": not a port number: '" + *v + "'";
                return false;
            }
            target = static_cast<std::uint16_t>(*n);
            return true;
        };
        auto address = [&](Ipv4 &target) {
            auto v = need("an IPv4 address");
            if (!v)
                return false;
            auto a = ParseIpv4(*v);
            if (!a) {
                error = arg + ": not an IPv4 address: '" + *v + "'";
                return false;
            }
            target = *a;
            return true;
        };
        auto flagOnly = [&] {
            if (hasInline)
                error = arg + " takes no value";
            return !hasInline;
        };
        TerminalConfig &t = o.sim.terminal;
        FaultSettings &f = o.sim.faults;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--terminals") {
            auto v = need("a list of addresses");
            ok = v.has_value();
            if (ok)
                terminals = *v;
        } else if (arg == "--count") {
            auto v = need("a number");
            auto n = v ? ParseNumber<std::size_t>(*v, 1, kMaxTerminals) : std::nullopt;
            if (v && !n)
                error = "--count: not a number 1..131072: '" + *v + "'";
            ok = n.has_value();
            if (ok)
                count = *n;
        } else if (arg == "--pc") {
            ok = address(t.pc);
        } else if (arg == "--pc-port") {
            ok = port(o.pcPort);
        } else if (arg == "--port") {
            ok = port(o.port);
        } else if (arg == "--bind") {
            ok = address(o.bind);
        } else if (arg == "--firmware") {
            auto v = need("a text");
            ok = v.has_value();
            if (ok && (v->size() > 40 || v->find(kEtx) != std::string::npos || v->find(kCr) != std::string::npos)) {
                error = "--firmware: at most 40 bytes, no 0x03 and no CR";
                ok = false;
            }
            if (ok)
                t.firmware = *v;
        } else if (arg == "--status-digit") {
            auto v = need("a digit");
            auto n = v ? ParseNumber<unsigned>(*v, 0, 9) : std::nullopt;
            if (v && !n)
                error = "--status-digit: not a digit 0..9: '" + *v + "'";
            ok = n.has_value();
            if (ok)
                t.statusDigit = static_cast<std::uint8_t>(*n);
        } else if (arg == "--display-damaged") {
            ok = flagOnly();
            t.displayDamaged = true;
        } else if (arg == "--low-battery") {
            ok = flagOnly();
            t.lowBattery = true;
        } else if (arg == "--event-retries") {
            auto v = need("a number");
            auto n = v ? ParseNumber<int>(*v, 0, 100) : std::nullopt;
            if (v && !n)
                error = "--event-retries: not a number 0..100: '" + *v + "'";
            ok = n.has_value();
            if (ok)
                t.eventRetries = *n;
        } else if (arg == "--event-interval") {
            ok = millis(t.eventInterval);
            if (ok && t.eventInterval == 0) {
                error = "--event-interval must be at least 1";
                ok = false;
            }
        } else if (arg == "--ad-idle") {
            ok = millis(t.adIdle);
        } else if (arg == "--connection-test") {
            ok = millis(t.connectionTest);
        } else if (arg == "--drop-in") {
            ok = share(f.dropIn);
        } else if (arg == "--drop-out") {
            ok = share(f.dropOut);
        } else if (arg == "--duplicate") {
            ok = share(f.duplicate);
        } else if (arg == "--junk") {
            ok = share(f.junk);
        } else if (arg == "--split") {
            ok = share(f.split);
        } else if (arg == "--split-gap") {
            ok = millis(f.splitGap);
        } else if (arg == "--delay") {
            auto v = need("MS or MIN-MAX");
            auto d = v ? ParseDelay(*v) : std::nullopt;
            if (v && !d)
                error = "--delay: not MS or MIN-MAX: '" + *v + "'";
            ok = d.has_value();
            if (ok) {
                f.delayMin = d->first;
                f.delayMax = d->second;
            }
        } else if (arg == "--silent") {
            ok = flagOnly();
            f.silent = true;
        } else if (arg == "--seed") {
            auto v = need("a number");
            auto n = v ? ParseNumber<std::uint64_t>(*v, 0, UINT64_MAX) : std::nullopt;
            if (v && !n)
                error = "--seed: not a number: '" + *v + "'";
            ok = n.has_value();
            if (ok) {
                o.sim.seed = *n;
                o.seedGiven = true;
            }
        } else if (arg == "--headless") {
            ok = flagOnly();
            o.frontEnd = FrontEnd::Headless;
        } else if (arg == "--window") {
            ok = flagOnly();
            o.frontEnd = FrontEnd::Window;
        } else if (arg == "--script") {
            auto v = need("a file name");
            ok = v.has_value();
            if (ok)
                o.script = *v;
        } else if (arg == "--quiet") {
            ok = flagOnly();
            o.quiet = true;
        } else if (arg == "--utf8") {
            ok = flagOnly();
            o.utf8 = true;
        } else if (arg == "--timestamps") {
            ok = flagOnly();
            o.timestamps = true;
        } else if (arg == "--expect-timeout") {
            ok = millis(o.expectTimeout);
        } else {
            return fail("unknown option '" + args[i] + "' (see --help)");
        }
        if (!ok)
            return std::nullopt;
    }
    if (o.help || o.version)
        return o;
    if (o.frontEnd == FrontEnd::Window && !o.script.empty())
        return fail("--script works in headless mode only");
    o.sim.terminals = ParseTerminalList(terminals, count, error);
    if (o.sim.terminals.empty())
        return fail("--terminals: " + error);
    if (!o.seedGiven)
        o.sim.seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    return o;
}

// The defaults and limits in this text are typed by hand: a change to the default address, the
// 40-byte firmware limit or an option's name in ParseOptions has to be repeated here.
std::string HelpText()
{
    // A raw string, so backslashes and quotes stand as they are printed, and line breaks and
    // indentation are part of the output. A closing parenthesis directly followed by a double
    // quote would end it.
    return R"(Usage: velqsim [OPTION]...
A VELQUARD NET price-checker terminal in software, or many of them: it answers the
terminal library's requests as a terminal does, keeps each terminal's state, and sends
scanned barcodes and key presses to the PC. One process plays every terminal address
it is given, bound to one UDP port (run it where those addresses are local: the
terminals' namespace of tests/siec/siec.sh, where 198.18.0.0/15 is local).

Terminals and network
  --terminals LIST     the terminals' addresses, comma-separated; an item is ADDR or
                       FIRST-LAST (inclusive). Default 198.18.0.10
  --count N            N consecutive terminals from the one address of --terminals
  --pc ADDR            where the terminals' own events (barcodes, keys) go.
                       Default 192.0.2.1
  --pc-port N          destination port of everything the terminals send. Default 1001
  --port N             local UDP port the terminals listen on. Default 1001
  --bind ADDR          local address to bind. Default 0.0.0.0
  A request is answered from the address it was sent to, to the address it came
  from, port --pc-port. Datagrams for addresses not simulated are ignored.

Terminal
  --firmware TEXT      firmware text of the status reply (at most 40 bytes, no 0x03,
                       no CR). Default "VELQSIM 2.00"
  --status-digit N     status digit of the status reply, 0..9. Default 0
  --display-damaged    status flag bit 4 "display damaged" set
  --low-battery        status flag bit 5 "low battery" set
  --event-retries N    resends of an event that is not acknowledged. Default 3 (four
                       sends in all); the resends repeat the frame byte for byte
  --event-interval MS  time between two sends of one event. Default 1000
  --ad-idle MS         quiet time after a display write, a key or a scan before the
                       advertisements come back. Default 10000
  --connection-test MS press key X (the connection test) every MS. Default 0 (never)

Faults (PCT is a percentage 0..100, fractions allowed; all random choices come from
--seed, so a run with the same seed and the same traffic repeats itself)
  --drop-in PCT        share of received datagrams thrown away unseen
  --drop-out PCT       share of outgoing datagrams never sent
  --duplicate PCT      share of outgoing datagrams sent twice
  --junk PCT           share of outgoing datagrams with 1..8 junk bytes (never 0x02)
                       in front of the frame
  --split PCT          share of outgoing datagrams sent as two datagrams, split at a
                       random byte, the second half --split-gap later
  --split-gap MS       Default 20
  --delay MS|MIN-MAX   every outgoing datagram waits MS (or a random time in
                       MIN..MAX) before it is sent. Default 0
  --silent             the terminals take no request: each is reported (rx ...
                       ignored=silent) and neither applied nor answered.
                       Acknowledgements of their events are still taken
  --seed N             seed of the random choices. Default: from the system; the
                       ready line shows it

Front end
  --headless           (default) commands on standard input, one output line per
                       event on standard output; needs no display
  --window             one window per terminal (Qt), or a list to pick one when there
                       are more than 8; each window's frame log shows the lines below
  --script FILE        headless: read the commands from FILE, quit at its end
  --timestamps         headless: put the milliseconds since start before each line
  --quiet              headless: no event lines (rx, tx, display, ...), only ready,
                       bye and what commands print (for benchmarks)
  --utf8               headless: the texts of the display (display, state, fixed,
                       ad-text, bank lines and the texts of rx lines) in UTF-8: a
                       byte 0x80..0xFF as its code page 852 character (\x88 as ł);
                       the other bytes stay \xHH, and expect still takes the \xHH form
  --expect-timeout MS  how long an expect command waits. Default 3000
  --help, --version

What a terminal does
  Initial state: display blank, no cursor, backlight on, scanner handling on, scanner
  power on, advertisements off, no fixed or advertisement texts, memory banks empty,
  last key a blank (0x20), last barcode empty.
  Display: two lines of 20 bytes, kept as received (code page 852); positions 1..40,
  1..20 the first line, 21..40 the second. Text is written byte by byte from the
  start position; LF (0x0A) goes to the start of the next line; a line filled to its
  20th byte wraps to the next line, and an LF right after that wrap only ends the
  filled line; bytes beyond position 40 are dropped; other bytes are stored as they
  are. Cursor 0 means no cursor.
    4 display text (02 s 34 text sound 03): clear, write from position 1, cursor 0,
      then play the sound (code = byte AND 0x7F; code 0 plays nothing)
    5 display write (02 s 35 SS CC text sound 03): write from start SS without
      clearing (SS 00 counts as 01, above 40 writes nothing), set cursor CC (a
      value above 40 means no cursor), play the sound
  A fixed text (A, number 0..3) and an advertisement text (9, number 0..9, time,
  attribute = byte - 0x80) are stored without their final LF; the text of two LFs
  deletes an advertisement. B with "1" switches advertisements on (with "0" off):
  while they are on, the terminal shows each stored advertisement whose time is not 0
  in turn (clear and write as a display text), each for its time in seconds,
  starting at once and again whenever --ad-idle has passed since the last display
  write, key or scan. C, D, E: scanner handling, scanner power, backlight (digit 0
  off, any other on). 6: sound, code = byte - 0x80. F: memory bank (two digits,
  0..99) = the first 128 bytes of the text. A scan is refused (refused line) while
  the scanner's power or handling is off.
  Write requests (A 9 4 5 F C D B E 6) are acknowledged with 02 s 06 03. Reads are
  answered with the request's sequence byte:
    8 status        02 s 38 digit flags firmware CR 03   (flags: bit 0 advertise-
                    ments on, 1 scanner handling, 2 scanner power, 3 backlight,
                    4 display damaged, 5 low battery, 7 always set)
    G memory read   02 s 47 text CR 03 (the bank's text; GNN with NN 00..99)
    7 display read  02 s 37 the 40 display bytes, cursor as two digits 03
    H last key      02 s 48 key 03
    I last barcode  02 s 49 code CR 03
  A request that repeats the previous one byte for byte (the PC resending after a
  lost answer) is answered again but not applied again (marked repeat=1). A request
  that does not read (too short, a field that is not digits, number out of range) is
  reported as kind=bad and not answered; an unknown command byte as kind=unknown.
  Events: barcode 02 s 31 code CR 03, key 02 s 32 k 03 (key X is the connection
  test), numbered by the terminal's own counter 0x20..0x7F (so that an
  acknowledgement tells an event from a reply: the PC's requests use 0x80..0xFF).
  One event is in flight at a time, later ones wait in a queue of 32; an event not
  acknowledged is sent again after --event-interval, at most --event-retries times.
  Acknowledgements of replies are taken and otherwise ignored.

Headless commands (one per line; blank lines and lines starting with # are skipped)
  TEXT is a quoted string "..." or the rest of the line without its trailing blanks;
  both allow the escapes \xHH \n \r \t \\ \"; an empty TEXT is written "".
  Commands act on the current terminal (the first at start).
  terminal ADDR        make ADDR the current terminal
  scan TEXT            scan a barcode
  key K                press key K (one byte: 1..9 0 a..f = X or \xHH)
  wait MS              let MS milliseconds pass (the network keeps running)
  timeout MS           how long the following expects wait
  expect line1 TEXT    wait until line 1 (line2: line 2; display: all 40 bytes) reads
                       TEXT, trailing blanks of both ignored
  expect cursor N      wait until the cursor position is N
  expect request KIND  wait until a request of KIND (a kind= name of the rx lines,
                       ack included) has come for the current terminal since the last
                       expect request that matched; it and those before it are used up
  expect event acked   wait until no event of the terminal is outstanding and the last
                       one was acknowledged (gave-up: the last one was given up)
  expect state NAME TEXT  wait until a state field (names as in the state line, and
                       fixed.N, ad.N, bank.N) equals TEXT exactly
  silent on|off        take no request (like --silent), for all terminals
  fault NAME VALUE     change a fault for all terminals: drop-in, drop-out, duplicate,
                       junk, split (PCT), delay (MS or MIN-MAX), split-gap (MS)
  flag damaged|battery on|off   set a status flag of the current terminal
  show                 print the state line and the stored texts and banks
  mark TEXT            print "mark TEXT" (to find one's place in the output)
  quit                 end (exit status 1 if an expect failed or a command was bad)
  An expect that holds prints expect-ok, one that times out expect-fail; the next
  command starts when it has finished. At the end of standard input velqsim keeps
  running until quit, SIGINT or SIGTERM; at the end of a --script file it quits.

Output lines (headless, on standard output, flushed per line; ADDR is the terminal;
texts are quoted with \xHH for every byte outside 0x20..0x7E and for " and \; HH is
two upper-case hex digits; numbers are decimal)
  ready seed=N terminals=N first=ADDR pc=ADDR port=N     socket bound, running
  rx ADDR seq=HH cmd=HH kind=KIND FIELDS [repeat=1] [ignored=silent]
      a frame received, decoded. KIND and FIELDS:
      status-read | display-read | last-key-read | last-barcode-read
      fixed-text n=N text=T          ad-text n=N time=N attr=N text=T
      display-text text=T sound=N    display-write start=N cursor=N text=T sound=N
      memory-write bank=N text=T     memory-read bank=N
      scanner-handling value=N       scanner-power value=N
      ads-on value=N                 backlight value=N        sound code=N
      ack of=barcode|key|reply|none  unknown payload=T        bad reason=T
      (texts exactly as received, line feeds included)
  tx ADDR seq=HH cmd=HH kind=KIND FIELDS    a frame the terminal sends:
      ack | status digit=N flags=HH firmware=T | memory text=T |
      display text=T cursor=N | last-key key=T | last-barcode code=T |
      barcode code=T try=N | key key=T try=N
  display ADDR line1=T line2=T cursor=N     after every display write
  sound ADDR code=N                         a sound was played
  ad ADDR n=N time=N attr=N                 the rotation shows an advertisement
  gave-up ADDR seq=HH kind=barcode|key tries=N   an event was never acknowledged
  refused ADDR kind=barcode|key reason=R    scanner-power-off, scanner-handling-off,
                                            queue-full, code-holds-03, key-is-03
  discarded ADDR bytes=N                    received bytes outside any frame
  fault ADDR drop-in bytes=N | drop-out seq=HH cmd=HH | duplicate ... |
      delay ... ms=N | junk ... bytes=N | split ... at=N
  state ADDR line1=T line2=T cursor=N backlight=B scanner-handling=B scanner-power=B
      ads=B showing-ad=N damaged=B battery=B silent=B flags=HH last-key=T
      last-barcode=T sound=N sounds=N events=N
  fixed ADDR n=N text=T | ad-text ADDR n=N time=N attr=N text=T | bank ADDR n=N text=T
  expect-ok T | expect-fail T got=T | error T line=T | mark TEXT
      (T after expect-ok, expect-fail and line= is the command as given)
  bye received=N stray=N sent=N failures=N   at the end
  tx lines are written when a terminal produces a frame; fault lines follow when the
  faults drop, delay, duplicate, prefix or split the datagram that carries it.

Exit status: 0; 1 when an expect failed or a command was bad; 2 for a bad command
line; 3 when the socket cannot be opened (port 1001 needs root or
CAP_NET_BIND_SERVICE) or the window cannot be shown.
)";
}

} // namespace velqsim
