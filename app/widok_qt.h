// The Qt face of a window's behaviour (zachowanie/widok.h): controls found by their
// object names, texts converted between Unicode and code page 1250 at the controls, the
// boxes and dialogs of Qt, the pause of czekanie.h.  A window's face derives from it and
// replaces what the window lets its tests replace (boxes, file choice).
#pragma once

#include "widok.h"

#include <QString>

class QPlainTextEdit;
class QWidget;

class WidokQt : public virtual zachowanie::Widok {
public:
    explicit WidokQt(QWidget *okno);

    std::string Tekst(std::string_view kontrolka) const override;
    void UstawTekst(std::string_view kontrolka, std::string_view tekst) override;
    bool Zaznaczone(std::string_view kontrolka) const override;
    void UstawZaznaczone(std::string_view kontrolka, bool zaznaczone) override;
    int Wartosc(std::string_view kontrolka) override;
    void UstawWartosc(std::string_view kontrolka, int wartosc) override;
    int ItemIndex(std::string_view grupa) const override;
    void UstawItemIndex(std::string_view grupa, int indeks) override;
    void UstawDostepne(std::string_view kontrolka, bool dostepne) override;
    void Pokaz() override;
    void Ukryj() override;
    bool Widoczne() const override;
    void Komunikat(std::string_view tekst) override;
    bool Pytanie(std::string_view tytul, std::string_view tekst) override;
    void BladPliku(std::string_view tekst) override;
    std::optional<std::filesystem::path> WybierzPlik(const zachowanie::DialogPliku &dialog) override;
    void CzekajRundy(int rundy) override;

    // A Qt file name as the behaviour takes it, and back.
    static std::filesystem::path Sciezka(const QString &plik);

protected:
    // The control of that object name; a missing one is a fault of the window's face.
    template <typename Typ> Typ *Znajdz(std::string_view kontrolka) const;
    QWidget *okno_;
};

// The screen memo of the main window (spr_spr.h's line routines).
class MemoQt : public zachowanie::Memo {
public:
    explicit MemoQt(QPlainTextEdit *memo) : memo_(memo) {}
    void Wyczysc() override;
    void DodajLinie(std::string_view linia) override;
    std::vector<std::string> Linie() const override;
    void UsunOstatniaLinie() override;

private:
    QPlainTextEdit *memo_;
};
