/*
 * Runs the file collection off the user interface thread, and formats the time stamp used in
 * search captions. In file mode, run hands each chosen path to found and checks the stop flag
 * between paths. In folder mode, CollectFolderFiles walks the folder while the looking signal is
 * throttled.
 */
#include "gui/common/collectthread.h"

#include "core/catalogue/batchcollect.h"
#include "gui/common/qtext.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

TCollectBatchFileThread::TCollectBatchFileThread(QStringList files, TStopFlag stop)
    : files_(std::move(files)), byFolder_(false), stop_(std::move(stop)) {}

TCollectBatchFileThread::TCollectBatchFileThread(QString folder, TStopFlag stop, std::string extension)
    : folder_(std::move(folder)), extension_(std::move(extension)), byFolder_(true), stop_(std::move(stop)) {}

void TCollectBatchFileThread::run() {
    if (!byFolder_) {
        for (const QString& f : files_) {
            if (stop_->load()) return;
            emit found(f);
        }
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::string last;
    // shown records whether the latest name was reported. For example, with names at 10, 30 and 70
    // ms, only the one at 70 ms passes the 50 ms check and restarts the clock. A name at 75 ms is
    // then held back and sent after the walk, so Label4 ends on the last file.
    bool shown = true;
    vantaro::CollectFolderFiles(
        fromQ(folder_), extension_, *stop_,
        [&](const std::string& name) {
            last = name;
            shown = false;
            if (clock.elapsed() >= kHandOverMs) {
                emit looking(toQ(name));
                shown = true;
                clock.restart();
            }
        },
        [&](const std::string& path) { emit found(toQ(path)); });
    if (!shown) emit looking(toQ(last));
}

// The date is in the system locale's short form; the time is always 24-hour with seconds.
QString SearchTimeText() {
    const QDateTime now = QDateTime::currentDateTime();
    return QLocale::system().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           now.time().toString(QStringLiteral("HH:mm:ss"));
}
