// The texts files of the Qt windows: the shared profile files (texts/profile.h) named
// with Qt paths.
#pragma once

#include "profile.h"

#include <QString>

// Reads the file; BrakPliku when it does not exist (the profile stays empty).
WynikPliku WczytajProfil(const QString &plik, Profil &profil);

// Writes the profile into a new file beside the old one and renames it over the old
// one, so that a failed write leaves the old file whole (ZapiszProfilDoPliku).
WynikPliku ZapiszProfil(const QString &plik, const Profil &profil);

// Reads the file (when it exists), lets zmien write its keys and writes it back: the
// keys that zmien does not touch and everything else in the file stay.  An existing
// file that cannot be read is not written.
template <typename Zmiana> WynikPliku ZmienProfil(const QString &plik, Zmiana &&zmien)
{
    Profil profil;
    WynikPliku odczyt = WczytajProfil(plik, profil);
    if (odczyt.stan == WynikPliku::Blad)
        return odczyt;
    zmien(profil);
    return ZapiszProfil(plik, profil);
}
