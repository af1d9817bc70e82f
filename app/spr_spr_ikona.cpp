// The program's icon, drawn rather than shipped: a small barcode on a white card.
#include "spr_spr.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

QPixmap RysujIkone(int rozmiar)
{
    QPixmap obraz(rozmiar, rozmiar);
    obraz.fill(Qt::transparent);
    QPainter p(&obraz);
    const qreal s = rozmiar / 32.0;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 120), 1.5 * s));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1.5 * s, 4.5 * s, 29 * s, 23 * s), 3 * s, 3 * s);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Bars of two widths, the pattern of a made-up code.
    const int paski[] = {1, 2, 1, 1, 2, 1, 2, 2, 1, 1, 2, 1};
    qreal x = 5 * s;
    for (int i = 0; i < 12; ++i) {
        const qreal w = paski[i] * s;
        if (i % 2 == 0)
            p.fillRect(QRectF(x, 8 * s, w, 16 * s), Qt::black);
        x += w + s;
    }
    return obraz;
}

} // namespace

QIcon IkonaProgramu()
{
    QIcon ikona;
    for (int rozmiar : {16, 22, 32, 48, 64})
        ikona.addPixmap(RysujIkone(rozmiar));
    return ikona;
}
