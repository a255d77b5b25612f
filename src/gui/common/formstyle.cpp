/*
 * Gives forms one common look, empties their inputs and places them on the primary screen.
 * StyleForm sets the form's font, then passes every descendant widget to StyleWidget and gives
 * every plain QAction its text as tool and status tip. ClearFormInputs passes the same descendants
 * to ClearWidget. Both helpers choose what to do by the exact meta-object class name, so a
 * subclass that declares its own Q_OBJECT is left alone. PlaceForm measures the screen and the
 * bottom panel, hands the numbers to PlaceFormGeometry, and applies the result offset by the
 * screen's origin, so the arithmetic can be tested without a screen.
 */
#include "gui/common/formstyle.h"

#include "gui/common/uihelpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace {

// Hints appear at once and stay up 99,999 ms, as the program's hints always did.
void ApplyHintTiming() {
    // Set only once per process, and only after a QApplication exists: while there is none, done
    // stays false, so a later call still applies the timing.
    static bool done = false;
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    done = true;
    SetHintTimes(1, 99999);
}

// Compares the class name the object reports. qobject_cast would also accept subclasses; this
// accepts only the named class.
bool IsExactly(const QObject* o, const char* className) {
    return std::strcmp(o->metaObject()->className(), className) == 0;
}

// Only the point size changes. The family comes from the widget's inherited font, which StyleForm
// sets on the form before styling its children.
void Font9(QWidget* w) {
    QFont f = w->font();
    f.setPointSize(9);
    w->setFont(f);
}

// Ampersands mark mnemonic underlines and are not drawn, so "&Open" is measured as "Open".
int TextWidth(const QWidget* w, const QString& text) {
    QString shown = text;
    shown.remove(QLatin1Char('&'));
    return w->fontMetrics().horizontalAdvance(shown);
}

