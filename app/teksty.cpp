#include "teksty.h"

std::string NaCp1250(const QString &tekst)
{
    const QByteArray utf8 = tekst.toUtf8();
    return Utf8NaCp1250(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString ZCp1250(std::string_view tekst)
{
    const std::string utf8 = Cp1250NaUtf8(tekst);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
