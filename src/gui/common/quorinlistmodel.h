#pragma once
// Row model behind TQuorinListView: caption, sub-items, image, check mark and a record that the
// owning panel attaches to the row. Rows are held in one vector so that a million of them cost
// little more than their texts.
#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <vector>

struct TQuorinListRow {
    QString caption;
    QStringList subItems;   // sub-item k is shown in column k + 1
    int imageIndex = -1;    // index into the view's image list; -1: none
    bool checked = false;
    std::any record;        // owned by the row, freed with it

    // Text shown in column c: the caption for 0, else sub-item c - 1 (empty when absent).
    QString ColumnText(int c) const {
        if (c == 0) return caption;
        return c - 1 < subItems.size() ? subItems.at(c - 1) : QString();
    }
};

class TQuorinListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TQuorinListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Columns
    void AddColumn(const QString& caption);
    void SetColumnCaption(int column, const QString& caption);
    void ClearColumns();
    const QStringList& Columns() const { return columns_; }

    // Rows
    int AppendRow(TQuorinListRow row);
    void AppendRows(std::vector<TQuorinListRow> rows);
    void InsertRow(int position, TQuorinListRow row);
    void RemoveRow(int row);
    void Clear();
    const TQuorinListRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
    TQuorinListRow& MutableRow(int row) { return rows_.at(static_cast<size_t>(row)); }
    void RowChanged(int row); // after MutableRow edits
    int RowCount() const { return static_cast<int>(rows_.size()); }

    // Removes every row whose flag in `doomed` is set, keeping the order of the others.
    void RemoveRows(const std::vector<bool>& doomed);

    // Check marks
    void SetChecked(int row, bool checked);
    void SetAllChecked(bool checked);
    void InvertAllChecks();
    void SetCheckBoxes(bool on);
    bool CheckBoxes() const { return checkBoxes_; }

    void SetImages(QList<QIcon> images);

    // Reorders the rows by the text of `column`, case-insensitively (ASCII letters), in the
    // direction's sense. Texts compare by their bytes in the files' code page, as they always have.
    void SortByColumn(int column, int direction);

signals:
    void rowCheckToggled(int row, bool checked); // by the user's click on a check box

private:
    std::vector<TQuorinListRow> rows_;
    QStringList columns_;
    QList<QIcon> images_;
    bool checkBoxes_ = true;
};
