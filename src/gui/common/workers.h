#pragma once
// Every worker thread of the program is started here, so that quitting stops each one and waits
// for it: no thread outlives the windows it reports to.
#include <QThread>

#include <atomic>
#include <memory>

using TStopFlag = std::shared_ptr<std::atomic<bool>>;

// Starts a worker that frees itself when it ends. When the application quits, its stop flag is
// set and the quit waits for it. A worker started once the quit has begun runs with the flag set
// and is waited for at once.
void StartWorker(QThread* thread, const TStopFlag& stop);

// Holds BusyFlag from now until the worker has finished (see TBusyHold).
void HoldBusyUntilFinished(QThread* thread);
