/*
 * Wraps a TDirAndSubOperation in a QThread. run performs the walk on the worker and stores its
 * result, and the finished signal brings control back to Finish on the user interface thread.
 * Finish calls the virtual Completion, emits completed and schedules deletion. The subclass
 * replaces the message with a progress job for its window.
 */
#include "gui/common/dirthreads.h"

#include "gui/common/msgbox.h"
#include "gui/common/thisprogress.h"

TDirAndSubOperationThread::TDirAndSubOperationThread(const std::string& source, const std::string& destination,
                                                     int operationType, bool includeSubfolders, bool includeFiles,
                                                     bool startSuspended)
    : operation_(source, destination, operationType, includeSubfolders, includeFiles) {
    setObjectName(QStringLiteral("TDirAndSubOperationThread"));
    // finished is emitted on the worker; this object lives on the user interface thread, so
    // the handler runs there.
    connect(this, &QThread::finished, this, &TDirAndSubOperationThread::Finish);
    // With startSuspended set, the caller must call start itself.
    if (!startSuspended) start();
}

// succeeded_ is written on the worker and is meant to be read only after finished.
void TDirAndSubOperationThread::run() { succeeded_ = operation_.Run(); }

void TDirAndSubOperationThread::Finish() {
    Completion();
    emit completed();
    // deleteLater rather than delete, because this runs inside a slot of the object's own finished
    // signal.
    deleteLater();
}

void TDirAndSubOperationThread::Completion() { MsgBox(QStringLiteral("目录线程处理结束"), QStringLiteral("呵呵"), 0); }

// The base is always told to wait: starting in the base constructor could let the thread run
// before window_ is set and before this object is fully built. This constructor starts it instead.
TSubDirAndSubOperationThread::TSubDirAndSubOperationThread(QWidget* window, const std::string& source,
                                                           const std::string& destination, int operationType,
                                                           bool includeSubfolders, bool includeFiles,
                                                           bool startSuspended)
    : TDirAndSubOperationThread(source, destination, operationType, includeSubfolders, includeFiles, true),
      window_(window) {
    setObjectName(QStringLiteral("TSubDirAndSubOperationThread"));
    if (!startSuspended) start();
}

void TSubDirAndSubOperationThread::Completion() {
    // The window may have been closed while the walk ran.
    if (!window_) return;
    TfrmThisProgress::Run(TfrmThisProgress::kJobExportFav, QStringLiteral("导出到收藏夹"), {}, window_, window_);
}
