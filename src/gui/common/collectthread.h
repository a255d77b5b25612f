#pragma once
// What both batch search dialogs share of their workers: the hits a search hands over in one
// go, and the thread that collects the files to search. Like the search workers it reports by
// queued signals and deletes itself when it has finished.
#include "gui/common/quorinlistmodel.h"
#include "gui/common/workers.h"

#include <QMetaType>
#include <QStringList>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

// Hits, progress and the file being looked at go to the window at most this often, so a long
// search does not flood it.
inline constexpr qint64 kHandOverMs = 50;

// Date and time in the form of the results windows' captions and first column.
QString SearchTimeText();

using TSearchRowBatch = std::shared_ptr<std::vector<TQuorinListRow>>;
Q_DECLARE_METATYPE(TSearchRowBatch)

class TCollectBatchFileThread : public QThread {
    Q_OBJECT
public:
    // Adds the files chosen in the file dialog, in its order.
    TCollectBatchFileThread(QStringList files, TStopFlag stop);
    // Adds every catalogue (or file of the given extension) under the folder (nothing for an
    // empty folder name).
    TCollectBatchFileThread(QString folder, TStopFlag stop, std::string extension = ".db");

signals:
    void looking(const QString& fileName); // the file being looked at, now and then
    void found(const QString& path);

protected:
    void run() override;

private:
    QStringList files_;
    QString folder_;
    std::string extension_;
    bool byFolder_;
    TStopFlag stop_;
};
