// The advertisement texts window TOknoTextowReklamowych: ten texts of two display lines
// with their times, sent with an optional attribute, deleted in the terminal, switched
// on, saved to and loaded from *.rek files.  Also the controls and dialogs that the
// texts windows and the configuration dialog share (radio group, file dialog, edition
// texts, limited edits).
#pragma once

#include "text_requests.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Profil;
class QButtonGroup;
class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The text of this edition.
QString TekstEdycji(const char *polski, const char *angielski);

// A framed group of radio buttons in columns with an item index, -1 when nothing is
// selected (as a Windows radio group).
class GrupaOpcji : public QGroupBox {
    Q_OBJECT
public:
    GrupaOpcji(const QString &tytul, const QStringList &pozycje, int kolumny, QWidget *rodzic = nullptr);
    int ItemIndex() const;
    void UstawItemIndex(int indeks); // -1 removes the selection
    QRadioButton *Pozycja(int indeks) const { return pozycje_.at(indeks); }

private:
    QButtonGroup *grupa_;
    QList<QRadioButton *> pozycje_;
};

// An edit that takes at most `limit` characters typed or pasted, yet keeps a longer
// text set by the program (from a file) whole: the operator may shorten it, never
// lengthen it.
void OgraniczPisanie(QLineEdit *edycja, int limit);
void UstawTekstBezObcinania(QLineEdit *edycja, const QString &tekst);

// A time field as a Windows spin edit reads it: a text that is no number counts as
// the minimum, and the value stays within the range.
int WartoscCzasu(const QSpinBox *pole);

// The open or save dialog of a texts file: its filter and default extension, opening in
// the process's current directory.
class DialogPlikuTekstow {
public:
    enum class Rodzaj { Otwarcie, Zapis };
    DialogPlikuTekstow(Rodzaj rodzaj, QString opisPlikow, QString rozszerzenie);

    // The chosen file name, empty when cancelled.  Wybor, when set, answers in place of
    // the dialog (tests).
    QString Wykonaj(QWidget *rodzic) const;
    std::function<QString()> Wybor;

    // The dialog as it opens, not yet shown.
    std::unique_ptr<QFileDialog> Utworz(QWidget *rodzic) const;

    const Rodzaj rodzaj;
    const QStringList filtry;     // "description (*.ext)", "Wszystkie pliki (*)"
    const QString rozszerzenie;   // without the dot
};

// Shows a failed file operation in the application's error message box; tests replace it.
using PokazBledu = std::function<void(QWidget *okno, const QString &tekst)>;
void PokazBladPliku(QWidget *okno, const QString &tekst);
QString OpisBleduZapisu(const QString &plik, const std::string &opis);
QString OpisBleduOdczytu(const QString &plik, const std::string &opis);

// Saving and loading a texts file from a window: the dialog, then the profile.  A
// cancelled dialog or (on loading) a file that is not there does nothing; a failure is
// shown in the window's error box and changes neither the file nor the window.
void ZapiszPlikTekstow(QWidget *okno, const DialogPlikuTekstow &dialog, const PokazBledu &pokazBlad,
                       const std::function<void(Profil &)> &zapisz);
void WczytajPlikTekstow(QWidget *okno, const DialogPlikuTekstow &dialog, const PokazBledu &pokazBlad,
                        const std::function<void(const Profil &)> &wczytaj);

class TOknoTextowReklamowych : public QWidget {
    Q_OBJECT

public:
    explicit TOknoTextowReklamowych(QPlainTextEdit *ekranMemo, QWidget *parent = nullptr);

    // One text prepared for the terminal.
    using TypTekstNaWyswietlacz = ::TypTekstNaWyswietlacz;
    static constexpr int IleTekstow = AdvertisementTextCount;

    // The attribute code of the two radio groups (0 when either has no selection).
    int KodAtrybutu() const;

    // Per text N = 1..10, index N-1: first line, second line, send tick, time.
    std::array<QLineEdit *, IleTekstow> Linie1{};
    std::array<QLineEdit *, IleTekstow> Linie2{};
    std::array<QCheckBox *, IleTekstow> ZaznaczZapisz{};
    std::array<QSpinBox *, IleTekstow> IleSekund{};
    std::array<QLabel *, IleTekstow> OpisLinii{};

    QLineEdit *LiniaTextu11, *LiniaTextu12, *LiniaTextu21, *LiniaTextu22, *LiniaTextu31, *LiniaTextu32,
        *LiniaTextu41, *LiniaTextu42, *LiniaTextu51, *LiniaTextu52, *LiniaTextu61, *LiniaTextu62,
        *LiniaTextu71, *LiniaTextu72, *LiniaTextu81, *LiniaTextu82, *LiniaTextu91, *LiniaTextu92,
        *LiniaTextu101, *LiniaTextu102;
    QCheckBox *ZaznaczZapisz1, *ZaznaczZapisz2, *ZaznaczZapisz3, *ZaznaczZapisz4, *ZaznaczZapisz5,
        *ZaznaczZapisz6, *ZaznaczZapisz7, *ZaznaczZapisz8, *ZaznaczZapisz9, *ZaznaczZapisz10;
    QSpinBox *IleSekund1, *IleSekund2, *IleSekund3, *IleSekund4, *IleSekund5, *IleSekund6, *IleSekund7,
        *IleSekund8, *IleSekund9, *IleSekund10;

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

    // The records and flags of the last writing.
    std::array<TypTekstNaWyswietlacz, IleTekstow> Teksty{};
    std::array<bool, IleTekstow> DoZapisu{};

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
    std::string Adres() const;
    void Wczytaj(const Profil &profil);
    void Zapisz(Profil &profil) const;

    QPlainTextEdit *ekranMemo_;
    bool pokazane_ = false;
};

// The pauses after each text request.  The library refuses a request to a terminal
// whose previous one is not yet acknowledged (busy), so the acknowledgement must be
// handled before the next text goes: each pause handles the pending events in 1 ms
// steps throughout its length, 49 ms when writing in the Polish edition, 50 ms when
// writing in the English edition and when deleting.
void PauzaPoZapisieTekstu();
void PauzaPoKasowaniuTekstu();

// Centres a window on the main window (or the screen); called when it is first shown.
void WysrodkujNaRodzicu(QWidget *okno);
