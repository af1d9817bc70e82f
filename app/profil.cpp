/*
 * Moves a profile between memory and disk as one block of bytes, leaving the format to Profil and
 * returning each file error as a Blad result with Qt's text in UTF-8.
 */
#include "profil.h"

#include <QFile>
#include <QSaveFile>

WynikPliku WczytajProfil(const QString &plik, Profil &profil)
{
    // Emptied first, so that an early return leaves no keys from an earlier use.
    profil = Profil();
    QFile file(plik);
    if (!file.exists())
        return {WynikPliku::BrakPliku, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {WynikPliku::Blad, file.errorString().toStdString()};
    const QByteArray bajty = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {WynikPliku::Blad, file.errorString().toStdString()};
    profil = Profil::ZTekstu(std::string_view(bajty.constData(), static_cast<std::size_t>(bajty.size())));
    return {};
}

WynikPliku ZapiszProfil(const QString &plik, const Profil &profil)
{
    QSaveFile file(plik);
    if (!file.open(QIODevice::WriteOnly))
        return {WynikPliku::Blad, file.errorString().toStdString()};
    const std::string tekst = profil.Tekst();
    if (file.write(tekst.data(), static_cast<qint64>(tekst.size())) != static_cast<qint64>(tekst.size())) {
        // The error text is copied before the write is cancelled, so the result reports the failed
        // write itself.
        const std::string opis = file.errorString().toStdString();
        file.cancelWriting();
        return {WynikPliku::Blad, opis};
    }
    if (!file.commit())
        return {WynikPliku::Blad, file.errorString().toStdString()};
    return {};
}
