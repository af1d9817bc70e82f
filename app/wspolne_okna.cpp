#include "wspolne_okna.h"

#include "biblioteka.h"
#include "spr_spr.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>

#include <algorithm>

QString TekstEdycji(const char *polski, const char *angielski)
{
    return QString::fromUtf8(biblioteka::Angielska ? angielski : polski);
}

GrupaOpcji::GrupaOpcji(const QString &tytul, const QStringList &pozycje, int kolumny, QWidget *rodzic)
    : QGroupBox(tytul, rodzic), grupa_(new QButtonGroup(this))
{
    auto *uklad = new QGridLayout(this);
    // Rounds up, so kolumny must be above 0: five items in two columns give (5 + 1) / 2 = 3 rows,
    // items 0 to 2 in the first column and 3 to 4 in the second. With no items the result may be
    // 0, but then the loop does not divide by it.
    const int wiersze = (static_cast<int>(pozycje.size()) + kolumny - 1) / kolumny;
    for (int i = 0; i < pozycje.size(); ++i) {
        auto *przycisk = new QRadioButton(pozycje[i], this);
        // The button's id equals its place in pozycje_, which lets ItemIndex return checkedId()
        // directly, including its -1 for no selection.
        grupa_->addButton(przycisk, i);
        pozycje_.append(przycisk);
        // Items fill the columns one after the other, top to bottom.
        uklad->addWidget(przycisk, i % wiersze, i / wiersze);
    }
}

int GrupaOpcji::ItemIndex() const { return grupa_->checkedId(); }

// An index outside the list, not just -1, clears the selection.
void GrupaOpcji::UstawItemIndex(int indeks)
{
    if (indeks >= 0 && indeks < pozycje_.size()) {
        pozycje_[indeks]->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its checked button.
    grupa_->setExclusive(false);
    for (auto *przycisk : pozycje_)
        przycisk->setChecked(false);
    // Must be switched back on, or the operator could check several items at once.
    grupa_->setExclusive(true);
}

void OgraniczPisanie(QLineEdit *edycja, int limit)
{
    edycja->setMaxLength(limit);
    // The limit is kept apart from maxLength, which grows for longer texts and so cannot tell the
    // limit any more.
    edycja->setProperty("limitPisania", limit);
    // Shortening a longer text lowers the room until it is back at the limit.
    QObject::connect(edycja, &QLineEdit::textChanged, edycja, [edycja, limit] {
        // With a limit of 20 and a loaded text of 30, deleting five characters sets the maximum to
        // 25, so they cannot be typed back; from 20 down it stays at 20.
        edycja->setMaxLength(std::max(limit, static_cast<int>(edycja->text().size())));
    });
}

void UstawTekstBezObcinania(QLineEdit *edycja, const QString &tekst)
{
    // An edit that never went through OgraniczPisanie has no property, and its present maximum
    // serves as the limit.
    const int limit =
        edycja->property("limitPisania").isValid() ? edycja->property("limitPisania").toInt() : edycja->maxLength();
    // The room must grow before setText, because QLineEdit cuts a text to its maximum length.
    edycja->setMaxLength(std::max(limit, static_cast<int>(tekst.size())));
    edycja->setText(tekst);
}

int WartoscCzasu(const QSpinBox *pole)
{
    bool liczba = false;
    // Reads the text as it stands in the field, without prefix or suffix. In a range of 1 to 60 an
    // empty field gives 1 and "75" gives 60.
    const int wartosc = pole->cleanText().toInt(&liczba);
    if (!liczba)
        return pole->minimum();
    return std::clamp(wartosc, pole->minimum(), pole->maximum());
}

// filtry is declared before rozszerzenie in the class and so is built first, while rozsz still
// holds its text; in the reverse order the filter would be made from a moved-from string.
DialogPlikuTekstow::DialogPlikuTekstow(Rodzaj r, QString opisPlikow, QString rozsz)
    // "*.*" of the Windows filter means every file; on this platform that is "*".
    : rodzaj(r), filtry{opisPlikow + " (*." + rozsz + ")", QStringLiteral("Wszystkie pliki (*)")},
      rozszerzenie(std::move(rozsz))
{
}

std::unique_ptr<QFileDialog> DialogPlikuTekstow::Utworz(QWidget *rodzic) const
{
    auto dialog = std::make_unique<QFileDialog>(rodzic, QString(), QDir::currentPath());
    dialog->setNameFilters(filtry);
    dialog->setDefaultSuffix(rozszerzenie);
    // Saving accepts a name that does not exist yet; opening accepts only an existing file.
    if (rodzaj == Rodzaj::Zapis) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

QString DialogPlikuTekstow::Wykonaj(QWidget *rodzic) const
{
    if (Wybor)
        return Wybor();
    const auto dialog = Utworz(rodzic);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

void PokazBladPliku(QWidget *okno, const QString &tekst)
{
    QMessageBox::critical(okno, QGuiApplication::applicationDisplayName(), tekst);
}

void WysrodkujNaRodzicu(QWidget *okno)
{
    // The size must be settled first, since the centring below uses it.
    okno->adjustSize();
    // The windows are created without a parent: then the main window is the one.
    const QWidget *glowne = okno->parentWidget() ? okno->parentWidget()->window() : OknoGlowne;
    QRect obszar;
    if (glowne && glowne != okno && glowne->isVisible())
        obszar = glowne->frameGeometry();
    else if (const QScreen *ekran = okno->screen())
        obszar = ekran->availableGeometry();
    // A 1000 by 800 area at the origin has its centre at (499, 399) and a 200 by 100 window at
    // (99, 49), so the window moves to (400, 350).
    if (obszar.isValid())
        okno->move(obszar.center() - okno->rect().center());
}
