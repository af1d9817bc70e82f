// The screen memo's lines: each added line ends with a line break, as in a Windows
// memo, so "an empty line" stays a line of its own even on an empty screen.
#include "spr_spr.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

void DodajLinie(QPlainTextEdit *memo, const QString &linia)
{
    QTextCursor kursor(memo->document());
    kursor.movePosition(QTextCursor::End);
    kursor.insertText(linia + QLatin1Char('\n'));
    memo->moveCursor(QTextCursor::End);
    memo->ensureCursorVisible();
}

QStringList LinieEkranu(const QPlainTextEdit *memo)
{
    const QString tekst = memo->toPlainText();
    if (tekst.isEmpty())
        return {};
    QStringList linie = tekst.split(QLatin1Char('\n'));
    if (linie.last().isEmpty())
        linie.removeLast();
    return linie;
}

void UsunOstatniaLinie(QPlainTextEdit *memo)
{
    QStringList linie = LinieEkranu(memo);
    if (linie.isEmpty())
        return;
    linie.removeLast();
    memo->clear();
    for (const QString &linia : linie)
        DodajLinie(memo, linia);
}
