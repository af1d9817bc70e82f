#include "widok_qt.h"

#include "biblioteka_laczona.h"
#include "czekanie.h"
#include "spr_spr.h"
#include "teksty.h"
#include "wspolne_okna.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>

#include <stdexcept>

namespace {

QString Nazwa(std::string_view kontrolka)
{
    return QString::fromLatin1(kontrolka.data(), static_cast<qsizetype>(kontrolka.size()));
}

} // namespace

WidokQt::WidokQt(QWidget *okno) : okno_(okno) { UzyjLaczonejBiblioteki(); }

template <typename Typ> Typ *WidokQt::Znajdz(std::string_view kontrolka) const
{
    auto *kontrolkaQt = okno_->findChild<Typ *>(Nazwa(kontrolka));
    if (!kontrolkaQt)
        throw std::logic_error("no control " + std::string(kontrolka) + " in " + okno_->objectName().toStdString());
    return kontrolkaQt;
}

std::string WidokQt::Tekst(std::string_view kontrolka) const
{
    QWidget *w = Znajdz<QWidget>(kontrolka);
    if (auto *edycja = qobject_cast<QLineEdit *>(w))
        return NaCp1250(edycja->text());
    if (auto *pole = qobject_cast<QAbstractSpinBox *>(w))
        return NaCp1250(pole->text());
    if (auto *przycisk = qobject_cast<QAbstractButton *>(w))
        return NaCp1250(przycisk->text());
    if (auto *etykieta = qobject_cast<QLabel *>(w))
        return NaCp1250(etykieta->text());
    if (auto *grupa = qobject_cast<QGroupBox *>(w))
        return NaCp1250(grupa->title());
    throw std::logic_error("control without a text: " + std::string(kontrolka));
}

void WidokQt::UstawTekst(std::string_view kontrolka, std::string_view tekst)
{
    QWidget *w = Znajdz<QWidget>(kontrolka);
    if (auto *edycja = qobject_cast<QLineEdit *>(w))
        UstawTekstBezObcinania(edycja, ZCp1250(tekst));
    else if (auto *przycisk = qobject_cast<QAbstractButton *>(w))
        przycisk->setText(ZCp1250(tekst));
    else if (auto *etykieta = qobject_cast<QLabel *>(w))
        etykieta->setText(ZCp1250(tekst));
    else if (auto *grupa = qobject_cast<QGroupBox *>(w))
        grupa->setTitle(ZCp1250(tekst));
    else
        throw std::logic_error("control without a text: " + std::string(kontrolka));
}

bool WidokQt::Zaznaczone(std::string_view kontrolka) const { return Znajdz<QAbstractButton>(kontrolka)->isChecked(); }

void WidokQt::UstawZaznaczone(std::string_view kontrolka, bool zaznaczone)
{
    Znajdz<QAbstractButton>(kontrolka)->setChecked(zaznaczone);
}

int WidokQt::Wartosc(std::string_view kontrolka)
{
    auto *pole = Znajdz<QSpinBox>(kontrolka);
    // The panel's spin edits take the typed text now (and show the value taken); the
    // texts windows' time fields read it as it stands.
    if (pole->property(WlasciwoscWpisuBranegoTeraz).toBool()) {
        pole->interpretText();
        return pole->value();
    }
    return WartoscCzasu(pole);
}

void WidokQt::UstawWartosc(std::string_view kontrolka, int wartosc) { Znajdz<QSpinBox>(kontrolka)->setValue(wartosc); }

int WidokQt::ItemIndex(std::string_view grupa) const { return Znajdz<GrupaOpcji>(grupa)->ItemIndex(); }

void WidokQt::UstawItemIndex(std::string_view grupa, int indeks) { Znajdz<GrupaOpcji>(grupa)->UstawItemIndex(indeks); }

void WidokQt::UstawDostepne(std::string_view kontrolka, bool dostepne)
{
    Znajdz<QWidget>(kontrolka)->setEnabled(dostepne);
}

void WidokQt::Pokaz()
{
    okno_->show();
    okno_->raise();
    okno_->activateWindow();
}

void WidokQt::Ukryj() { okno_->hide(); }

bool WidokQt::Widoczne() const { return okno_->isVisible(); }

void WidokQt::Komunikat(std::string_view tekst)
{
    QMessageBox okno(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), ZCp1250(tekst), QMessageBox::Ok,
                     okno_);
    okno.exec();
}

bool WidokQt::Pytanie(std::string_view tytul, std::string_view tekst)
{
    QMessageBox pytanie(QMessageBox::Warning, ZCp1250(tytul), ZCp1250(tekst), QMessageBox::Yes | QMessageBox::No,
                        okno_);
    return pytanie.exec() == QMessageBox::Yes;
}

void WidokQt::BladPliku(std::string_view tekst) { PokazBladPliku(okno_, ZCp1250(tekst)); }

std::optional<std::filesystem::path> WidokQt::WybierzPlik(const zachowanie::DialogPliku &dialog)
{
    const DialogPlikuTekstow okno(dialog.rodzaj == zachowanie::DialogPliku::Rodzaj::Zapis
                                      ? DialogPlikuTekstow::Rodzaj::Zapis
                                      : DialogPlikuTekstow::Rodzaj::Otwarcie,
                                  ZCp1250(dialog.opis), ZCp1250(dialog.rozszerzenie));
    const QString plik = okno.Wykonaj(okno_);
    if (plik.isEmpty())
        return std::nullopt;
    return Sciezka(plik);
}

void WidokQt::CzekajRundy(int rundy) { ::CzekajRundy(rundy); }

std::filesystem::path WidokQt::Sciezka(const QString &plik) { return QFile::encodeName(plik).toStdString(); }

void MemoQt::Wyczysc() { memo_->clear(); }

void MemoQt::DodajLinie(std::string_view linia) { ::DodajLinie(memo_, ZCp1250(linia)); }

void MemoQt::UsunOstatniaLinie() { ::UsunOstatniaLinie(memo_); }

std::vector<std::string> MemoQt::Linie() const
{
    std::vector<std::string> linie;
    for (const QString &linia : LinieEkranu(memo_))
        linie.push_back(NaCp1250(linia));
    return linie;
}
