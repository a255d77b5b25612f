/*
 * Draws the pictures of the personal data panel with QPainter at run time and hands them out as
 * one list of icons, indexed by image number. DataImages builds that list once, on first use. Its
 * first eight entries are the style's file icon, followed by the drawn symbols, each at 16 and 32
 * pixels. CategoryNodeIcon asks CategoryIcons for a category type's two image numbers and merges
 * those entries into one icon. That icon shows the selected picture in the Selected state.
 */
#include "gui/databook/datapictures.h"

#include "core/databook/quorindata.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// KeyRow has the same shape as Key but is drawn in grey.
enum class Symbol { Key, Person, Card, Box, Globe, Link, KeyRow };

// A selected picture sits on a lit square, so it differs from the unselected one at a glance.
void DrawSymbol(QPainter& p, Symbol symbol, bool selected, qreal s) {
    p.setRenderHint(QPainter::Antialiasing);
    // Pen width scales with the size: 16 pixels gives 1 and 32 gives 2.
    const qreal w = qMax<qreal>(1.0, s / 16);
    if (selected) {
        p.setPen(QPen(QColor(200, 150, 20), w));
        p.setBrush(QColor(255, 228, 120));
        // Inset by half the pen width so the stroke stays inside the pixmap.
        p.drawRoundedRect(QRectF(w / 2, w / 2, s - w, s - w), s / 6, s / 6);
    }
    switch (symbol) {
    case Symbol::Key:
    case Symbol::KeyRow: {
        const QColor gold = symbol == Symbol::Key ? QColor(205, 150, 20) : QColor(120, 120, 130);
        p.setPen(QPen(gold.darker(150), w));
        p.setBrush(selected ? gold.lighter(130) : gold);
        p.drawEllipse(QRectF(s * 0.12, s * 0.3, s * 0.4, s * 0.4));
        p.drawRect(QRectF(s * 0.48, s * 0.44, s * 0.42, s * 0.12));
        p.drawRect(QRectF(s * 0.74, s * 0.56, s * 0.08, s * 0.16));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(s * 0.24, s * 0.42, s * 0.14, s * 0.16));
        break;
    }
    case Symbol::Person: {
        const QColor green = selected ? QColor(60, 170, 80) : QColor(40, 120, 60);
        p.setPen(QPen(green.darker(150), w));
        p.setBrush(green);
        p.drawEllipse(QRectF(s * 0.34, s * 0.12, s * 0.32, s * 0.32));
        QPainterPath body;
        body.moveTo(s * 0.14, s * 0.9);
        body.quadTo(s * 0.5, s * 0.3, s * 0.86, s * 0.9);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case Symbol::Card: {
        p.setPen(QPen(QColor(40, 90, 50), w));
        p.setBrush(QColor(225, 245, 225));
        p.drawRect(QRectF(s * 0.1, s * 0.22, s * 0.8, s * 0.56));
        p.setBrush(QColor(40, 120, 60));
        p.drawEllipse(QRectF(s * 0.18, s * 0.32, s * 0.2, s * 0.2));
        p.drawLine(QPointF(s * 0.46, s * 0.38), QPointF(s * 0.8, s * 0.38));
        p.drawLine(QPointF(s * 0.46, s * 0.56), QPointF(s * 0.8, s * 0.56));
        break;
    }
    case Symbol::Box: {
        const QColor brown = selected ? QColor(200, 140, 80) : QColor(160, 105, 50);
        p.setPen(QPen(brown.darker(150), w));
        p.setBrush(brown);
        p.drawRect(QRectF(s * 0.14, s * 0.3, s * 0.72, s * 0.56));
        p.setBrush(brown.lighter(130));
        p.drawRect(QRectF(s * 0.1, s * 0.16, s * 0.8, s * 0.16));
        p.setBrush(QColor(240, 220, 150));
        p.drawRect(QRectF(s * 0.44, s * 0.16, s * 0.12, s * 0.7));
        break;
    }
    case Symbol::Globe:
    case Symbol::Link: {
        // The Link blue does not change with selection. Globe is lighter when selected.
        const QColor blue = symbol == Symbol::Link ? QColor(90, 140, 210) : selected ? QColor(70, 150, 240)
                                                                                     : QColor(30, 90, 180);
        const QRectF r(s * 0.12, s * 0.12, s * 0.76, s * 0.76);
        p.setPen(QPen(blue.darker(160), w));
        p.setBrush(blue);
        p.drawEllipse(r);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(220, 235, 255), w));
        // A meridian ellipse and an equator line over the globe.
        p.drawEllipse(QRectF(s * 0.34, s * 0.12, s * 0.32, s * 0.76));
        p.drawLine(QPointF(r.left(), s * 0.5), QPointF(r.right(), s * 0.5));
        if (symbol == Symbol::Link) {
            // A white stroke twice the pen width marks the link.
            p.setPen(QPen(QColor(250, 250, 250), w * 2));
            p.drawLine(QPointF(s * 0.55, s * 0.85), QPointF(s * 0.9, s * 0.55));
        }
        break;
    }
    }
}

QPixmap Picture(Symbol symbol, bool selected, int size) {
    QPixmap pm(size, size);
    // Starts transparent so only the drawn shapes show.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    DrawSymbol(p, symbol, selected, size);
    return pm;
}

QIcon Icon(Symbol symbol, bool selected) {
    QIcon icon;
    for (int size : {16, 32}) {
        const QPixmap pm = Picture(symbol, selected, size);
        // The same picture whatever the view's state, so only the chosen image decides.
        icon.addPixmap(pm, QIcon::Normal);
        icon.addPixmap(pm, QIcon::Selected);
        icon.addPixmap(pm, QIcon::Active);
    }
    return icon;
}

} // namespace

const QList<QIcon>& DataImages() {
    static QList<QIcon> images;
    // Filled on the first call only. Every later call returns the same static list.
    if (images.isEmpty()) {
        const QIcon file = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        // Entries 0 to 7 are the style's file icon, so the drawn pictures start at index 8.
        for (int i = 0; i < 8; ++i) images << file;
        images << Icon(Symbol::Key, false) << Icon(Symbol::Key, true)        // 8, 9: serial keys
               << Icon(Symbol::Person, false) << Icon(Symbol::Person, true)  // 10, 11: contacts
               << Icon(Symbol::Card, false)                                  // 12: contact row
               << Icon(Symbol::Box, true) << Icon(Symbol::Box, false)        // 13, 14: releases (14 unselected)
               << Icon(Symbol::Globe, false) << Icon(Symbol::Globe, true)    // 15, 16: web addresses
               << Icon(Symbol::Link, false)                                  // 17: web address row
               << Icon(Symbol::KeyRow, false)                                // 18: serial key row
               << Icon(Symbol::Box, false);                                  // 19: release menu
    }
    return images;
}

QIcon CategoryNodeIcon(int type) {
    int image = -1, selected = -1;
    vantaro::CategoryIcons(type, image, selected);
    const QList<QIcon>& images = DataImages();
    // Returns an empty icon when either index is out of range, including when one is left at its
    // initial -1.
    if (image < 0 || image >= images.size() || selected < 0 || selected >= images.size()) return {};
    QIcon icon;
    for (int size : {16, 32}) {
        // The Normal and Active states use image, and Selected uses the selected picture. A node
        // therefore changes picture when the tree selects it.
        icon.addPixmap(images.at(image).pixmap(size), QIcon::Normal);
        icon.addPixmap(images.at(image).pixmap(size), QIcon::Active);
        icon.addPixmap(images.at(selected).pixmap(size), QIcon::Selected);
    }
    return icon;
}
