#pragma once
// Small helpers that touch windows; user-interface thread only.
#include <QLabel>
#include <QModelIndex>

class QAbstractItemView;
class QListWidget;
class QTableWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// 99: the normal cursor again; 100: the hourglass; any other value: that Qt::CursorShape
// (values that name no shape are ignored).
constexpr int kCursorDefault = 99;
constexpr int kCursorHourglass = 100;
void SetScreenCursor(int code);

// Lets the user reorder the columns by dragging their headings.
void EnableHeaderDrag(QTreeView* view);

// Delay before a hint appears and how long it stays, in milliseconds, for the whole program.
void SetHintTimes(int pauseMs, int hidePauseMs);
int HintPause();
int HintHidePause(); // what code that shows hints itself passes to QToolTip::showText

// Lets the list scroll sideways over a content `width` pixels wide.
void SetListBoxScrollWidth(QListWidget* list, int width);

// The record editor's grid: cells editable with the editor always shown, two rows, the first
// row and column fixed (not editable), column 2 current.
void SetupRecordGrid(QTableWidget* grid);
// Keeps the fixed row and column in view while the cells scroll: their texts are shown in the
// grid's headings (row 0 in the column headings, column 0, `labelWidth` wide, in the row
// headings, cell (0, 0) in the corner) in place of the cells, which stay where they are but are
// hidden. The view is brought back to the first cells, so the labels and the first column show.
// Called after the fixed cells are filled.
void ShowRecordGridFixedCells(QTableWidget* grid, int labelWidth);

// Selects the node at `position`, counting every node from the top in tree order (collapsed
// ones too); a position below 0 or past the last node means the first. None for an empty tree.
QTreeWidgetItem* SelectTreeNodeAt(QTreeWidget* tree, int position);
QModelIndex SelectTreeNodeAt(QTreeView* tree, int position);

// A caption made from data where Qt reads "&" as a mnemonic (actions, menu titles, tab texts):
// every "&" shows as itself.
QString MnemonicFree(const QString& text);

// Items of the view show their texts decoded (ShownText) while the model keeps the bytes.
void ShowTextsDecoded(QAbstractItemView* view);

// Qt's own texts (standard buttons, file and message dialogs) in the program's language, from
// the translations installed with Qt. False when none are there: Qt then speaks English.
bool LoadQtTranslations(const QString& locale = QStringLiteral("zh_CN"));

// A one-line label for a text of any length, such as a path: a text wider than the label is cut
// in the middle ("/media/cd/…/setup.exe") and shown whole as the tooltip; the label never asks
// for more width, so its window keeps its size.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    const QString& FullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    QString full_;
};
