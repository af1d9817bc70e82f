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
    virtual void press(Ipv4 terminal, char key) = 0;
    virtual void scan(Ipv4 terminal, const std::string &code) = 0;
    virtual void set_flag(Ipv4 terminal, const std::string &which, bool on) = 0;
    virtual void set_silent(bool on) = 0;
    virtual bool silent() const = 0;
};

class TerminalWindow : public QWidget {
    Q_OBJECT
public:
    TerminalWindow(const Terminal &terminal, TerminalActions &actions, QWidget *parent = nullptr);

    // Shows the terminal's current state.
    void refresh();
    void add_log(const QString &line);
    // A sound was played: the indicator lights up for a moment.
    void flash_sound(int code);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *make_keypad();
    QWidget *make_scanner();
    void set_indicator(QLabel *label, bool on, const QString &text, const QString &tip = {});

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
    int sound_flashes_ = 0;
};

} // namespace velqsim
