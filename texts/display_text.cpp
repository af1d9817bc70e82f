/*
 * Grows text with spaces to a width counted in bytes: "ab" centred to 5 gets one space before and
 * two behind.
 */
#include "display_text.h"

void CentrowanieNapisu(std::string &tekst, std::size_t szerokosc)
{
    while (tekst.size() < szerokosc) {
        tekst.push_back(' ');
        if (tekst.size() < szerokosc)
            tekst.insert(tekst.begin(), ' ');
    }
}

std::string DopelnienieNapisu(std::string tekst, std::size_t szerokosc)
{
    if (tekst.size() < szerokosc)
        tekst.append(szerokosc - tekst.size(), ' ');
    return tekst;
}
