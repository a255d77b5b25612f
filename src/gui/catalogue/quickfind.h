#pragma once
// Quick find: one text box and a results list that follows each keystroke, over every catalogue
// in the program's folder, answered through the find index on a worker. A hit opens its
// catalogue as the results window does and selects the found file or folder there.
#include "gui/catalogue/quickfindthread.h"
#include "gui/common/collectthread.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTimer;
class TSearchPanel;

class TfrmQuickFind : public QWidget {
    Q_OBJECT
public:
    // `folders` and `indexFile` as TQuickFindThread takes them; empty for the program's own.
    explicit TfrmQuickFind(QWidget* parent = nullptr, std::vector<std::string> folders = {},
                           std::string indexFile = {});
    ~TfrmQuickFind() override;

    // A pause this long after a keystroke sends the text; a newer keystroke waits again.
    static constexpr int kDebounceMs = 120;

    // Sends the text box's text now, superseding whatever query runs.
    void RunQuery();
    // Opens the selected hit (double-click, Enter, "打开本光盘文件").
    void OpenSelectedHit();
    // Opens a hit's catalogue through the results window's own command, then selects its row.
    static void OpenHit(const TQuickFindHit& hit);

    // The number of the newest query; reports of older ones are dropped.
    quint64 CurrentQuery() const { return query_; }
    TQuickFindThread* Worker() const { return worker_; }

    // Controls.
    QLineEdit* edtfind = nullptr;
    TSearchPanel* panelSearch = nullptr;
    QLabel* lblstatus = nullptr;
    QTimer* tmrquery = nullptr;

signals:
    // The newest query has been answered and its hits are in the list.
    void queryAnswered(quint64 query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void HitsArrived(quint64 query, TSearchRowBatch rows);
    void QueryDone(quint64 query, qint64 hits, bool limited, const QString& note);
    // The first report of the newest query empties the list of the one before.
    void TakeOver(quint64 query);

    std::shared_ptr<TQuickFindMailbox> mailbox_;
    QPointer<TQuickFindThread> worker_;
    quint64 query_ = 0;
    quint64 shown_ = 0; // the query whose hits the list holds
    bool styled_ = false;
};
