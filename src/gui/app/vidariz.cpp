#include "gui/app/vidariz.h"

#include "gui/app/pictures.h"
#include "gui/common/formstyle.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 101;
constexpr int kHeight = 140;
const QColor kBackground(217, 157, 0);

// A little disc fellow waving from the desktop.
QImage DrawSprite() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(kBackground);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Body: the program's disc.
    p.drawPixmap(QRectF(8, 34, 84, 84), DiscPicture(84), QRectF(0, 0, 84, 84));
    // Face around the disc's hole: eyes above it, the smile below.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 20));
    p.drawEllipse(QPointF(38, 54), 4, 5);
    p.drawEllipse(QPointF(62, 54), 4, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(39.5, 52.5), 1.4, 1.4);
    p.drawEllipse(QPointF(63.5, 52.5), 1.4, 1.4);
    p.setPen(QPen(QColor(150, 40, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(38, 86, 24, 14), 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 140, 140, 150));
    p.drawEllipse(QPointF(25, 70), 5, 3);
    p.drawEllipse(QPointF(75, 70), 5, 3);
    // Arms and legs.
    QPen limb(QColor(70, 45, 10), 3.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(limb);
    p.drawLine(QPointF(12, 80), QPointF(4, 58));
    p.drawLine(QPointF(88, 80), QPointF(96, 96));
    p.drawLine(QPointF(38, 114), QPointF(32, 132));
    p.drawLine(QPointF(62, 114), QPointF(68, 132));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 45, 10));
    p.drawEllipse(QPointF(28, 133), 6, 3);
    p.drawEllipse(QPointF(72, 133), 6, 3);
    // A speech bubble with three dots: it has a menu to offer.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(30, 4, 64, 24), 10, 10);
    QPolygonF tail;
    tail << QPointF(46, 26) << QPointF(40, 36) << QPointF(56, 27);
    bubble.addPolygon(tail);
    bubble.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(90, 60, 0), 1.5));
    p.setBrush(QColor(255, 250, 230));
    p.drawPath(bubble.simplified());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(58, 110, 165));
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(48 + i * 14, 16), 3, 3);
    return img;
}

} // namespace

QImage TfrmVidariz::Picture() {
    static const QImage picture = [] {
        const QImage drawn = DrawSprite();
        // Kept as a JPEG like a stored picture; the drawing itself serves when no JPEG codec is there.
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        if (!QImageWriter(&out, "jpeg").write(drawn)) return drawn;
        out.close();
        QBuffer in(&bytes);
        QImage decoded = QImageReader(&in, "jpeg").read();
        return decoded.isNull() ? drawn : decoded;
    }();
    return picture;
}

TfrmVidariz::TfrmVidariz(QMenu* menu) : QWidget(nullptr), menu_(menu) {
    setObjectName(QStringLiteral("frmVidariz"));
    setAttribute(Qt::WA_DeleteOnClose);
    // No frame, above the others, a tool window (no taskbar button).
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap::fromImage(
        Picture().scaled(kWidth, kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    Image1->setToolTip(QStringLiteral("点击右键可以获得导航菜单呵呵"));
    // A tool window is seldom the active one; its hint shows on hover all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    Image1->installEventFilter(this);
    layout->addWidget(Image1);
}

TfrmVidariz::~TfrmVidariz() {
    // Closed in the middle of a drag: the cursor goes back to normal all the same.
    if (dragging_) QApplication::restoreOverrideCursor();
}

void TfrmVidariz::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmVidariz::FormShow() {
    StyleForm(this);
    setFixedSize(kWidth, kHeight);
    PlaceForm(this, 4, QString());
}

bool TfrmVidariz::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Image1) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ContextMenu:
        // At the mouse as the screen has it: under a window manager the window's own idea of
        // where it stands can be stale until it has been moved once.
        if (menu_) menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        pressScreen_ = mouse->globalPosition().toPoint();
        pressWindow_ = pos();
        if (!dragging_) QApplication::setOverrideCursor(Qt::CrossCursor);
        dragging_ = true;
        return true;
    }
    case QEvent::MouseMove:
        if (dragging_) {
            move(pressWindow_ + static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - pressScreen_);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragging_) {
            dragging_ = false;
            QApplication::restoreOverrideCursor();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
