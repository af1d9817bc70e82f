/*
 * Draws a fixed grid of 2 rows by 20 columns from a copy of the last content given. ShowContent()
 * stores the decoded text, cursor and backlight and asks for a repaint; paintEvent() later draws
 * from these fields alone. Cell size comes from the font metrics in both sizeHint() and
 * paintEvent(), so the two must use the same formula.
 */
#include "display_widget.h"

#include "cp852.h"

#include <QFontDatabase>
#include <QPainter>

namespace velqsim {

namespace {
constexpr int kColumns = 20;
constexpr int kRows = 2;
constexpr int kMargin = 14;
} // namespace

// Forty spaces give each cell a character even if a paint comes before the first ShowContent().
DisplayWidget::DisplayWidget(QWidget *parent) : QWidget(parent), shown_(QString(kColumns * kRows, u' '))
{
    QFont font("Liberation Mono");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(20);
    font.setBold(true);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName("display");
}

// The bytes must fill all 40 cells, since painting indexes each position without checking the
// length.
void DisplayWidget::ShowContent(const std::string &bytes, int cursor, bool backlight)
{
    shown_ = DecodeCp852(bytes);
    cursor_ = cursor;
    backlight_ = backlight;
    update();
}

QSize DisplayWidget::sizeHint() const
{
    QFontMetrics fm(font());
    return {fm.horizontalAdvance(u'W') * kColumns + 2 * kMargin, fm.height() * kRows + 2 * kMargin + 6};
}

void DisplayWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor glass = backlight_ ? QColor(0x9F, 0xD8, 0x6B) : QColor(0x4A, 0x5A, 0x3E);
    QColor ink = backlight_ ? QColor(0x14, 0x24, 0x0C) : QColor(0x10, 0x18, 0x0A);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 3));
    p.setBrush(glass);
    p.drawRoundedRect(rect().adjusted(1, 1, -2, -2), 8, 8);

    QFontMetrics fm(font());
    int cellW = fm.horizontalAdvance(u'W');
    int cellH = fm.height();
    // Centring uses the real widget size, so the grid stays in the middle if a layout gives more
    // room than sizeHint().
    int top = (height() - cellH * kRows) / 2;
    int left = (width() - cellW * kColumns) / 2;
    // Faint cell grid, as on a character LCD.
    p.setPen(Qt::NoPen);
    p.setBrush(glass.darker(108));
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            p.drawRect(left + col * cellW + 1, top + row * cellH + 1, cellW - 2, cellH - 2);
        }
    }
    p.setPen(ink);
    for (int row = 0; row < kRows; ++row) {
        for (int col = 0; col < kColumns; ++col) {
            QRect cell(left + col * cellW, top + row * cellH, cellW, cellH);
            p.drawText(cell, Qt::AlignCenter, QString(shown_.at(row * kColumns + col)));
        }
    }
    // The cursor counts from 1 across both rows: 20 is the last cell of the first row, 21 gives
    // row 1, column 0. Zero draws nothing.
    if (cursor_ >= 1 && cursor_ <= kColumns * kRows) {
        int row = (cursor_ - 1) / kColumns;
        int col = (cursor_ - 1) % kColumns;
        p.fillRect(left + col * cellW + 2, top + (row + 1) * cellH - 3, cellW - 4, 2, ink);
    }
}

} // namespace velqsim
