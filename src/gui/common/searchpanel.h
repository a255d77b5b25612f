#pragma once
// Search results view of a document window (panelSearch), shared by both batch searches.
// The rows are generic; what a row's hint says and what opening it does depend on the kind of
// search and are given as a TSearchResultKind when a search starts.
#include "gui/common/quorinlistmodel.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <any>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class TQuorinListView;
class TDocumentWindow;

struct TSearchResultKind {
    QStringList columnCaptions;
    QList<int> columnWidths;
    QList<QIcon> images;
    // Hint of the selected row, made from its attached record.
    std::function<QString(const std::any& record)> hint;
    // "打开本光盘文件" on the selected row.
    std::function<void(const std::any& record)> open;
};

class TSearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSearchPanel(TDocumentWindow* owner);
    ~TSearchPanel() override;

    // The view of a catalogue search: five columns, the catalogue pictures, the catalogue path
    // as hint, and opening the hit's catalogue through the main window.
    static TSearchResultKind CatalogueSearchKind();
    // Column images of a catalogue window: 0 closed folder, 1 open folder, 2 file, 3 CD-ROM,
    // 4 removable, 5 fixed and 6 network drive.
    static QList<QIcon> CatalogueImages();

    // At the start of a search: columns and pictures when the list has none yet, the row
    // behaviour of the kind, and the pop-up menu on the list.
    void PrepareSearch(const TSearchResultKind& kind);
    void ClearHits();
    void AppendHits(std::vector<TQuorinListRow> rows);

    void StartAnimation();
    void StopAnimation();
    bool AnimationRunning() const { return animating_; }

    // Progress: files done and rows of the current file done.
    void SetFileRange(int maximum);
    void StepFile();
    void SetContentRange(qint64 maximum);
    void SetContentPosition(qint64 position);

    // Handlers (the names are the program's).
    void elvsearchClick();
    void MnuOpenThisSearchDiscFileClick();

    // Controls.
    TQuorinListView* elvsearch = nullptr;
    QSplitter* Splitter3 = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr; // "文件个数进度："
    QLabel* Label2 = nullptr; // "文件中内容进度："
    QProgressBar* pbfilecount = nullptr;
    QProgressBar* pbcontent = nullptr;
    // Stand-in for the platform's find-folder clip: a busy progress bar that moves while a search runs.
    QProgressBar* Animate1 = nullptr;
    QMenu* popsearchBatch = nullptr;
    QAction* MnuOpenThisSearchDiscFile = nullptr;

private:
    void ShowPopup(const QPoint& pos);

    TDocumentWindow* owner_;
    TSearchResultKind kind_;
    bool animating_ = false;
    bool popupAttached_ = false;
    qint64 contentScale_ = 1; // row counts above the bar's int range are scaled down
};
