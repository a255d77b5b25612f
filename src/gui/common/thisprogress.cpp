/*
 * Runs long jobs, registered by number, inside a modal dialog with one progress bar. Run builds
 * the dialog with a busy hold and executes it. Once shown, a 1 ms timer counts ticks and then
 * calls RunJob, which looks up the job, runs it on the dialog, turns exceptions into an error text
 * and closes. Jobs report progress and learn of a stop through Step and ProcessEvents, which read
 * StopFlag; closing the dialog sets that flag.
 */
#include "gui/common/thisprogress.h"

#include "gui/common/appstate.h"
#include "gui/common/formstyle.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

namespace {

std::map<int, TfrmThisProgress::TJob>& Jobs() {
    // The function-local map is built on first use, so jobs can be registered from other files'
    // static initialisers.
    static std::map<int, TfrmThisProgress::TJob> jobs;
    return jobs;
}

} // namespace

void TfrmThisProgress::RegisterJob(int jobType, TJob job) {
    // An empty job removes its number, so HasJob returns false for it again.
    if (job) Jobs()[jobType] = std::move(job);
    else Jobs().erase(jobType);
}

bool TfrmThisProgress::HasJob(int jobType) { return Jobs().count(jobType) != 0; }

void TfrmThisProgress::Run(int jobType, const QString& caption, const QString& jobPath, QWidget* jobWindow,
                           QWidget* parent) {
    QString error;
    {
        auto dialog = std::make_unique<TfrmThisProgress>(parent);
        dialog->HoldBusy();
        dialog->setWindowTitle(caption);
        dialog->JobPath = jobPath;
        dialog->JobType = jobType;
        dialog->JobWindow = jobWindow;
        dialog->StopFlag = false;
        dialog->exec();
        error = dialog->JobError();
    }
    // The dialog, and its busy hold with it, has been destroyed by this point, so the error box
    // shows with the hold released.
    if (!error.isEmpty()) MsgBox(error, "*_*", 2);
}

TfrmThisProgress::TfrmThisProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(QStringLiteral("进度："), this)),
      pb1(new QProgressBar(this)),
      Timer1(new QTimer(this)) {
    setObjectName("frmThisProgress");
    setModal(true);
    setFixedSize(513, 41);
    Label1->setObjectName("Label1");
    pb1->setObjectName("pb1");
    pb1->setRange(0, 100);
    pb1->setValue(0);
    pb1->setFixedWidth(412);
    pb1->setTextVisible(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(Label1);
    row->addWidget(pb1);
    row->addStretch();
    Timer1->setObjectName("Timer1");
    // Each 1 ms tick gives the event loop a turn, so the dialog is painted before the job takes
    // over.
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TfrmThisProgress::Timer1Timer);
}

TfrmThisProgress::~TfrmThisProgress() = default;

void TfrmThisProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shows that the window system makes on its own, such as a restore from minimised, are
    // spontaneous and skipped, so the tick count is not reset.
    if (!event->spontaneous()) FormShow();
}

void TfrmThisProgress::FormShow() {
    StyleForm(this);
    ClearFormInputs(this);
    Label1->setText(QStringLiteral("进度："));
    TickCount = 0;
    // A dialog shown again after its job has started does not restart the timer.
    if (!jobStarted_) Timer1->start();
    pb1->setFixedHeight(34);
}

void TfrmThisProgress::Timer1Timer() {
    if (TickCount == 3) {
        Timer1->stop();
        RunJob();
    } else {
        ++TickCount;
    }
}

void TfrmThisProgress::RunJob() {
    // Ensures that each dialog runs its job at most once.
    if (jobStarted_) return;
    jobStarted_ = true;
    auto it = Jobs().find(JobType);
    // An unregistered number runs nothing, and the dialog closes at once without an error.
    if (it != Jobs().end()) {
        jobRunning_ = true;
        try {
            it->second(*this);
        } catch (const std::exception& e) {
            jobError_ = toQ(e.what());
        } catch (...) {
            jobError_ = QStringLiteral("操作失败");
        }
        jobRunning_ = false;
    }
    if (!jobError_.isEmpty()) {
        // A failed job must not leave the windows deaf to their tree selections.
        EndBusy();
        emit jobFailed(jobError_);
    }
    StopFlag = false;
    // close leads to closeEvent, which ends the dialog with Accepted or Rejected depending on
    // whether an error was recorded.
    close();
}

void TfrmThisProgress::closeEvent(QCloseEvent* event) {
    // A close-box click during the job arrives here from inside the job's ProcessEvents call. The
    // flag makes that call, and every later Step, return false.
    StopFlag = true;
    Timer1->stop();
    event->accept();
    done(jobError_.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmThisProgress::reject() {
    // No buttons: the close box is the only way to ask for a stop, Escape does nothing.
}

bool TfrmThisProgress::ProcessEvents() {
    QCoreApplication::processEvents();
    return !StopFlag;
}

bool TfrmThisProgress::Step() {
    if (pb1->value() < pb1->maximum()) pb1->setValue(pb1->value() + 1);
    // Events are let through every few milliseconds, not every step: a job of a million small
    // steps would otherwise spend most of its time in the event loop.
    if (sinceEvents_.isValid() && sinceEvents_.elapsed() < 10) return !StopFlag;
    sinceEvents_.start();
    return ProcessEvents();
}

void TfrmThisProgress::SetStepCount(int steps) {
    // A range of 0..0 would make Qt show a busy bar; no steps leave the bar empty instead.
    pb1->setRange(0, std::max(1, steps));
    pb1->setValue(0);
}
