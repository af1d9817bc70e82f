// The terminal's two-line display as it looks: 2 x 20 cells on an LCD background that
// is lit or dark with the backlight, and the cursor as an underline.
#pragma once

#include <QWidget>

#include <string>

namespace velqsim {

class DisplayWidget : public QWidget {
    Q_OBJECT
public:
    explicit DisplayWidget(QWidget *parent = nullptr);

    // The 40 display bytes (code page 852), cursor 0 (none) or 1..40.
    void ShowContent(const std::string &bytes, int cursor, bool backlight);
    QSize sizeHint() const override;
    // The text as shown, the two lines joined by a line feed (for tests and the log).
    QString ShownText() const { return shown_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString shown_;
    int cursor_ = 0;
    bool backlight_ = true;
};

} // namespace velqsim