void StyleWidget(QWidget* w) {
    if (IsExactly(w, "QFrame")) {
        auto* frame = static_cast<QFrame*>(w);
        const auto shape = frame->frameShape();
        // Line-shaped frames get a raised shadow and a fixed thickness of 2 pixels across their
        // direction. Box-shaped frames lose their border and get the 9-point font.
        if (shape == QFrame::HLine || shape == QFrame::VLine) {
            frame->setFrameShadow(QFrame::Raised);
            if (shape == QFrame::HLine) frame->setFixedHeight(2);
            else frame->setFixedWidth(2);
        } else {
            frame->setFrameShape(QFrame::NoFrame);
            Font9(frame);
        }
    } else if (IsExactly(w, "QLineEdit")) {
        auto* edit = static_cast<QLineEdit*>(w);
        edit->setFixedHeight(20);
        Font9(edit);
    } else if (IsExactly(w, "QPlainTextEdit")) {
        auto* memo = static_cast<QPlainTextEdit*>(w);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else if (IsExactly(w, "QToolBar")) {
        static_cast<QToolBar*>(w)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else if (IsExactly(w, "QTreeView")) {
        auto* list = static_cast<QTreeView*>(w);
        list->header()->setSectionsMovable(true);
        Font9(list);
        list->setDragEnabled(true);
    } else if (IsExactly(w, "QTreeWidget")) {
        auto* tree = static_cast<QTreeWidget*>(w);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        Font9(tree);
        tree->setDragEnabled(true);
    } else if (IsExactly(w, "QCheckBox")) {
        Font9(w);
        w->setFixedHeight(17);
    } else if (IsExactly(w, "QDateTimeEdit")) {
        Font9(w);
        w->setFixedHeight(21);
    } else if (IsExactly(w, "QListWidget")) {
        Font9(w);
    } else if (IsExactly(w, "QPushButton")) {
        auto* button = static_cast<QPushButton*>(w);
        Font9(button);
        // A caption 40 pixels wide gives width 55 without an icon. With a 16-pixel icon it gives
        // 40 + 16 + 10 = 66.
        const int text = TextWidth(button, button->text());
        int width = text + 15;
        int height = 25;
        if (!button->icon().isNull()) {
            // Icons sit beside the caption in Qt's push buttons.
            width = text + button->iconSize().width() + 10;
        }
        // The minimum size stops the layout from shrinking the button below its caption. The width
        // can still grow, while the height is fixed at 25.
        button->setMinimumSize(width, height);
        button->resize(width, height);
        button->setFixedHeight(height);
    } else if (IsExactly(w, "QToolButton")) {
        auto* button = static_cast<QToolButton*>(w);
        // A tool button inside a tool bar keeps the tool bar's look and only gets its caption as
        // tooltip. Anywhere else it is sized like a push button and raised on hover.
        if (qobject_cast<QToolBar*>(button->parentWidget())) {
            button->setToolTip(button->text());
        } else {
            button->setAutoRaise(true);
            Font9(button);
            button->setFixedHeight(25);
            button->setMinimumWidth(TextWidth(button, button->text()) + 15);
        }
    } else if (IsExactly(w, "QLabel")) {
        auto* label = static_cast<QLabel*>(w);
        Font9(label);
        label->setWordWrap(false);
        // 13 pixels was the line height of the old 9-point font; never cut a taller one.
        const int height = std::max(13, label->fontMetrics().height());
        // A caption measuring 50 pixels gives width 75. The size is taken before the caption may
        // be cleared below.
        label->resize(TextWidth(label, label->text()) + 25, height);
        // Any caption containing "Label", such as "Label3", is emptied.
        if (label->text().contains(QLatin1String("Label"))) label->clear();
    } else if (IsExactly(w, "QSpinBox")) {
        auto* spin = static_cast<QSpinBox*>(w);
        Font9(spin);
        spin->setFixedHeight(21);
        spin->setFixedWidth(89);
    } else if (IsExactly(w, "QProgressBar")) {
        auto* bar = static_cast<QProgressBar*>(w);
        // Only the minimum is set; the maximum stays as the widget had it.
        bar->setMinimum(0);
        bar->setFixedHeight(12);
    } else if (IsExactly(w, "QTableWidget")) {
        auto* grid = static_cast<QTableWidget*>(w);
        // Lets any cell be edited by any trigger, unlike tree widgets, which are made read-only
        // above.
        grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    }
}

// Widgets of any class not named here keep their contents.
void ClearWidget(QWidget* w) {
    if (IsExactly(w, "QLineEdit")) {
        static_cast<QLineEdit*>(w)->clear();
    } else if (IsExactly(w, "QPlainTextEdit")) {
        static_cast<QPlainTextEdit*>(w)->clear();
    } else if (IsExactly(w, "QComboBox")) {
        auto* combo = static_cast<QComboBox*>(w);
        combo->clear();
        // clear() drops the list items, and clearEditText also empties the typed text of an
        // editable combo box.
        combo->clearEditText();
    } else if (IsExactly(w, "QTreeWidget")) {
        static_cast<QTreeWidget*>(w)->clear();
    } else if (IsExactly(w, "QListWidget")) {
        static_cast<QListWidget*>(w)->clear();
    } else if (IsExactly(w, "QSpinBox")) {
        auto* spin = static_cast<QSpinBox*>(w);
        // The minimum is lowered first so that setValue(0) is not raised back up to an old
        // minimum.
        spin->setMinimum(0);
        spin->setValue(0);
    } else if (IsExactly(w, "QProgressBar")) {
        static_cast<QProgressBar*>(w)->setValue(0);
    } else if (IsExactly(w, "QTableWidget")) {
        auto* grid = static_cast<QTableWidget*>(w);
        // A grid with more rows is cut to two, and one with fewer is extended. Cell (1, 2) is made
        // current only when column 2 exists, that is, with at least three columns.
        grid->setRowCount(2);
        if (grid->columnCount() > 2) grid->setCurrentCell(1, 2);
    }
}

} // namespace

// A null form is ignored.
void StyleForm(QWidget* form) {
    if (!form) return;
    ApplyHintTiming();
    if (auto* frame = qobject_cast<QMainWindow*>(form)) {
        // Only the first QMdiArea found under a main window gets the grey background.
        if (auto* area = frame->findChild<QMdiArea*>()) area->setBackground(QColor(128, 128, 128));
    }
    QFont font = form->font();
    // The families are tried in order until one is installed.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(9);
    form->setFont(font);

    // findChildren searches all descendants, not only direct children; the form itself is not
    // passed to StyleWidget.
    for (QWidget* w : form->findChildren<QWidget*>()) StyleWidget(w);
    for (QAction* a : form->findChildren<QAction*>()) {
        // Only exact QActions are handled, and separators are skipped. An action "&Save" gets
        // "Save" as both tips.
        if (!IsExactly(a, "QAction") || a->isSeparator()) continue;
        QString hint = a->text();
        hint.remove(QLatin1Char('&'));
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
}

// Walks all descendants; the form itself is not cleared.
void ClearFormInputs(QWidget* form) {
    if (!form) return;
    for (QWidget* w : form->findChildren<QWidget*>()) ClearWidget(w);
}

int RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which is to-nearest-even unless changed.
    return static_cast<int>(std::nearbyint(value));
}

// Positions are relative to the screen's origin. The form's size is kept except with code 2, and
// any code outside 0..4 returns the form's geometry unchanged.
TPlacement PlaceFormGeometry(int code, const QRect& form, const QSize& screen, int taskbarHeight,
                             int taskbarLeft) {
    TPlacement p;
    p.geometry = form;
    const int sw = screen.width();
    const int sh = screen.height();
    switch (code) {
    case 0:
        // On a 1080-pixel-high screen with a 32-pixel panel and a 400-pixel form, the top lands at
        // 1080 - 32 - 400 = 648.
        p.geometry.moveTo(taskbarLeft, sh - taskbarHeight - form.height());
        break;
    case 1:
        p.maximise = true;
        break;
    case 2: {
        // With the same screen, h = 1080 - 32 - 4 = 1044 and the top is 1080 - 32 - 1044 = 4. The
        // left is 2 pixels in from the panel's left edge, and the width is the screen width less
        // 4.
        const int h = sh - taskbarHeight - 4;
        p.geometry = QRect(taskbarLeft + 2, sh - taskbarHeight - h, sw - 4, h);
        break;
    }
    case 3:
        // On a 1920 x 1080 screen, a 600 x 400 form goes to (660, 340). A 601-pixel-wide form
        // gives 959.5 - 300... precisely 960 - 300.5 = 659.5, which rounds to 660, the even
        // neighbour.
        p.geometry.moveTo(RoundHalfEven(sw / 2.0 - form.width() / 2.0),
                          RoundHalfEven(sh / 2.0 - form.height() / 2.0));
        break;
    case 4:
        // Only the top-left corner moves here. A 1366 x 768 screen gives x = 1195.25, rounded to
        // 1195, and y = 256.
        p.geometry.moveTo(RoundHalfEven(sw * 7.0 / 8.0), RoundHalfEven(sh / 3.0));
        break;
    default:
        break;
    }
    return p;
}

namespace {
// The bottom panel of the desktop, if one reserves space at the bottom of the primary screen.
QRect BottomPanel() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect full = screen->geometry();
    const QRect avail = screen->availableGeometry();
    // When the available area reaches the screen's bottom edge, no panel sits at the bottom, and
    // the empty rectangle is invalid.
    if (avail.bottom() >= full.bottom()) return {};
    // With full bottom 1079 and available bottom 1047, the panel starts at y 1048 and is 1079 -
    // 1047 = 32 pixels high.
    return QRect(full.left(), avail.bottom() + 1, full.width(), full.bottom() - avail.bottom());
}
} // namespace

int TaskbarHeight() {
    const QRect panel = BottomPanel();
    return panel.isValid() ? panel.height() : 32;
}

int TaskbarLeft() {
    const QRect panel = BottomPanel();
    return panel.isValid() ? panel.left() : 1;
}

void PlaceForm(QWidget* form, int code, const QString& caption) {
    if (!form) return;
    // The caption is set even when the code is out of range or there is no screen.
    form->setWindowTitle(caption);
    if (code < 0 || code > 4) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const TPlacement p = PlaceFormGeometry(code, QRect(form->pos(), form->size()),
                                           screen->geometry().size(), TaskbarHeight(), TaskbarLeft());
    if (p.maximise) {
        // The other window-state flags are kept, and the geometry is not changed.
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
        return;
    }
    form->resize(p.geometry.size());
    // PlaceFormGeometry works relative to the screen, so the primary screen's top-left is added
    // for desktops where it is not at (0, 0).
    form->move(p.geometry.topLeft() + screen->geometry().topLeft());
}
