// The terminal configuration dialog TUstawienia: scanner handling, scanner power supply
// and display backlight of the terminal whose address the operator types, each sent by
// its own button.
#pragma once

#include <QWidget>

class GrupaOpcji;
class QLineEdit;
class QPushButton;

class TUstawienia : public QWidget {
    Q_OBJECT

public:
    explicit TUstawienia(QWidget *parent = nullptr);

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
};
