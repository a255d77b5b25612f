/*
 * Gathers small widget helpers for cursors, hints, lists, the record grid, tree selection, caption
 * text, translations and an eliding label. The only shared state is the two hint delays.
 * SetHintTimes stores them in file-level globals, and both a proxy style and an application-wide
 * event filter read them. Everything else works on the widget it is given, and most helpers return
 * early when that widget is null.
 */
#include "gui/common/uihelpers.h"

#include "gui/common/qtext.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>
#include <QHelpEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

void SetScreenCursor(int code) {
    if (code == kCursorDefault) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        return;
    }
    Qt::CursorShape shape;
    // 99 and 100 lie above Qt::LastCursor, so they never clash with a real shape in the range
    // check below.
    if (code == kCursorHourglass) shape = Qt::WaitCursor;
    else if (code >= 0 && code <= Qt::LastCursor) shape = static_cast<Qt::CursorShape>(code);
    else return;
    // One cursor is in force at a time: replace rather than stack.
    if (QApplication::overrideCursor()) QApplication::changeOverrideCursor(QCursor(shape));
    else QApplication::setOverrideCursor(QCursor(shape));
}

void EnableHeaderDrag(QTreeView* view) {
    if (view) view->header()->setSectionsMovable(true);
}

namespace {

// A value below 0 means unset, and the style then gives its base style's delay. SetHintTimes
// stores only values of 0 or more.
int g_hintPause = -1;
int g_hintHidePause = -1;

class THintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay && g_hintPause >= 0) return g_hintPause;
        if (hint == SH_ToolTip_FallAsleepDelay && g_hintHidePause >= 0) return g_hintHidePause;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

namespace {
// Qt's tips go after about 10 s whatever the style says; a tip shown for a widget is shown
// again, at once and unchanged, with the program's display time.
class THintTimeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sits on the whole application, so it sees every tooltip request. inside_
        // keeps it from handling the copy it sends itself, and a display time of 0 leaves tips to
        // Qt.
        if (event->type() != QEvent::ToolTip || inside_ || g_hintHidePause <= 0 || !watched->isWidgetType())
            return false;
        inside_ = true;
        QCoreApplication::sendEvent(watched, event); // the widget shows its tip as it always does
        inside_ = false;
        if (QToolTip::isVisible() && !QToolTip::text().isEmpty()) {
            const QPoint pos = static_cast<QHelpEvent*>(event)->globalPos();
            auto* widget = static_cast<QWidget*>(watched);
            const QString text = QToolTip::text();
            // Qt takes a new display time only for a tip that changed; a tip of no widget counts
            // as a change, and the second call gives the tip back to its widget.
            QToolTip::showText(pos, text, nullptr, {}, g_hintHidePause);
            QToolTip::showText(pos, text, widget, {}, g_hintHidePause);
        }
        // The original request is consumed, so the widget does not handle it a second time.
        return true;
    }

private:
    bool inside_ = false;
};
} // namespace

void SetHintTimes(int pauseMs, int hidePauseMs) {
    g_hintPause = std::max(0, pauseMs);
    g_hintHidePause = std::max(0, hidePauseMs);
    // Without a QApplication there are no widgets to style, but the times are still stored for
    // HintPause and HintHidePause.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The proxy wraps a new style with the current style's name. The check keeps repeated calls
    // from wrapping it again.
    if (!dynamic_cast<THintStyle*>(QApplication::style()))
        QApplication::setStyle(new THintStyle(QApplication::style()->name()));
    // The filter is created once per process and owned by the application object.
    static THintTimeFilter* filter = nullptr;
    if (!filter) {
        filter = new THintTimeFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

int HintPause() { return g_hintPause; }
int HintHidePause() { return g_hintHidePause; }

void SetListBoxScrollWidth(QListWidget* list, int width) {
    if (!list) return;
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Items are as wide as the content, so the view scrolls over it.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        QSize s = item->sizeHint();
        // Only narrower items are widened. With width 600, an item hinting 0 by 0 becomes 600 wide
        // and one font line plus 2 pixels high.
        if (s.width() < width) item->setSizeHint(QSize(width, s.height() > 0 ? s.height() : list->fontMetrics().height() + 2));
    }
}

void SetupRecordGrid(QTableWidget* grid) {
    if (!grid) return;
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // The grid is cut or grown to exactly two rows. At least three columns are ensured, so the
    // current cell set below exists.
    grid->setRowCount(2);
    if (grid->columnCount() < 3) grid->setColumnCount(3);
    auto fix = [grid](int r, int c) {
        QTableWidgetItem* item = grid->item(r, c);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(r, c, item);
        }
        // Fixed cells lose the editable flag and take the button colour. They are row 0 across all
        // columns plus cell (1, 0).
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setBackground(grid->palette().button());
    };
    for (int c = 0; c < grid->columnCount(); ++c) fix(0, c);
    fix(1, 0);
    // Without scrolling: the fixed column and the first cells stay in view.
    const bool autoScroll = grid->hasAutoScroll();
    grid->setAutoScroll(false);
    grid->setCurrentCell(1, 2);
    grid->setAutoScroll(autoScroll);
}

