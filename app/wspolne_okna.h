// What the windows opened from the main menu share: the edition's texts, the radio group,
// the limited edits and time fields, the texts-file dialogs with their saving and
// loading, the pauses between two text requests, and centring a window when it opens.
// The configuration dialog (ustaw), the fixed texts window (tekstystale) and the
// advertisement texts window (spr_t) use these, none of them another window's module.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class Profil;
class QButtonGroup;
class QFileDialog;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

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
    const QStringList filtry;   // "description (*.ext)", "Wszystkie pliki (*)"
    const QString rozszerzenie; // without the dot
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

// The pauses after each text request.  The library refuses a request to a terminal
// whose previous one is not yet acknowledged (busy), so the acknowledgement must be
// handled before the next text goes: each pause handles the pending events in 1 ms
// steps throughout its length, 49 ms when writing in the Polish edition, 50 ms when
// writing in the English edition and when deleting.
void PauzaPoZapisieTekstu();
void PauzaPoKasowaniuTekstu();

// Centres a window on the main window (or the screen); called when it is first shown.
void WysrodkujNaRodzicu(QWidget *okno);
