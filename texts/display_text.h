// The centring and padding of display lines (two lines of 20 characters).
#pragma once

#include <cstddef>
#include <string>

// While shorter than the width: one space behind, then (if still shorter) one in front.
// Never cuts a longer text.
void CentrowanieNapisu(std::string &tekst, std::size_t szerokosc);
// Spaces behind until the text is at least the width long.
std::string DopelnienieNapisu(std::string tekst, std::size_t szerokosc);
