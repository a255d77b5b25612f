#pragma once
// The program's report list: check boxes, whole-row and multiple selection, sorting by any column
// on a heading click, Ctrl+A, and the check-mark and deletion commands of the pop-up menus.
// Used for search results (elvsearch), records (lvdata) and the history lists (elvpi, elvdata).
#include "gui/common/quorinlistmodel.h"

#include <QTreeView>

#include <vector>

class TQuorinListView : public QTreeView {
    Q_OBJECT
public:
    explicit TQuorinListView(QWidget* parent = nullptr);

    // The set-up a form applies once: check boxes on, movable headings, whole-row read-only
    // multi-selection, sort direction -1 so the first heading click sorts ascending.
    void InitListView();
    // Kept for the forms that call it after setting their columns; every column sorts anyway.
    void PrepareColumnSort() {}

    TQuorinListModel* Model() const { return model_; }

    // Columns
    void AddColumn(const QString& caption, int width);
    void ClearColumns();
    int ColumnCount() const { return static_cast<int>(model_->Columns().size()); }
    QString ColumnCaption(int column) const { return model_->Columns().value(column); }

    // Rows
    int AddRow(TQuorinListRow row) { return model_->AppendRow(std::move(row)); }
    int AddRow(const QString& caption, const QStringList& subItems = {}, int imageIndex = -1);
    void AddRows(std::vector<TQuorinListRow> rows) { model_->AppendRows(std::move(rows)); }
    void InsertRow(int position, TQuorinListRow row) { model_->InsertRow(position, std::move(row)); }
    void RemoveRow(int row) { model_->RemoveRow(row); }
    void Clear() { model_->Clear(); }
    int RowCount() const { return model_->RowCount(); }
    const TQuorinListRow& Row(int row) const { return model_->Row(row); }
    QString Caption(int row) const { return model_->Row(row).caption; }
    QString SubItem(int row, int k) const { return model_->Row(row).ColumnText(k + 1); }
    void SetCaption(int row, const QString& text);
    void SetSubItem(int row, int k, const QString& text);
    void SetImageIndex(int row, int image);
    std::any& Record(int row) { return model_->MutableRow(row).record; }
    // The attached record as T (nullptr when the row holds something else).
    template <class T> T* RecordAs(int row) { return std::any_cast<T>(&model_->MutableRow(row).record); }
    void SetImages(QList<QIcon> images) { model_->SetImages(std::move(images)); }

    // Selection (the highlight)
    std::vector<int> SelectedRows() const; // ascending
    int SelectedRowCount() const;
    bool HasSelectedRows() const { return SelectedRowCount() > 0; }
    void SetRowSelected(int row, bool selected);
    int CurrentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    void SetCurrentRow(int row);
    int RowAt(const QPoint& viewportPos) const;

    // Check marks
    void SetCheckBoxes(bool on) { model_->SetCheckBoxes(on); }
    bool CheckBoxes() const { return model_->CheckBoxes(); }
    bool IsChecked(int row) const { return model_->Row(row).checked; }
    void SetChecked(int row, bool checked) { model_->SetChecked(row, checked); }
    std::vector<int> CheckedRows() const;
    void CheckAll() { model_->SetAllChecked(true); }
    void UncheckAll() { model_->SetAllChecked(false); }
    void InvertChecks() { model_->InvertAllChecks(); }

    // Deletions
    void DeleteSelectedRows() { DeleteRows(true, false); }
    void DeleteUnselectedRows() { DeleteRows(true, true); }
    void DeleteCheckedRows() { DeleteRows(false, false); }
    void DeleteUncheckedRows() { DeleteRows(false, true); }

    // Sorting: what a click on heading `column` does.
    void ColumnHeadingClick(int column);
    int SortDirection() const { return sortDirection_; }
    int SortColumn() const { return sortColumn_; }

    void SetGridLines(bool on);
    bool GridLines() const { return gridLines_; }

signals:
    void rowCheckToggled(int row, bool checked);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void DeleteRows(bool bySelection, bool keepMatching);
    std::vector<bool> SelectionMask() const;

    TQuorinListModel* model_;
    int sortDirection_ = -1;
    int sortColumn_ = 0;
    bool gridLines_ = false;
};
