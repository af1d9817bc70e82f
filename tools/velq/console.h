// The console as velq uses it, one file per system: the command line in UTF-8, output in
// UTF-8, and whether the progress bar may be drawn on standard error.
#pragma once

#include <string>
#include <vector>

namespace velq {

// The arguments in UTF-8.  Linux hands them over as they are; Windows reads the wide
// command line, since main's argv there is in the ANSI code page, which lacks most of
// the Polish letters.  Also makes a Windows console show UTF-8 output (and restores its
// code page at exit).
std::vector<std::string> Utf8Arguments(int argc, char **argv);

// Whether standard error is a terminal that understands the progress bar's "\r\033[K".
bool StandardErrorIsTerminal();

} // namespace velq
