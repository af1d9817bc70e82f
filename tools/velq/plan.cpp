/*
 * Puts requests and failed results into words for the output. DescribeFailure builds the Line of a
 * terminal that did not finish its requests, and calls RequestName to say which one stopped it.
 * Both work only on their arguments.
 */
#include "plan.h"

namespace velq {

std::string RequestName(const Request &r)
{
    switch (r.command) {
    case Command::ReadStatus:
        return "status";
    case Command::ReadDisplay:
        return "display read";
    case Command::ReadMemory:
        return "memory bank " + std::to_string(r.number) + " read";
    case Command::ReadLastKey:
        return "last key read";
    case Command::ReadLastBarcode:
        return "last barcode read";
    case Command::Display:
    case Command::DisplayWithoutClearing:
        return "display text";
    case Command::WriteMemory:
        return "memory bank " + std::to_string(r.number) + " write";
    case Command::FixedText:
        return "fixed text " + std::to_string(r.number);
    case Command::AdvertisementText:
        // The number counts from 0 here but from 1 for the reader: number 2 reads "advertisement
        // text 3". Fixed text numbers are shown unchanged.
        return "advertisement text " + std::to_string(r.number + 1);
    case Command::AdvertisementsOn:
        return "advertisements on";
    case Command::Backlight:
        return "backlight";
    case Command::Scanner:
        return "scanner";
    case Command::ScannerPower:
        return "scanner power";
    case Command::Sound:
        return "sound";
    }
    // Reached only by a value that matches none of the cases.
    return "request";
}

Line DescribeFailure(const TerminalResult &result, const std::vector<Request> &steps)
{
    // The library's text of a timeout repeats the result column: say what happened instead.
    const std::string detail =
        result.outcome == Outcome::Timeout ? "no answer after three transmissions" : result.errorText;
    Line line{result.address, OutcomeName(result.outcome), detail, nlohmann::json::object()};
    // The JSON form keeps the library's own text, even for a timeout.
    line.fields["error"] = result.errorText;
    // The count of settled requests is also the index of the one that failed: with settled 1 of 3,
    // steps[1] is named as "request 2 of 3". The size check keeps that index in range.
    if (steps.size() > 1 && result.settled < steps.size()) {
        line.detail += " at request " + std::to_string(result.settled + 1) + " of " + std::to_string(steps.size()) +
                       " (" + RequestName(steps[result.settled]) + ")";
        line.fields["request"] = result.settled + 1;
        line.fields["requests"] = steps.size();
    }
    return line;
}

} // namespace velq
