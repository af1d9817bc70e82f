/*
 * Builds the window for one terminal and keeps it in step with the simulator. Clicks, scans and
 * check boxes go out through TerminalActions; the terminal is held by const reference and its
 * state comes back only when Refresh() reads it. Log lines and sound flashes are pushed in
 * separately by the owner. Both the terminal and the actions object must outlive the window.
 */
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

// Once the log holds this many lines, each new one pushes out the oldest, which bounds the memory
// of a long run.
constexpr int kLogLines = 5000;

QLabel *Indicator(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setMinimumWidth(110);
    return label;
}

} // namespace

TerminalWindow::TerminalWindow(const Terminal &terminal, TerminalActions &actions, QWidget *parent)
    : QWidget(parent), terminal_(terminal), actions_(actions)
{
    setWindowTitle(QString("velqsim %1").arg(QString::fromStdString(terminal.AddressText())));
    setObjectName("terminal-" + QString::fromStdString(terminal.AddressText()));

    auto *layout = new QVBoxLayout(this);

    auto *badge =
        new QLabel(QString("<b>VELQUARD NET</b> &nbsp; %1").arg(QString::fromStdString(terminal.AddressText())), this);
    layout->addWidget(badge);

    display_ = new DisplayWidget(this);
    auto *displayRow = new QHBoxLayout;
    displayRow->addStretch();
    displayRow->addWidget(display_);
    displayRow->addStretch();
    layout->addLayout(displayRow);

    auto *indicators = new QHBoxLayout;
    backlight_ = Indicator(this);
    scanner_ = Indicator(this);
    ads_ = Indicator(this);
    sound_ = Indicator(this);
    // The indicators are still empty here; the Refresh() at the end of the constructor gives them
    // their first text.
    for (QLabel *l : {backlight_, scanner_, ads_, sound_})
        indicators->addWidget(l);
    indicators->addStretch();
    layout->addLayout(indicators);

    layout->addWidget(MakeKeypad());
    layout->addWidget(MakeScanner());

    auto *flags = new QHBoxLayout;
    damaged_ = new QCheckBox("display damaged", this);
    battery_ = new QCheckBox("low battery", this);
    silent_ = new QCheckBox("silent (all terminals)", this);
    silent_->setToolTip("Take no request: nothing is applied or answered, so the PC times out");
    connect(damaged_, &QCheckBox::toggled, this,
            [this](bool on) { actions_.SetFlag(terminal_.Address(), "damaged", on); });
    connect(battery_, &QCheckBox::toggled, this,
            [this](bool on) { actions_.SetFlag(terminal_.Address(), "battery", on); });
    // No address is passed because silence belongs to the whole simulator; the other windows learn
    // of it when they are refreshed.
    connect(silent_, &QCheckBox::toggled, this, [this](bool on) { actions_.SetSilent(on); });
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
    // The stretch factor gives the spare height to the tabs, so enlarging the window shows more
    // log.
    layout->addWidget(tabs, 1);

    resize(760, 720);
    // Must come last: it writes to the display, indicators, check boxes, event label and stored
    // text, so all of them have to exist.
    Refresh();
}

QWidget *TerminalWindow::MakeKeypad()
{
    auto *box = new QGroupBox("Keypad", this);
    auto *grid = new QGridLayout(box);
    const char *rows[] = {"12345abc", "67890def"};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 8; ++c) {
            // The character is both the label and the key sent: row 1, column 2 is '8', with
            // object name key-8. It is captured by value, as the loop variable is gone when the
            // click comes.
            char key = rows[r][c];
            auto *b = new QPushButton(QString(QChar(key)), box);
            b->setObjectName(QString("key-%1").arg(QChar(key)));
            b->setFixedSize(48, 40);
            // A mouse click on these keys leaves the keyboard focus where it was, so typing into
            // the barcode field can go on.
            b->setFocusPolicy(Qt::NoFocus);
            connect(b, &QPushButton::clicked, this, [this, key] { actions_.Press(terminal_.Address(), key); });
            grid->addWidget(b, r, c);
        }
    }
    auto *equals = new QPushButton("=", box);
    equals->setObjectName("key-=");
    equals->setFixedSize(48, 40);
    connect(equals, &QPushButton::clicked, this, [this] { actions_.Press(terminal_.Address(), '='); });
    grid->addWidget(equals, 0, 8);
    auto *test = new QPushButton("X", box);
    test->setObjectName("key-X");
    test->setToolTip("Key X: the terminal's connection test");
    test->setFixedSize(48, 40);
    connect(test, &QPushButton::clicked, this, [this] { actions_.Press(terminal_.Address(), 'X'); });
    grid->addWidget(test, 1, 8);
    grid->setColumnStretch(9, 1);
    return box;
}

