// The main window TOknoGlowne, the Qt face of its behaviour (zachowanie/okno_glowne.h):
// the screen memo, the address of the active terminal, the menu, the start of the
// terminal service at the first activation and its stop when the window is destroyed;
// in the Polish edition the notification-area icon and the command panel, in the
// English edition the key legend of the keypad test.  The handlers forward to the
// behaviour.
#pragma once

#include "okno_glowne.h"
#include "velquard.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QSpinBox;
class QSystemTrayIcon;
class QWidget;

// The screen memo keeps its lines as a Windows memo does: every added line ends
// with a line break, so an empty line is a line of its own.  Windows that write into
// EkranMemo use these three routines.
void DodajLinie(QPlainTextEdit *memo, const QString &linia);
void UsunOstatniaLinie(QPlainTextEdit *memo);
QStringList LinieEkranu(const QPlainTextEdit *memo);

class TOknoGlowne : public QMainWindow {
    Q_OBJECT

public:
    explicit TOknoGlowne(QWidget *parent = nullptr);
    ~TOknoGlowne() override; // KoniecProgramu

    // The windows opened from the menu, created after this one (program start).
    void UstawOkna(QWidget *oknoTextowReklamowych, QWidget *ustawienia, QWidget *oknoTextowStalych, QWidget *aboutBox);

    // The address of the active terminal as the library takes it (code page 1250).
    std::string AdresSprawdzarki() const;
    // Set by the callbacks: the address that the library reported.
    void UstawAdresSprawdzarki(const std::string &adresCp1250);

    bool CzyUruchomiono() const { return zachowanie_->CzyUruchomiono(); }

    // Controls, public so that the other windows and the tests can reach them.
    QPlainTextEdit *EkranMemo = nullptr;
    QLineEdit *LiniaAdresuSprawdzarki = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;

    // Command panel (built in both editions, shown in the Polish edition).
    QWidget *Panel = nullptr;
    QPushButton *KlawiszStatus = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QLineEdit *TWysw = nullptr;
    QSpinBox *seDzwiek = nullptr;
    QPushButton *bDzwiek = nullptr;
    QPushButton *Button4 = nullptr;
    QSpinBox *seStart = nullptr;
    QSpinBox *seKursor = nullptr;
    QPushButton *TWyswZapis = nullptr;
    QSpinBox *seBank = nullptr;
    QPushButton *bOdczytajPamiec = nullptr;
    QPushButton *bPamiec = nullptr;
    QLineEdit *mZapisDoPamieci = nullptr;

    // Key legend (English edition).
    QWidget *Legenda = nullptr;

    // Main menu.
    QMenu *Ustawieniasprawdzarki1 = nullptr;
    QAction *Tekstyreklamowe1 = nullptr;
    QAction *Tekstystae1 = nullptr;
    QAction *Inneustawienia1 = nullptr;
    QAction *Oprogramie1 = nullptr;

    // Notification-area menu and icon (the icon in the Polish edition only).
    QMenu *menuTray = nullptr;
    QAction *mOtworz = nullptr;
    QAction *Ukryj1 = nullptr;
    QAction *mZakoncz = nullptr;
    QSystemTrayIcon *IkonaWZasobniku = nullptr;

public slots:
    void FormActivate();
    void SprawdzarkiStart();
    void SprawdzarkiStop();
    void TrayMessage(int powod); // QSystemTrayIcon::ActivationReason

    void Tekstyreklamowe1Click();
    void Tekstystae1Click();
    void Inneustawienia1Click();
    void Oprogramie1Click();
    void mOtworzClick();
    void Ukryj1Click();
    void mZakonczClick();

    // Command panel (spr_spr_panel.cpp).
    void DajStatus();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void bDzwiekClick();
    void Button4Click();
    void TWyswZapisClick();
    void bOdczytajPamiecClick();
    void bPamiecClick();

protected:
    bool event(QEvent *zdarzenie) override;
    void showEvent(QShowEvent *zdarzenie) override;
    void closeEvent(QCloseEvent *zdarzenie) override;

private:
    class Widok;
    friend class Widok;

    void ZbudujMenu();
    void ZbudujPanel(QWidget *rodzic);
    void ZbudujLegende(QWidget *rodzic);
    void PokazOkno(QWidget *okno);

    bool pokazane = false; // shown at least once
    QSocketNotifier *powiadamiacz = nullptr;
    QWidget *oknoTextowReklamowych = nullptr;
    QWidget *ustawienia = nullptr;
    QWidget *oknoTextowStalych = nullptr;
    QWidget *aboutBox = nullptr;
    std::unique_ptr<Widok> widok_;
    std::unique_ptr<zachowanie::TOknoGlowne> zachowanie_;
};

// The one main window of the program (set while it exists).
extern TOknoGlowne *OknoGlowne;

// The program's icon, drawn (notification area, window, about box).
class QIcon;
QIcon IkonaProgramu();
