#pragma once
// What "更新光盘数据" and "校验光盘" share: a worker that runs the core's work on one root of a
// catalogue and a folder, reporting what it reads at most every 50 ms; and the run that shows
// those reports in a box with "停止" and tells of an error or a stop at the end.
#include "gui/common/workers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QProgressDialog;
class QWidget;

class TCatalogueRootThread : public QThread {
    Q_OBJECT
public:
    // Read after the thread has finished: why the work failed, empty when it did not.
    const std::string& Error() const { return error_; }

signals:
    // Entries looked at so far and the last one; then bytes read for checksums.
    void stepped(qint64 steps, const QString& path);
    void hashing(qint64 done, qint64 total, const QString& path);

protected:
    TCatalogueRootThread(const char* name, std::string cataloguePath, int32_t root, std::string folder,
                         TStopFlag stop);
    void run() final;
    // The core's work, on the thread; a CatalogueError it throws becomes Error().
    virtual void Work() = 0;
    // For the core's observer.
    void ReportStep(const std::string& path);
    void ReportHashing(std::int64_t done, std::int64_t total, const std::string& path);

    const std::string cataloguePath_;
    const int32_t root_;
    const std::string folder_;
    const TStopFlag stop_;

private:
    std::string error_;
    qint64 steps_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

class TCatalogueRootRun : public QObject {
    Q_OBJECT
public:
    ~TCatalogueRootRun() override;

    void Stop() { *stop_ = true; }

    QPointer<QProgressDialog> Progress;

signals:
    void finished();

protected:
    // `owner`: the widget whose window the progress box and the result sit over.
    TCatalogueRootRun(QWidget* owner, QString cataloguePath, int32_t root, std::string folder);

    struct Texts {
        const char* boxName;
        QString title;   // of the box
        QString opening; // before the folder, until the first report
        QString stepped; // before the entry being read, %1 the count
    };
    // Shows the box and starts the thread; `ended` runs on this thread once it has finished.
    void Run(TCatalogueRootThread* thread, const Texts& texts, std::function<void()> ended);
    // At the end: hides the box, says the error or (when `stopped`) `stoppedText`; true when
    // there is a result to show.
    bool Ended(const TCatalogueRootThread& thread, bool stopped, const QString& stoppedText);
    QWidget* Window() const;

    QPointer<QWidget> owner_;
    const QString cataloguePath_;
    const int32_t root_;
    const std::string folder_;
    const TStopFlag stop_;
};
