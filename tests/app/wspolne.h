// Helpers of the main-window tests: a fresh main window on the recording stand-in,
// the memo's lines, and the handling of the modal message boxes of the error report.
#pragma once

#include "atrapa.h"
#include "spr_spr.h"
#include "spr_spr_klawiatura.h"
#include "teksty.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline QStringList Linie(const TOknoGlowne &okno) { return LinieEkranu(okno.EkranMemo); }

inline QStringList Q(std::initializer_list<const char *> linie)
{
    QStringList wynik;
    for (const char *l : linie)
        wynik << QString::fromUtf8(l);
    return wynik;
}

// A fresh main window, the stand-in reset, no text operation under way.
inline std::unique_ptr<TOknoGlowne> NoweOkno()
{
    atrapa::Resetuj();
    OperacjaNaTekstach = OperacjaBrak;
    return std::make_unique<TOknoGlowne>();
}

// Shows and activates the window: its first activation starts the service.
inline bool Aktywuj(TOknoGlowne &okno)
{
    okno.show();
    okno.activateWindow();
    return QTest::qWaitForWindowActive(&okno);
}

// Runs `akcja` on the first message box that opens (within the nested loop that shows
// it), then presses its OK.  Returns the texts of the boxes it closed.
class ObslugaKomunikatow : public QObject {
public:
    explicit ObslugaKomunikatow(std::function<void()> akcja = {}) : akcja(std::move(akcja))
    {
        zegar.setInterval(5);
        QObject::connect(&zegar, &QTimer::timeout, this, [this] { Sprawdz(); });
        zegar.start();
    }
    QStringList teksty;
    QStringList tytuly;

private:
    void Sprawdz()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *okno = qobject_cast<QMessageBox *>(w);
            if (!okno || !okno->isVisible())
                continue;
            teksty << okno->text();
            tytuly << okno->windowTitle();
            if (akcja) {
                auto a = std::move(akcja);
                akcja = nullptr;
                a();
            }
            okno->button(QMessageBox::Ok)->click();
            return;
        }
    }
    QTimer zegar;
    std::function<void()> akcja;
};

inline atrapa::Wywolanie W(const char *nazwa, std::vector<std::string> argumenty)
{
    return {nazwa, std::move(argumenty)};
}

// The recorded commands only (start and stop calls left out).
inline std::vector<atrapa::Wywolanie> Komendy()
{
    std::vector<atrapa::Wywolanie> wynik;
    for (auto &w : atrapa::Wywolania())
        if (w.nazwa != "UruchomionoObslugeTerminali" && w.nazwa != "ZatrzymanieObslugiTerminali" &&
            w.nazwa != "TerminalServiceStarted" && w.nazwa != "TerminalServiceStop")
            wynik.push_back(w);
    return wynik;
}

// Readable failure output of the recorded calls.
namespace QTest {
template <> inline char *toString(const std::vector<atrapa::Wywolanie> &wywolania)
{
    QByteArray tekst;
    for (const auto &w : wywolania) {
        tekst += QByteArray::fromStdString(w.nazwa) + "(";
        for (const auto &a : w.argumenty)
            tekst += "\"" + QByteArray::fromStdString(a).toPercentEncoding(" :.=") + "\" ";
        tekst += ") ";
    }
    return qstrdup(tekst.constData());
}
} // namespace QTest
