// The fixed texts window TOknoTextowStalych, the Qt face of its behaviour
// (zachowanie/teksty_stale.h): the terminal's four fixed texts, sent in two ticked
// pairs, reset to the defaults, saved to and loaded from *.sta files.
#pragma once

#include "teksty_stale.h"
#include "text_requests.h"
#include "widok_qt.h"
#include "wspolne_okna.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TOknoTextowStalych : public QWidget {
    Q_OBJECT

    class Widok;
    MemoQt ekranMemo_;
    std::unique_ptr<Widok> widok_;
    std::unique_ptr<zachowanie::TOknoTextowStalych> zachowanie_;

public:
    explicit TOknoTextowStalych(QPlainTextEdit *ekranMemo, QWidget *parent = nullptr);
    ~TOknoTextowStalych() override;

    // One text prepared for the terminal; Czas and Atrybuty stay 0 for fixed texts.
    using TypTekstNaWyswietlacz = ::TypTekstNaWyswietlacz;
    static constexpr int IleTekstow = kFixedTextCount;

    QLineEdit *TextStaly1 = nullptr;
    QLineEdit *TextStaly2 = nullptr;
    QLineEdit *TextStaly3 = nullptr;
    QCheckBox *Zapisz2 = nullptr;
    QLineEdit *TextStaly4 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QLineEdit *eIP = nullptr;
    QCheckBox *Zapisz1 = nullptr;
    std::array<QLineEdit *, IleTekstow> TekstyStale{}; // TextStaly1..4

    DialogPlikuTekstow odStale;
    DialogPlikuTekstow zdStale;
    PokazBledu PokazBlad = PokazBladPliku;

    // The records and flags of the last sending (the behaviour's).
    std::array<TypTekstNaWyswietlacz, IleTekstow> &Teksty;
    std::array<bool, IleTekstow> &DoZapisu;

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

protected:
    void showEvent(QShowEvent *zdarzenie) override;

private:
    bool pokazane_ = false;
};
