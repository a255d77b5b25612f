#pragma once
// What "校验光盘" found: a summary, notes on what could not be compared, and one line per
// difference (kind and path, in path order).
#include "core/catalogue/catalogueverify.h"

#include <QAbstractTableModel>
#include <QDialog>

class QLabel;
class QTreeView;

class TVerifyDifferencesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TVerifyDifferencesModel(const vantaro::TVerifyResult& result, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "缺少", "新增", "改变", "损坏".
    static QString KindText(vantaro::TVerifyDifference::Kind kind);

private:
    struct Line {
        QString kind;
        QString path; // shown
    };
    std::vector<Line> lines_;
};

class TfrmVerifyResult : public QDialog {
    Q_OBJECT
public:
    // Shown modeless; it deletes itself when closed.
    TfrmVerifyResult(const QString& cataloguePath, const QString& folder, const vantaro::TVerifyResult& result,
                     QWidget* parent);

    // "没有不同", or the number of differences by kind.
    static QString SummaryText(const vantaro::TVerifyResult& result);
    // What was not compared: no checksums or no times stored, side tables that could not be read.
    static QString NotesText(const vantaro::TVerifyResult& result);

    QLabel* showsummary = nullptr;
    QLabel* shownotes = nullptr;
    QTreeView* lvdifferences = nullptr;
};
