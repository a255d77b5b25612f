/*
 * Paints the program's disc-and-page picture with QPainter at any pixel size, every coordinate a
 * fraction of that size, and gathers several sizes into the program icon.
 */
#include "gui/app/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

QPixmap DiscPicture(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // At size 32 the disc is a 26.88 square starting at 1.28, 1.28.
    const QRectF disc(s * 0.04, s * 0.04, s * 0.84, s * 0.84);
    QRadialGradient shine(disc.center(), disc.width() / 2, disc.topLeft() + QPointF(s * 0.25, s * 0.2));
    shine.setColorAt(0.0, QColor(250, 250, 255));
    shine.setColorAt(0.5, QColor(170, 200, 235));
    shine.setColorAt(0.8, QColor(215, 180, 230));
    shine.setColorAt(1.0, QColor(120, 150, 190));
    // The pen never goes below 1: at 16 s/36 is about 0.44, so 1 is used; at 64 it is about 1.78.
    p.setPen(QPen(QColor(60, 80, 110), qMax<qreal>(1.0, s / 36)));
    p.setBrush(shine);
    p.drawEllipse(disc);
    const qreal hole = s * 0.16;
    p.setBrush(QColor(58, 110, 165));
    p.drawEllipse(disc.center(), hole, hole);
    // A small page in front of the disc stands for the personal data book.
    const QRectF page(s * 0.56, s * 0.5, s * 0.4, s * 0.46);
    QLinearGradient paper(page.topLeft(), page.bottomRight());
    paper.setColorAt(0, QColor(255, 252, 230));
    paper.setColorAt(1, QColor(235, 220, 160));
    p.setBrush(paper);
    p.setPen(QPen(QColor(130, 100, 40), qMax<qreal>(1.0, s / 36)));
    p.drawRect(page);
    p.setPen(QPen(QColor(150, 120, 60), qMax<qreal>(1.0, s / 48)));
    for (int i = 1; i <= 3; ++i) {
        // The three ruled lines fall at 1/4.5, 2/4.5 and 3/4.5 of the page height, about 22%, 44%
        // and 67%.
        const qreal y = page.top() + page.height() * i / 4.5;
        p.drawLine(QPointF(page.left() + s * 0.06, y), QPointF(page.right() - s * 0.06, y));
    }
    return pm;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Several drawn sizes let QIcon pick the nearest one instead of scaling a single pixmap.
    for (int size : {16, 22, 32, 48, 64}) icon.addPixmap(DiscPicture(size));
    return icon;
}
