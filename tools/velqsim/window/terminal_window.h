// The virtual terminal for people: display, keypad, barcode field, indicators and the
// log of its frames. One window per simulated terminal.
#pragma once

#include "terminal.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace velqsim {

class DisplayWidget;

// What the window asks of the one who runs the simulator.
class TerminalActions {
public:
    virtual ~TerminalActions() = default;
    virtual void Press(Ipv4 terminal, char key) = 0;
    virtual void Scan(Ipv4 terminal, const std::string &code) = 0;
    virtual void SetFlag(Ipv4 terminal, const std::string &which, bool on) = 0;
    virtual void SetSilent(bool on) = 0;
    virtual bool Silent() const = 0;
};

class TerminalWindow : public QWidget {
    Q_OBJECT
public:
    TerminalWindow(const Terminal &terminal, TerminalActions &actions, QWidget *parent = nullptr);

    // Shows the terminal's current state.
    void Refresh();
    void AddLog(const QString &line);
    // A sound was played: the indicator lights up for a moment.
    void FlashSound(int code);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *MakeKeypad();
    QWidget *MakeScanner();
    void SetIndicator(QLabel *label, bool on, const QString &text, const QString &tip = {});

    const Terminal &terminal_;
    TerminalActions &actions_;
    DisplayWidget *display_;
    QLabel *backlight_;
    QLabel *scanner_;
    QLabel *ads_;
    QLabel *sound_;
    QLabel *events_;
    QLineEdit *barcode_;
    QCheckBox *damaged_;
    QCheckBox *battery_;
    QCheckBox *silent_;
    QPlainTextEdit *log_;
    QPlainTextEdit *stored_;
    int soundFlashes_ = 0;
};

} // namespace velqsim
