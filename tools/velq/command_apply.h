// apply FILE.sta|FILE.rek: a texts file sent as the texts windows send it.
#pragma once

#include "plan.h"

#include <string>

namespace velq {

struct ApplyFile {
    Plan plan;
    std::string address; // the address stored in the file ("0.0.0.0" when none)
    std::string error;   // the file name and what is wrong with it
};

// Reads the file: *.sta as fixed texts, *.rek as advertisement texts, another name by
// the section it holds.  switchOn: after the advertisement texts, switch them on as the
// Polish edition's window does.
ApplyFile LoadApplyFile(const std::string &path, bool switchOn);

} // namespace velq