void ShowRecordGridFixedCells(QTableWidget* grid, int labelWidth) {
    if (!grid || grid->rowCount() == 0 || grid->columnCount() == 0) return;
    const auto text = [grid](int r, int c) {
        const QTableWidgetItem* item = grid->item(r, c);
        return item ? item->text() : QString();
    };
    // Header items are made anew on each call, so calling again after the fixed texts change
    // refreshes the headings.
    for (int c = 0; c < grid->columnCount(); ++c) grid->setHorizontalHeaderItem(c, new QTableWidgetItem(text(0, c)));
    for (int r = 0; r < grid->rowCount(); ++r) {
        auto* label = new QTableWidgetItem(text(r, 0));
        label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->setVerticalHeaderItem(r, label);
    }
    grid->setRowHidden(0, true);
    grid->setColumnHidden(0, true);
    grid->horizontalHeader()->show();
    grid->verticalHeader()->show();
    grid->verticalHeader()->setFixedWidth(labelWidth);
    grid->setCornerButtonEnabled(false);
    // The corner label is looked up by name, so repeated calls reuse one label instead of adding
    // more.
    auto* corner = grid->findChild<QLabel*>(QStringLiteral("fixedCorner"), Qt::FindDirectChildrenOnly);
    if (!corner) {
        corner = new QLabel(grid);
        corner->setObjectName(QStringLiteral("fixedCorner"));
        corner->setAutoFillBackground(true);
        corner->setBackgroundRole(QPalette::Button);
        corner->setIndent(2);
    }
    corner->setText(text(0, 0));
    // The label sits inside the frame, over the header corner, as wide as the row headings and as
    // tall as the column heading. raise keeps it above the viewport.
    corner->setGeometry(grid->frameWidth(), grid->frameWidth(), labelWidth,
                        grid->horizontalHeader()->sizeHint().height());
    corner->show();
    corner->raise();
    grid->scrollToTop();
    grid->horizontalScrollBar()->setValue(0);
}

namespace {

// Pre-order walk over every node; stops when visit returns true.
bool WalkItems(QTreeWidgetItem* item, const std::function<bool(QTreeWidgetItem*)>& visit) {
    if (visit(item)) return true;
    for (int i = 0; i < item->childCount(); ++i)
        if (WalkItems(item->child(i), visit)) return true;
    return false;
}

bool WalkIndexes(const QAbstractItemModel* m, const QModelIndex& parent,
                 const std::function<bool(const QModelIndex&)>& visit) {
    // Only column-0 indexes are visited, and children are looked up under each row's column-0
    // index.
    for (int r = 0; r < m->rowCount(parent); ++r) {
        QModelIndex i = m->index(r, 0, parent);
        if (visit(i) || WalkIndexes(m, i, visit)) return true;
    }
    return false;
}

} // namespace

QTreeWidgetItem* SelectTreeNodeAt(QTreeWidget* tree, int position) {
    if (!tree || tree->topLevelItemCount() == 0) return nullptr;
    QTreeWidgetItem* found = nullptr;
    int n = 0;
    auto visit = [&](QTreeWidgetItem* item) {
        // Nodes are counted in pre-order. In a tree of A (children A1, A2) followed by B,
        // positions 0 to 3 are A, A1, A2 and B. A negative position never matches, so it falls
        // back to the first node below.
        if (n++ == position) found = item;
        return found != nullptr;
    };
    for (int i = 0; i < tree->topLevelItemCount() && !found; ++i) WalkItems(tree->topLevelItem(i), visit);
    if (!found) found = tree->topLevelItem(0);
    tree->setCurrentItem(found);
    found->setSelected(true);
    return found;
}

QModelIndex SelectTreeNodeAt(QTreeView* tree, int position) {
    if (!tree || !tree->model() || tree->model()->rowCount() == 0) return {};
    QModelIndex found;
    int n = 0;
    WalkIndexes(tree->model(), {}, [&](const QModelIndex& i) {
        if (n++ == position) found = i;
        return found.isValid();
    });
    // As in the item version, no match selects row 0, column 0 of the model.
    if (!found.isValid()) found = tree->model()->index(0, 0);
    tree->setCurrentIndex(found);
    return found;
}

QString MnemonicFree(const QString& text) {
    QString out = text;
    // "R&D" becomes "R&&D", which Qt shows as R&D with no underlined letter.
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {
class TShownTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        // Only string values are decoded. Numbers, dates and other types keep the standard
        // formatting.
        if (value.typeId() == QMetaType::QString) return ShownText(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }
};
} // namespace

void ShowTextsDecoded(QAbstractItemView* view) {
    // The delegate is a child of the view, so it is deleted with it. It replaces any delegate set
    // before.
    if (view) view->setItemDelegate(new TShownTextDelegate(view));
}

bool LoadQtTranslations(const QString& locale) {
    auto* qt = new QTranslator(qApp);
    // Looks in Qt's translations folder for files named qtbase_ plus the locale name, such as
    // qtbase_zh_CN. A translator that finds nothing is deleted rather than installed.
    if (!qt->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The ignored horizontal policy, together with the zero width hints below, keeps the text from
    // widening the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TElidedLabel::SetFullText(const QString& text) {
    full_ = text;
    Elide();
}

QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize TElidedLabel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide() {
    const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(0, contentsRect().width()));
    // Setting the same text again is skipped to avoid a needless update. The tooltip carries the
    // full text only when it was cut.
    if (shown != text()) setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}
