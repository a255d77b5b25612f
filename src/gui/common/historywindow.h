#pragma once
// The window that lists the remembered catalogue files (elvpi) and personal data files
// (elvdata), reopens chosen entries and deletes entries. It destroys itself when closed,
// after writing both lists back.
#include "gui/common/quorinlistview.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
namespace vantaro {
class THistory;
}

class TfrmHistory : public QWidget {
    Q_OBJECT
public:
    // history: the run's history (History() when none is given).
    explicit TfrmHistory(QWidget* parent = nullptr, vantaro::THistory* history = nullptr);

    TQuorinListView* elvpi;
    QSplitter* Splitter1;
    TQuorinListView* elvdata;
    QMenu* PopupMenu1;
    QAction* N1; // 打开
    QAction* N3; // 删除所选
    QMenu* PopupMenu2;
    QAction* N2; // 打开
    QAction* N4; // 删除所选
    QList<QIcon> ImageList1;

    // The file a row stands for (its folder and name as remembered, case kept).
    static QString RowPath(const TQuorinListView* list, int row);
    static std::vector<std::string> RowPaths(const TQuorinListView* list);

signals:
    void openCatalogueRequested(const QString& path);
    void openDataRequested(const QString& path);

public slots:
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks for the files of the list's selected rows to be opened, by `request`.
    void OpenSelected(const TQuorinListView* list, void (TfrmHistory::*request)(const QString&));
    void FormShow();
    void FillList(TQuorinListView* list, int which, int image);

    vantaro::THistory* history_;
    bool shown_ = false;
    bool closed_ = false;
};
