#pragma once
// The directory operation walk on a worker thread. The thread starts when created (unless
// asked to wait), runs the walk, calls its completion handler on the user interface thread
// and frees itself.
#include "core/common/dirops.h"

#include <QPointer>
#include <QThread>

class TDirAndSubOperationThread : public QThread {
    Q_OBJECT
public:
    TDirAndSubOperationThread(const std::string& source, const std::string& destination, int operationType,
                              bool includeSubfolders, bool includeFiles, bool startSuspended);

    const vantaro::TDirAndSubOperation& Operation() const { return operation_; }
    bool Succeeded() const { return succeeded_; }

signals:
    // After the completion handler, just before the thread object goes.
    void completed();

protected:
    void run() override;
    // On the user interface thread once the walk is over: "目录线程处理结束".
    virtual void Completion();

private:
    void Finish();

    vantaro::TDirAndSubOperation operation_;
    bool succeeded_ = false;
};

// A walk on behalf of a personal data window; when it is over, the favourites export (job 9
// of the progress runner) runs for that window instead of the message.
class TSubDirAndSubOperationThread : public TDirAndSubOperationThread {
    Q_OBJECT
public:
    TSubDirAndSubOperationThread(QWidget* window, const std::string& source, const std::string& destination,
                                 int operationType, bool includeSubfolders, bool includeFiles, bool startSuspended);

protected:
    void Completion() override;

private:
    QPointer<QWidget> window_;
};