QWidget *TerminalWindow::MakeScanner()
{
    auto *box = new QGroupBox("Scanner", this);
    auto *row = new QHBoxLayout(box);
    barcode_ = new QLineEdit(box);
    barcode_->setObjectName("barcode");
    barcode_->setPlaceholderText("barcode, Enter scans");
    auto *scan = new QPushButton("Scan", box);
    scan->setObjectName("scan");
    auto doScan = [this] {
        // Latin-1 gives one byte per character, and the size is passed on explicitly. An empty
        // field is not filtered out here; it is sent on as an empty code.
        QByteArray code = barcode_->text().toLatin1();
        actions_.Scan(terminal_.Address(), std::string(code.constData(), static_cast<std::size_t>(code.size())));
        barcode_->selectAll(); // the next code typed replaces this one
    };
    connect(barcode_, &QLineEdit::returnPressed, this, doScan);
    connect(scan, &QPushButton::clicked, this, doScan);
    row->addWidget(barcode_, 1);
    row->addWidget(scan);
    return box;
}

void TerminalWindow::SetIndicator(QLabel *label, bool on, const QString &text, const QString &tip)
{
    // The text lands in rich text, so markup in it would be interpreted. Both values go into one
    // arg() call, so a %1 inside the text is not replaced in turn.
    label->setText(QString("<span style='color:%1'>&#9679;</span> %2").arg(on ? "#2fa32f" : "#9a9a9a", text));
    label->setToolTip(tip);
}

void TerminalWindow::Refresh()
{
    const Terminal &t = terminal_;
    display_->ShowContent(std::string(t.Display().Content()), t.Display().Cursor(), t.Backlight());
    SetIndicator(backlight_, t.Backlight(), "Backlight");
    // Green needs both power and handling; the tooltip tells which of the two is off.
    SetIndicator(
        scanner_, t.ScannerPower() && t.ScannerHandling(), "Scanner",
        QString("power %1, handling %2").arg(t.ScannerPower() ? "on" : "off", t.ScannerHandling() ? "on" : "off"));
    // A negative ad number means none is showing, and the label then carries no number.
    SetIndicator(ads_, t.AdsOn(), t.ShowingAd() >= 0 ? QString("Ads (%1)").arg(t.ShowingAd()) : QString("Ads"));
    // While a flash is running its label is left alone; otherwise a refresh for some other change
    // would end the flash early.
    if (soundFlashes_ == 0) {
        SetIndicator(sound_, false, t.LastSound() ? QString("Sound %1").arg(t.LastSound()) : QString("Sound"));
    }
    // setChecked() emits toggled when the value changes, which would send the state just read back
    // as a new request. For example, silence switched on in one window would call SetSilent()
    // again from each other window. The blockers last until the function returns.
    QSignalBlocker b1(damaged_), b2(battery_), b3(silent_);
    damaged_->setChecked(t.StatusFlags() & flag::kDisplayDamaged);
    battery_->setChecked(t.StatusFlags() & flag::kLowBattery);
    silent_->setChecked(actions_.Silent());
    const char *outcome = t.LastEventOutcome() == EventOutcome::Acked    ? "acknowledged"
                          : t.LastEventOutcome() == EventOutcome::GaveUp ? "given up"
                                                                         : "-";
    events_->setText(t.EventsOutstanding() > 0 ? QString("events waiting: %1").arg(t.EventsOutstanding())
                                               : QString("last event: %1").arg(outcome));
    QStringList lines;
    for (const auto &line : DescribeState(t))
        lines << QString::fromStdString(line);
    // The whole text is replaced each time, since it is a snapshot and not a history like the log.
    stored_->setPlainText(lines.join('\n'));
}

void TerminalWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The barcode field takes the keyboard, as a scanner that types does; asked for once
    // the window is mapped, so that it works without a window manager too.
    QTimer::singleShot(0, this, [this] {
        // This runs on each show, so a window that was closed and opened again also gets its
        // barcode field focused. With the window as the timer's context, the call is dropped if
        // the window is destroyed first.
        activateWindow();
        barcode_->setFocus();
    });
}

void TerminalWindow::AddLog(const QString &line) { log_->appendPlainText(line); }

// Counts overlapping flashes so that only the last one to expire restores the grey label. With
// sounds at 0 and 300 ms the count reaches 2; the timer at 500 ms lowers it to 1 and changes
// nothing, and the one at 800 ms reaches 0 and refreshes.
void TerminalWindow::FlashSound(int code)
{
    ++soundFlashes_;
    sound_->setText(QString("<span style='color:#e0a000'>&#9835;</span> <b>Sound %1</b>").arg(code));
    QTimer::singleShot(500, this, [this] {
        if (--soundFlashes_ == 0)
            Refresh();
    });
}

} // namespace velqsim
