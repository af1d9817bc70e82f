// The reports as `velqserve report` prints them: a text table for people or CSV with a
// header for a spreadsheet.  Codes are escaped as \xNN where not printable (they come
// from the network); CSV cells are made safe for a spreadsheet (no formula).
#pragma once

#include "scan_report.h"

#include <ostream>
#include <vector>

namespace velqserve {

// Times in the machine's zone, YYYY-MM-DD HH:MM:SS.
void PrintNotFound(const std::vector<NotFoundRow> &rows, bool csv, std::ostream &out);
void PrintTop(const std::vector<TopRow> &rows, bool csv, std::ostream &out);

} // namespace velqserve
