// What the Qt windows opened from the main menu share: the edition's texts, the radio
// group, the limited edits and time fields, the texts-file dialogs, the file error box,
// and centring a window when it opens.  (Saving and loading the texts files and the
// pauses between two text requests are the behaviour's: zachowanie/pliki_tekstow.h.)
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

// Set on a spin box whose typed text is taken when its value is read (the panel's).
inline constexpr const char *WlasciwoscWpisuBranegoTeraz = "wpisBranyTeraz";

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

// Centres a window on the main window (or the screen); called when it is first shown.
void WysrodkujNaRodzicu(QWidget *okno);
