// The fixture of the window tests: the configuration dialog, the fixed texts window and
// the advertisement texts window on one screen memo, against the recording stand-in of
// the library, with a scratch directory for the texts files; and the helpers that read
// the recorded calls.  Each test binary runs in the edition it is built for.
#pragma once

#include "atrapa.h"
#include "biblioteka.h"
#include "spr_spr.h"
#include "spr_t.h"
#include "teksty.h"
#include "tekstystale.h"
#include "ustaw.h"
#include "wspolne_okna.h"

#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using atrapa::Wywolanie;

inline constexpr bool Angielska = biblioteka::Angielska;

inline std::string Nazwa(const char *polska, const char *angielska) { return Angielska ? angielska : polska; }

// The calls as QTest prints them when they differ.
inline QString Opis(const std::vector<Wywolanie> &wywolania)
{
    QStringList linie;
    for (const auto &w : wywolania) {
        QStringList argumenty;
        for (const auto &a : w.argumenty)
            argumenty << QString::fromLatin1(QByteArray::fromStdString(a).toPercentEncoding(" .$"));
        linie << QString::fromStdString(w.nazwa) + "(" + argumenty.join(", ") + ")";
    }
    return linie.join("\n");
}

#define SPRAWDZ_WYWOLANIA(oczekiwane)                                                                                  \
    do {                                                                                                               \
        const std::vector<Wywolanie> rzeczywiste_ = atrapa::Wywolania();                                               \
        const std::vector<Wywolanie> oczekiwane_ = (oczekiwane);                                                       \
        QCOMPARE(Opis(rzeczywiste_), Opis(oczekiwane_));                                                               \
        QVERIFY(rzeczywiste_ == oczekiwane_);                                                                          \
    } while (0)

inline Wywolanie TekstStaly(const std::string &adres, int nr, const std::string &tekst)
{
    return {Nazwa("WpiszTekstStaly", "SetFixedText"), {adres, std::to_string(nr), tekst}};
}

inline Wywolanie TekstReklamowy(const std::string &adres, int nr, const std::string &tekst, int czas, int atrybut)
{
    return {Nazwa("WpiszTekstReklamowy", "SetAdvertisementText"),
            {adres, std::to_string(nr), tekst, std::to_string(czas), std::to_string(atrybut)}};
}

inline Wywolanie WlaczenieReklam(const std::string &adres)
{
    return {Nazwa("WlaczTekstyReklamowe", "AdvertisementsOn"), {adres}};
}

inline std::string Spacje(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

inline QByteArray ZawartoscPliku(const QString &plik)
{
    QFile f(plik);
    if (!f.open(QIODevice::ReadOnly))
        return "<cannot read>";
    return f.readAll();
}

inline void ZapiszPlik(const QString &plik, const QByteArray &bajty)
{
    QFile f(plik);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bajty), bajty.size());
}

// Records the text-operation indicator at every command and then does what the error
// report does when it has read it.
struct WskaznikPrzyKomendach {
    std::vector<int> wartosci;
    bool jakRaportBledu = false;
    void Podlacz()
    {
        atrapa::PoKomendzie([this](const Wywolanie &) {
            wartosci.push_back(OperacjaNaTekstach);
            if (jakRaportBledu)
                OperacjaNaTekstach = OperacjaBrak;
        });
    }
};

// The windows of one test, fresh for each (the test class's init and cleanup call
// UtworzOkna and UsunOkna).  A file dialog, an error box or a question that a test did
// not expect fails it instead of blocking it.
class OknaFixture {
protected:
    std::unique_ptr<QPlainTextEdit> memo;
    std::unique_ptr<TUstawienia> ustawienia;
    std::unique_ptr<TOknoTextowStalych> stale;
    std::unique_ptr<TOknoTextowReklamowych> reklamy;
    std::unique_ptr<QTemporaryDir> katalog;

    void UtworzOkna()
    {
        atrapa::Resetuj();
        OperacjaNaTekstach = OperacjaBrak;
        memo = std::make_unique<QPlainTextEdit>();
        ustawienia = std::make_unique<TUstawienia>();
        stale = std::make_unique<TOknoTextowStalych>(memo.get());
        reklamy = std::make_unique<TOknoTextowReklamowych>(memo.get());
        katalog = std::make_unique<QTemporaryDir>();
        QVERIFY(katalog->isValid());
        WybierzPlik("<unexpected file dialog>");
        const auto blad = [](QWidget *, const QString &tekst) { QFAIL(qPrintable("unexpected error box: " + tekst)); };
        stale->PokazBlad = blad;
        reklamy->PokazBlad = blad;
        reklamy->Pytanie = [](QWidget *, const QString &, const QString &tekst) {
            QTest::qFail(qPrintable("unexpected question: " + tekst), __FILE__, __LINE__);
            return QMessageBox::No;
        };
    }

    void UsunOkna()
    {
        reklamy.reset();
        stale.reset();
        ustawienia.reset();
        memo.reset();
        katalog.reset();
        atrapa::Resetuj();
    }

    void UstawMemo(const QStringList &linie)
    {
        memo->clear();
        for (const auto &linia : linie)
            DodajLinie(memo.get(), linia);
    }

    // The file dialogs answer with this name.
    void WybierzPlik(const QString &plik)
    {
        const auto wybor = [plik] { return plik; };
        stale->odStale.Wybor = wybor;
        stale->zdStale.Wybor = wybor;
        reklamy->odReklamowe.Wybor = wybor;
        reklamy->zdReklamowe.Wybor = wybor;
    }
};
