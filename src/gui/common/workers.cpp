/*
 * Tracks whether the application has begun quitting and ties each worker thread to that quit: the
 * thread deletes itself once it finishes, and the quit signal sets its stop flag and blocks until
 * it ends. WatchQuit connects once, and StartWorker calls it before reading quitting.
 */
#include "gui/common/workers.h"

#include "gui/common/appstate.h"

#include <QCoreApplication>

namespace {

bool quitting = false;

void WatchQuit() {
    static bool connected = false;
    if (connected || !qApp) return;
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { quitting = true; });
}

} // namespace

void StartWorker(QThread* thread, const TStopFlag& stop) {
    WatchQuit();
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Once the quit signal has fired, a new connection to it would never run, so the worker starts
    // already stopped and is joined here.
    if (quitting) {
        stop->store(true);
        thread->start();
        thread->wait();
        return;
    }
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, thread, [thread, stop] {
        stop->store(true);
        thread->wait();
    });
    thread->start();
}

void HoldBusyUntilFinished(QThread* thread) {
    auto* hold = new TBusyHold;
    // qApp as the context: the hold ends on the user-interface thread, even if the thread has gone.
    QObject::connect(thread, &QThread::finished, qApp, [hold] { delete hold; }, Qt::QueuedConnection);
}
