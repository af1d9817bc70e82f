#include "widok.h"

#include <algorithm>
#include <charconv>

namespace zachowanie {

void Memo::UsunOstatniaLinie()
{
    std::vector<std::string> linie = Linie();
    if (linie.empty())
        return;
    linie.pop_back();
    Wyczysc();
    for (const std::string &linia : linie)
        DodajLinie(linia);
}

int WartoscPola(std::string_view tekst, int minimum, int maksimum)
{
    // Blanks around the number, as an edit's text may hold them.
    while (!tekst.empty() && (tekst.front() == ' ' || tekst.front() == '\t'))
        tekst.remove_prefix(1);
    while (!tekst.empty() && (tekst.back() == ' ' || tekst.back() == '\t'))
        tekst.remove_suffix(1);
    long long liczba = 0;
    const auto [koniec, blad] = std::from_chars(tekst.data(), tekst.data() + tekst.size(), liczba);
    if (tekst.empty() || blad == std::errc::invalid_argument || koniec != tekst.data() + tekst.size())
        return minimum;
    if (blad == std::errc::result_out_of_range)
        return tekst.front() == '-' ? minimum : maksimum;
    return static_cast<int>(std::clamp<long long>(liczba, minimum, maksimum));
}

} // namespace zachowanie
