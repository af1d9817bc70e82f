#include "profil.h"

#include <QFile>

namespace {

std::filesystem::path Sciezka(const QString &plik) { return QFile::encodeName(plik).toStdString(); }

} // namespace

WynikPliku WczytajProfil(const QString &plik, Profil &profil) { return CzytajProfilZPliku(Sciezka(plik), profil); }

WynikPliku ZapiszProfil(const QString &plik, const Profil &profil)
{
    return ZapiszProfilDoPliku(Sciezka(plik), profil);
}
