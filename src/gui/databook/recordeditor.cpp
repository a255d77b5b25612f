// The record editor: the grid sg1 in place of the record list.
#include "gui/databook/datapanel.h"

#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/common/uihelpers.h"
#include "gui/databook/datawidgets.h"

#include <QHeaderView>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>

using namespace vantaro;

namespace {

// Cells are addressed column first; a cell that was never set reads as empty.
QString Cell(QTableWidget* grid, int column, int row) {
    QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Creates the item on first write, since a grid cell has no item until one is set.
void SetCell(QTableWidget* grid, int column, int row, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

// The current cell goes to column 2 without scrolling the labels and the first column away.
void OpenGridAtFirstCells(QTableWidget* grid, int labelWidth, bool current) {
    if (current) {
        grid->setAutoScroll(false); // also stops the scroll to the current cell on the next show
        // Row 1, column 2 is the second field of the first data row; row 0 and column 0 hold the
        // captions.
        grid->setCurrentCell(1, 2);
        grid->setAutoScroll(true);
    }
    ShowRecordGridFixedCells(grid, labelWidth);
}

} // namespace

// Does nothing unless the grid page is the one shown.
void TDataPanel::CloseEditor() {
    if (stack->currentWidget() == panelsg) ShowRecordList();
}

// Mode 1: row 0 holds the captions and row 1 is the empty row the new record is typed into; column
// 0 labels it, and each further column copies a list column's caption and width.
void TDataPanel::lvAddClick() {
    EditorMode = 1;
    stack->setCurrentWidget(panelsg);
    sg1->clear();
    SetupRecordGrid(sg1);
    sg1->setRowCount(2);
    const int columns = lvdata->ColumnCount();
    sg1->setColumnCount(columns + 1);
    SetupRecordGrid(sg1); // fixes the first row for the columns just added
    SetCell(sg1, 0, 1, QStringLiteral("添加新数据： "));
    sg1->setColumnWidth(0, 100);
    for (int j = 0; j < columns; ++j) {
        SetCell(sg1, j + 1, 0, lvdata->ColumnCaption(j));
        sg1->setColumnWidth(j + 1, lvdata->header()->sectionSize(j));
    }
    // Column 2 exists only when the list has at least two columns, so only then is a current cell
    // set.
    OpenGridAtFirstCells(sg1, 100, columns >= 2);
}

// Mode 2 copies the whole list: grid row r holds list row r-1, column 1 its caption and column k+1
// its subitem k-1; e.g. 3 rows of 2 columns give a grid of 4 rows by 3 columns.
void TDataPanel::lvEdtClick() {
    EditorMode = 2;
    stack->setCurrentWidget(panelsg);
    sg1->clear();
    const int columns = lvdata->ColumnCount();
    const int rows = lvdata->RowCount();
    sg1->setColumnCount(columns + 1);
    SetupRecordGrid(sg1);
    sg1->setRowCount(rows + 1);
    for (int r = 2; r <= rows; ++r) { // the fixed column of the rows SetupRecordGrid did not see
        SetCell(sg1, 0, r, QString());
        sg1->item(r, 0)->setFlags(sg1->item(r, 0)->flags() & ~Qt::ItemIsEditable);
        sg1->item(r, 0)->setBackground(sg1->palette().button());
    }
    SetCell(sg1, 0, 0, QStringLiteral("编辑数据： "));
    sg1->setColumnWidth(0, 90);
    for (int j = 0; j < columns; ++j) {
        SetCell(sg1, j + 1, 0, lvdata->ColumnCaption(j));
        sg1->setColumnWidth(j + 1, lvdata->header()->sectionSize(j));
    }
    for (int r = 1; r <= rows; ++r) {
        SetCell(sg1, 0, r, QStringLiteral("数据序号： ") + QString::number(r));
        SetCell(sg1, 1, r, lvdata->Caption(r - 1));
        for (int k = 1; k < columns; ++k) SetCell(sg1, k + 1, r, lvdata->SubItem(r - 1, k - 1));
    }
    // With no data rows there is no row 1 to make current.
    OpenGridAtFirstCells(sg1, 90, rows >= 1 && columns >= 2);
}

// Writes the grid into the list as EditorMode says, then writes the shown category.
void TDataPanel::BitBtn1Click() {
    // The text being typed in a cell counts.
    sg1->setCurrentItem(nullptr);
    const int n = lvdata->RowCount();
    const int t = ShownType;
    const int columns = sg1->columnCount();
    // Column 1 becomes the first field, passed through SafeLowerName only for a new record, and
    // columns 2 onward the rest; the image follows the shown type.
    auto rowFromGrid = [&](int r, bool cleanFirst) {
        RecordRow rec;
        QString first = Cell(sg1, 1, r);
        rec.fields.push_back(cleanFirst ? SafeLowerName(fromQ(first)) : fromQ(first));
        for (int c = 2; c < columns; ++c) rec.fields.push_back(fromQ(Cell(sg1, c, r)));
        rec.image = RecordImage(t);
        return rec;
    };
    if (EditorMode == 1) {
        // A type without record keys gets an empty row instead of the grid's text.
        if (HasRecordKeys(t)) AppendListRow(rowFromGrid(1, true), n);
        else lvdata->AddRow(TQuorinListRow{});
    } else if (EditorMode == 2) {
        std::vector<RecordRow> rows;
        // Rows are bounded by the list's count from before the edit and by the grid's rows; a type
        // without record keys leaves the list empty.
        if (HasRecordKeys(t))
            for (int r = 1; r <= n && r < sg1->rowCount(); ++r) rows.push_back(rowFromGrid(r, false));
        lvdata->Clear();
        for (size_t i = 0; i < rows.size(); ++i) AppendListRow(rows[i], static_cast<int>(i));
    }
    ShowRecordList();
    WriteShownCategory();
}

// Cancel: the list comes back unchanged.
void TDataPanel::BitBtn2Click() { ShowRecordList(); }
