// The writes: display, memory, fixed and advertisement texts, switches and sound.
#include "commands.h"

#include "code_page.h"
#include "display_encoding.h"
#include "display_text.h"
#include "text_requests.h"

namespace velq {

namespace {

// Widths in bytes, which are characters here, because texts are measured after conversion to a
// single-byte code page.
constexpr std::size_t kLineWidth = 20;
constexpr std::size_t kDisplayWidth = 40;
constexpr std::size_t kMemoryWidth = 128;

// UTF-8 to code page 852, each replaced character warned about.
std::string To852(const std::string &utf8, const char *what, std::vector<std::string> &warnings)
{
    DisplayEncoded encoded = Utf8ToCp852(utf8);
    for (const DisplayReplacement &r : encoded.replacements)
        warnings.push_back(std::string(what) + ": " + DescribeReplacement(r));
    return encoded.bytes;
}

// Only warns and leaves the text uncut; exactly width bytes give no warning. The bytes must be
// converted already, since in UTF-8 a Polish letter would count twice.
void WarnLonger(const std::string &bytes, std::size_t width, const std::string &what, const std::string &effect,
                std::vector<std::string> &warnings)
{
    if (bytes.size() > width)
        warnings.push_back(what + " has " + std::to_string(bytes.size()) + " characters, more than " +
                           std::to_string(width) + "; " + effect);
}

// The plan starts without warnings; callers that collect some move them in afterwards.
Plan Writes(std::vector<Request> steps, std::string detail)
{
    Plan plan;
    plan.steps = std::move(steps);
    plan.describe = [detail](const TerminalResult &r) {
        return Line{r.address, "ok", detail, nlohmann::json::object()};
    };
    return plan;
}

Request Simple(Command command, std::uint8_t number = 0)
{
    Request r;
    r.command = command;
    r.number = number;
    return r;
}

} // namespace

Plan DisplayPlan(const DisplayArguments &a)
{
    std::vector<std::string> warnings;
    std::string text = To852(a.text, "TEXT", warnings);
    if (a.line2) {
        // Measured before joining, as afterwards the length of the first line is lost. Padding
        // "AB" with 18 blanks makes the second line start at position 21.
        WarnLonger(text, kLineWidth, "TEXT", "it runs into the second line", warnings);
        text = DopelnienieNapisu(text, kLineWidth) + To852(*a.line2, "--line2", warnings);
    }
    // Positions count from 1: from 21 there is room for 40 - 21 + 1 = 20 characters, from 40 for
    // one. The limit to 40 keeps the unsigned subtraction from wrapping when the position is
    // larger. Positions 0 and 1 have the full 40.
    const std::size_t room =
        a.at && *a.at > 1 ? kDisplayWidth - std::min<std::size_t>(*a.at, kDisplayWidth) + 1 : kDisplayWidth;
    WarnLonger(text, room, "the text", "the terminal drops the rest", warnings);

    Request r;
    r.text = text;
    r.sound = a.sound;
    // Start and cursor belong to the request without clearing; the plain one leaves them at their
    // defaults.
    if (a.at) {
        r.command = Command::DisplayWithoutClearing;
        r.start = *a.at;
        r.cursor = a.cursor;
    } else {
        r.command = Command::Display;
    }
    Plan plan = Writes({r}, "display written");
    plan.warnings = std::move(warnings);
    return plan;
}

Plan WriteMemoryPlan(std::uint8_t bank, const std::string &text)
{
    std::vector<std::string> warnings;
    std::string bytes = Utf8NaCp1250(text);
    // Converting back shows any loss: a replaced character returns as '?' and differs from the
    // input, while a '?' typed by the user returns unchanged and gives no warning.
    if (Cp1250NaUtf8(bytes) != text)
        warnings.push_back("TEXT: characters that code page 1250 lacks are sent as '?'");
    // Cutting after the conversion cannot split a character, as it could in UTF-8.
    if (bytes.size() > kMemoryWidth) {
        warnings.push_back("TEXT has " + std::to_string(bytes.size()) + " characters; cut to " +
                           std::to_string(kMemoryWidth));
        bytes.resize(kMemoryWidth);
    }
    // With the cut above and this padding the request carries 128 bytes, however short TEXT is.
    bytes = DopelnienieNapisu(bytes, kMemoryWidth);
    Request r = Simple(Command::WriteMemory, bank);
    r.text = bytes;
    Plan plan = Writes({r}, "memory bank " + std::to_string(bank) + " written");
    plan.warnings = std::move(warnings);
    return plan;
}

Plan FixedTextPlan(std::uint8_t number, const std::string &text)
{
    std::vector<std::string> warnings;
    const std::string bytes = To852(text, "TEXT", warnings);
    WarnLonger(bytes, kLineWidth, "TEXT", "it is sent whole, as the fixed texts window sends it", warnings);
    Plan plan =
        Writes({FromTextRequest(FixedTextRequest(number, bytes))}, "fixed text " + std::to_string(number) + " written");
    plan.warnings = std::move(warnings);
    return plan;
}

Plan AdvertisementTextPlan(std::uint8_t number, const std::string &line1, const std::string &line2,
                           std::uint8_t seconds, std::uint8_t attribute)
{
    std::vector<std::string> warnings;
    const std::string first = To852(line1, "TEXT", warnings);
    const std::string second = To852(line2, "--line2", warnings);
    WarnLonger(first, kLineWidth, "TEXT", "it runs into the second line", warnings);
    WarnLonger(second, kLineWidth, "--line2", "the terminal drops what does not fit", warnings);
    // Text 1 goes as 0 and text 10 as 9. The number must not be 0, which would wrap to 255.
    const TextRequest request =
        AdvertisementTextRequest(static_cast<std::uint8_t>(number - 1), first, second, seconds, attribute);
    // Whether the text counts as blank is read from the finished request, so the message agrees
    // with what is sent: two empty lines become LF LF and are reported as deleted. The message
    // keeps the number as the user counts it.
    Plan plan = Writes({FromTextRequest(request)},
                       "advertisement text " + std::to_string(number) +
                           (request.text == kDeletedAdvertisement ? " deleted (blank)" : " written"));
    plan.warnings = std::move(warnings);
    return plan;
}

Plan AdvertisementsOnPlan() { return Writes({Simple(Command::AdvertisementsOn)}, "advertisements on"); }

Plan AdvertisementsClearPlan()
{
    // Ten steps, one for each text, but a single description for the whole plan.
    std::vector<Request> steps;
    for (const TextRequest &r : ClearAdvertisementRequests())
        steps.push_back(FromTextRequest(r));
    return Writes(std::move(steps), "10 advertisement texts deleted");
}

Plan SwitchPlan(Switch which, bool on)
{
    // The bool becomes the request's number, 1 for on and 0 for off. The last case leaves the
    // switch for the return below, so every path returns a plan; a new enumerator without a case
    // of its own would be sent as ScannerPower.
    switch (which) {
    case Switch::Backlight:
        return Writes({Simple(Command::Backlight, on)}, on ? "backlight on" : "backlight off");
    case Switch::Scanner:
        return Writes({Simple(Command::Scanner, on)}, on ? "scanner on" : "scanner off");
    case Switch::ScannerPower:
        break;
    }
    return Writes({Simple(Command::ScannerPower, on)}, on ? "scanner power on" : "scanner power off");
}

Plan SoundPlan(std::uint8_t sound) { return Writes({Simple(Command::Sound, sound)}, "sound " + std::to_string(sound)); }

} // namespace velq
