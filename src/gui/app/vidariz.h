#pragma once
// The sprite: a small frameless window that floats on the desktop above the other windows and
// opens the navigation menu on a right-click. It is dragged with the left button.
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;

class TfrmVidariz : public QWidget {
    Q_OBJECT
public:
    // menu is the navigation menu its picture opens; the sprite has no owner window, so it
    // stays on the desktop while the program is minimised.
    explicit TfrmVidariz(QMenu* menu);
    ~TfrmVidariz() override;

    QLabel* Image1 = nullptr;

    // The sprite's own picture, a JPEG made from our drawing.
    static QImage Picture();
    bool Dragging() const { return dragging_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();

    QPointer<QMenu> menu_;
    bool dragging_ = false;
    QPoint pressScreen_;
    QPoint pressWindow_;
};
