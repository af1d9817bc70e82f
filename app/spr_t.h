// The advertisement texts window TOknoTextowReklamowych, the Qt face of its behaviour
// (zachowanie/teksty_reklamowe.h): ten texts of two display lines with their times,
// sent with an optional attribute, deleted in the terminal, switched on, saved to and
// loaded from *.rek files.
#pragma once

#include "teksty_reklamowe.h"
#include "text_requests.h"
#include "widok_qt.h"
#include "wspolne_okna.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TOknoTextowReklamowych : public QWidget {
    Q_OBJECT

    class Widok;
    MemoQt ekranMemo_;
    std::unique_ptr<Widok> widok_;
    std::unique_ptr<zachowanie::TOknoTextowReklamowych> zachowanie_;

public:
    explicit TOknoTextowReklamowych(QPlainTextEdit *ekranMemo, QWidget *parent = nullptr);
    ~TOknoTextowReklamowych() override;

    // One text prepared for the terminal.
    using TypTekstNaWyswietlacz = ::TypTekstNaWyswietlacz;
    static constexpr int IleTekstow = kAdvertisementTextCount;

    // The attribute code of the two radio groups (0 when either has no selection).
    int KodAtrybutu() const;

    // Per text N = 1..10, index N-1: first line, second line, send tick, time.
    std::array<QLineEdit *, IleTekstow> Linie1{};
    std::array<QLineEdit *, IleTekstow> Linie2{};
    std::array<QCheckBox *, IleTekstow> ZaznaczZapisz{};
    std::array<QSpinBox *, IleTekstow> IleSekund{};
    std::array<QLabel *, IleTekstow> OpisLinii{};

    QLineEdit *LiniaTextu11, *LiniaTextu12, *LiniaTextu21, *LiniaTextu22, *LiniaTextu31, *LiniaTextu32, *LiniaTextu41,
        *LiniaTextu42, *LiniaTextu51, *LiniaTextu52, *LiniaTextu61, *LiniaTextu62, *LiniaTextu71, *LiniaTextu72,
        *LiniaTextu81, *LiniaTextu82, *LiniaTextu91, *LiniaTextu92, *LiniaTextu101, *LiniaTextu102;
    QCheckBox *ZaznaczZapisz1, *ZaznaczZapisz2, *ZaznaczZapisz3, *ZaznaczZapisz4, *ZaznaczZapisz5, *ZaznaczZapisz6,
        *ZaznaczZapisz7, *ZaznaczZapisz8, *ZaznaczZapisz9, *ZaznaczZapisz10;
    QSpinBox *IleSekund1, *IleSekund2, *IleSekund3, *IleSekund4, *IleSekund5, *IleSekund6, *IleSekund7, *IleSekund8,
        *IleSekund9, *IleSekund10;

    QCheckBox *CzyEfekty = nullptr;
    GrupaOpcji *WyborKierunku = nullptr;
    GrupaOpcji *WyborKasuj = nullptr;
    QPushButton *KlawiszZapisz = nullptr;
    QPushButton *bOdczyt = nullptr;
    QPushButton *bZapis = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QLineEdit *eIP = nullptr;

    DialogPlikuTekstow odReklamowe;
    DialogPlikuTekstow zdReklamowe;

    // The question before deleting; tests answer it.
    std::function<QMessageBox::StandardButton(QWidget *okno, const QString &tytul, const QString &tekst)> Pytanie;
    PokazBledu PokazBlad = PokazBladPliku;

    // The records and flags of the last writing (the behaviour's).
    std::array<TypTekstNaWyswietlacz, IleTekstow> &Teksty;
    std::array<bool, IleTekstow> &DoZapisu;

public slots:
    void WlaczAtrybuty();
    void ZapiszTexty();
    void bOdczytClick();
    void bZapisClick();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent *zdarzenie) override;

private:
    bool pokazane_ = false;
};
