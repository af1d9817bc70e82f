// The fixed and advertisement texts that velqserve sends to each terminal (first
// contact, push, SIGHUP): from the test application's .sta/.rek files, prepared as its
// windows prepare them, or from lines of the configuration.
#pragma once

#include "config.h"
#include "terminal_request.h"

#include <string>
#include <vector>

namespace velqserve {

struct TextsResult {
    std::vector<TerminalRequest> requests; // in sending order
    std::string error;                     // empty when all went well
};

TextsResult BuildTexts(const TextsConfig &texts);

} // namespace velqserve
