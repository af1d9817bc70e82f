// The not-found report as the store manager reads it: a code that the price list holds
// by now (imported since it was scanned) is no gap any more, and is left out.  Looked
// up as a terminal's scan is (weighed goods by their item, UPC-A under either form).
#pragma once

#include "barcode.h"
#include "price_store.h"
#include "scan_report.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velqserve {

// `rows` without the codes that `list` holds, at most `limit` of them; false (with
// error) when the list could not be read (then `rows` is left as it was).
bool DropListed(std::vector<NotFoundRow> &rows, PriceStore &list, const WeighedRules &weighed, std::size_t limit,
                std::string &error);

} // namespace velqserve
