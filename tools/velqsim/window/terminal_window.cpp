#include "terminal_window.h"

#include "display_widget.h"
#include "script.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velqsim {

namespace {

constexpr int kLogLines = 5000;

QLabel *indicator(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setMinimumWidth(110);
    return label;
}

} // namespace

TerminalWindow::TerminalWindow(const Terminal &terminal, TerminalActions &actions, QWidget *parent)
    : QWidget(parent), terminal_(terminal), actions_(actions)
{
    setWindowTitle(QString("velqsim %1").arg(QString::fromStdString(terminal.address_text())));
    setObjectName("terminal-" + QString::fromStdString(terminal.address_text()));

    auto *layout = new QVBoxLayout(this);

    auto *badge =
        new QLabel(QString("<b>VELQUARD NET</b> &nbsp; %1").arg(QString::fromStdString(terminal.address_text())), this);
    layout->addWidget(badge);

    display_ = new DisplayWidget(this);
    auto *display_row = new QHBoxLayout;
    display_row->addStretch();
    display_row->addWidget(display_);
    display_row->addStretch();
    layout->addLayout(display_row);

    auto *indicators = new QHBoxLayout;
    backlight_ = indicator(this);
    scanner_ = indicator(this);
    ads_ = indicator(this);
    sound_ = indicator(this);
    for (QLabel *l : {backlight_, scanner_, ads_, sound_})
        indicators->addWidget(l);
    indicators->addStretch();
    layout->addLayout(indicators);

    layout->addWidget(make_keypad());
    layout->addWidget(make_scanner());

    auto *flags = new QHBoxLayout;
    damaged_ = new QCheckBox("display damaged", this);
    battery_ = new QCheckBox("low battery", this);
    silent_ = new QCheckBox("silent (all terminals)", this);
    silent_->setToolTip("Take no request: nothing is applied or answered, so the PC times out");
    connect(damaged_, &QCheckBox::toggled, this,
            [this](bool on) { actions_.set_flag(terminal_.address(), "damaged", on); });
    connect(battery_, &QCheckBox::toggled, this,
            [this](bool on) { actions_.set_flag(terminal_.address(), "battery", on); });
    connect(silent_, &QCheckBox::toggled, this, [this](bool on) { actions_.set_silent(on); });
    for (QCheckBox *c : {damaged_, battery_, silent_})
        flags->addWidget(c);
    flags->addStretch();
    events_ = new QLabel(this);
    flags->addWidget(events_);
    layout->addLayout(flags);

    auto *tabs = new QTabWidget(this);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    log_ = new QPlainTextEdit(tabs);
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(kLogLines);
    log_->setFont(fixed);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    stored_ = new QPlainTextEdit(tabs);
    stored_->setReadOnly(true);
    stored_->setFont(fixed);
    stored_->setLineWrapMode(QPlainTextEdit::NoWrap);
    tabs->addTab(log_, "Frames");
    tabs->addTab(stored_, "State and stored texts");
    layout->addWidget(tabs, 1);

    resize(760, 720);
    refresh();
}

QWidget *TerminalWindow::make_keypad()
{
    auto *box = new QGroupBox("Keypad", this);
    auto *grid = new QGridLayout(box);
    const char *rows[] = {"12345abc", "67890def"};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 8; ++c) {
            char key = rows[r][c];
            auto *b = new QPushButton(QString(QChar(key)), box);
            b->setObjectName(QString("key-%1").arg(QChar(key)));
            b->setFixedSize(48, 40);
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QPushButton::clicked, this, [this, key] { actions_.press(terminal_.address(), key); });
            grid->addWidget(b, r, c);
        }
    }
    auto *equals = new QPushButton("=", box);
    equals->setObjectName("key-=");
    equals->setFixedSize(48, 40);
    connect(equals, &QPushButton::clicked, this, [this] { actions_.press(terminal_.address(), '='); });
    grid->addWidget(equals, 0, 8);
    auto *test = new QPushButton("X", box);
    test->setObjectName("key-X");
    test->setToolTip("Key X: the terminal's connection test");
    test->setFixedSize(48, 40);
    connect(test, &QPushButton::clicked, this, [this] { actions_.press(terminal_.address(), 'X'); });
    grid->addWidget(test, 1, 8);
    grid->setColumnStretch(9, 1);
    return box;
}

