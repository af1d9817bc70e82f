// What the inside of the library needs of its host interface: the error texts in the
// current language, and a seam through which tests replace the operating system.
#pragma once

#include "platforma/platforma.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace velquard {

class TypObiektNasluchujacy;

// The text of an error code in the language the flag selects now; empty above 11.
std::string_view OpisBledu(std::uint8_t kod);
// The same in a given language, whatever the flag says.
std::string_view OpisBledu(std::uint8_t kod, bool angielski);
bool JezykAngielski();
// The text of code 11 with the reason why the port could not be opened.
std::string_view OpisBleduPortu(platforma::OpenFailure przyczyna);

// How a start opens its platform; an empty factory means the operating system's.
using FabrykaPlatformy = std::function<std::unique_ptr<platforma::Platform>(platforma::EventSink &)>;
void UstawFabrykePlatformy(FabrykaPlatformy fabryka);

// The running service, or null (for tests).
TypObiektNasluchujacy *BiezacaUsluga();

} // namespace velquard
