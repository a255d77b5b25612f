#pragma once
// What "更新光盘数据" changed: the counts and one line per change, in path order.
#include "core/catalogue/catalogueupdate.h"

#include <QAbstractTableModel>
#include <QDialog>

class QLabel;
class QTreeView;

class TUpdateChangesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TUpdateChangesModel(std::vector<vantaro::TCatalogueChange> changes, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<vantaro::TCatalogueChange> changes_;
};

class TfrmUpdateResult : public QDialog {
    Q_OBJECT
public:
    // Shown modeless; it deletes itself when closed.
    TfrmUpdateResult(const QString& cataloguePath, const vantaro::TUpdateSummary& summary, QWidget* parent);

    // "新增文件： 1  删除文件： 0 ..." as the label shows it.
    static QString CountsText(const vantaro::TUpdateSummary& summary);

    QLabel* showcounts = nullptr;
    QTreeView* lvchanges = nullptr;
};
