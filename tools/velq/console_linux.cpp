/*
 * Takes argv's bytes unchanged and lets isatty answer for standard error.
 */
#include "console.h"

#include <unistd.h>

namespace velq {

std::vector<std::string> Utf8Arguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace velq