QWidget *TerminalWindow::make_scanner()
{
    auto *box = new QGroupBox("Scanner", this);
    auto *row = new QHBoxLayout(box);
    barcode_ = new QLineEdit(box);
    barcode_->setObjectName("barcode");
    barcode_->setPlaceholderText("barcode, Enter scans");
    auto *scan = new QPushButton("Scan", box);
    scan->setObjectName("scan");
    auto do_scan = [this] {
        QByteArray code = barcode_->text().toLatin1();
        actions_.scan(terminal_.address(), std::string(code.constData(), static_cast<std::size_t>(code.size())));
        barcode_->selectAll(); // the next code typed replaces this one
    };
    connect(barcode_, &QLineEdit::returnPressed, this, do_scan);
    connect(scan, &QPushButton::clicked, this, do_scan);
    row->addWidget(barcode_, 1);
    row->addWidget(scan);
    return box;
}

void TerminalWindow::set_indicator(QLabel *label, bool on, const QString &text, const QString &tip)
{
    label->setText(QString("<span style='color:%1'>&#9679;</span> %2").arg(on ? "#2fa32f" : "#9a9a9a", text));
    label->setToolTip(tip);
}

void TerminalWindow::refresh()
{
    const Terminal &t = terminal_;
    display_->show_content(std::string(t.display().content()), t.display().cursor(), t.backlight());
    set_indicator(backlight_, t.backlight(), "Backlight");
    set_indicator(
        scanner_, t.scanner_power() && t.scanner_handling(), "Scanner",
        QString("power %1, handling %2").arg(t.scanner_power() ? "on" : "off", t.scanner_handling() ? "on" : "off"));
    set_indicator(ads_, t.ads_on(), t.showing_ad() >= 0 ? QString("Ads (%1)").arg(t.showing_ad()) : QString("Ads"));
    if (sound_flashes_ == 0) {
        set_indicator(sound_, false, t.last_sound() ? QString("Sound %1").arg(t.last_sound()) : QString("Sound"));
    }
    QSignalBlocker b1(damaged_), b2(battery_), b3(silent_);
    damaged_->setChecked(t.status_flags() & flag::kDisplayDamaged);
    battery_->setChecked(t.status_flags() & flag::kLowBattery);
    silent_->setChecked(actions_.silent());
    const char *outcome = t.last_event_outcome() == EventOutcome::Acked    ? "acknowledged"
                          : t.last_event_outcome() == EventOutcome::GaveUp ? "given up"
                                                                           : "-";
    events_->setText(t.events_outstanding() > 0 ? QString("events waiting: %1").arg(t.events_outstanding())
                                                : QString("last event: %1").arg(outcome));
    QStringList lines;
    for (const auto &line : describe_state(t))
        lines << QString::fromStdString(line);
    stored_->setPlainText(lines.join('\n'));
}

void TerminalWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The barcode field takes the keyboard, as a scanner that types does; asked for once
    // the window is mapped, so that it works without a window manager too.
    QTimer::singleShot(0, this, [this] {
        activateWindow();
        barcode_->setFocus();
    });
}

void TerminalWindow::add_log(const QString &line) { log_->appendPlainText(line); }

void TerminalWindow::flash_sound(int code)
{
    ++sound_flashes_;
    sound_->setText(QString("<span style='color:#e0a000'>&#9835;</span> <b>Sound %1</b>").arg(code));
    QTimer::singleShot(500, this, [this] {
        if (--sound_flashes_ == 0)
            refresh();
    });
}

} // namespace velqsim
