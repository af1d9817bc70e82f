// The terminal configuration dialog TUstawienia, the Qt face of its behaviour
// (zachowanie/ustawienia.h): scanner handling, scanner power supply
// and display backlight of the terminal whose address the operator types, each sent by
// its own button.
#pragma once

#include "ustawienia.h"

#include <QWidget>

#include <memory>

class GrupaOpcji;
class QLineEdit;
class QPushButton;

class TUstawienia : public QWidget {
    Q_OBJECT

public:
    explicit TUstawienia(QWidget *parent = nullptr);
    ~TUstawienia() override;

    QPushButton *bObslugaCzytnika = nullptr;
    GrupaOpcji *ObslugaCzytnika = nullptr;
    GrupaOpcji *ZasilanieCzytnika = nullptr;
    QPushButton *bZasilanieCzytnika = nullptr;
    GrupaOpcji *PodswietlenieWyswietlacza = nullptr;
    QPushButton *bPodswietlenie = nullptr;
    QLineEdit *eIP = nullptr;

public slots:
    void bObslugaCzytnikaClick();
    void bZasilanieCzytnikaClick();
    void bPodswietlenieClick();

protected:
    void showEvent(QShowEvent *zdarzenie) override;

private:
    bool pokazane_ = false;
    std::unique_ptr<zachowanie::Widok> widok_;
    std::unique_ptr<zachowanie::TUstawienia> zachowanie_;
};
