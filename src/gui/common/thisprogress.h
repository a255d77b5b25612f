#pragma once
// The modal progress dialog that runs one long job for a document window. The job starts on
// the fourth timer tick after the dialog shows, so the dialog is painted first. Closing the
// dialog sets StopFlag; a job that calls Step() between its steps sees it at the next one.
#include "gui/common/appstate.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QTimer;

class TfrmThisProgress : public QDialog {
    Q_OBJECT
public:
    using TJob = std::function<void(TfrmThisProgress&)>;

    // Job numbers and the captions their callers give the dialog.
    enum : int {
        kJobLoadData = 4,      // "打开Pellory1.1.1.3的数据呵呵"
        kJobDataToMenu = 6,    // "导航成菜单"
        kJobImportOld = 8,     // "导入Pellory1.1.0.3的部分数据呵呵"
        kJobExportFav = 9,     // "导出到收藏夹"
        kJobExportWord = 10,   // "导出到Word" (does nothing)
        kJobExportExcel = 11,  // "导出到Excel"
        kJobCatalogueToMenu = 12, // "CD数据导航成菜单"
    };

    // Later code plugs its job in under its number; a number without a job runs nothing.
    static void RegisterJob(int jobType, TJob job);
    static bool HasJob(int jobType);

    // Runs a job the way every caller does: BusyFlag held, the dialog shown modally, the hold
    // ended when it has gone (also after a stop or a failed job). Jobs 4 and 8 end it themselves
    // (EndBusy) before their final refresh.
    static void Run(int jobType, const QString& caption, const QString& jobPath = {},
                    QWidget* jobWindow = nullptr, QWidget* parent = nullptr);

    explicit TfrmThisProgress(QWidget* parent = nullptr);
    ~TfrmThisProgress() override;

    QLabel* Label1;
    QProgressBar* pb1;
    QTimer* Timer1;
    int TickCount = 0;
    bool StopFlag = false;
    int JobType = 0;
    QString JobPath;
    QPointer<QWidget> JobWindow;

    // For the jobs: let pending events through (the close box among them); true while the
    // job may go on.
    bool ProcessEvents();
    // One step done: advance the bar and, every few milliseconds, let events through; true
    // while the job may go on.
    bool Step();
    void SetStepCount(int steps);

    bool JobStarted() const { return jobStarted_; }
    // The text of a job that ended with an error; empty otherwise.
    const QString& JobError() const { return jobError_; }
    // The run's hold on BusyFlag (Run takes it); a job ends it early with EndBusy, other holders
    // may keep the flag set.
    void HoldBusy() { busy_.emplace(); }
    void EndBusy() { busy_.reset(); }

signals:
    void jobFailed(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private slots:
    void FormShow();
    void Timer1Timer();

private:
    void RunJob();

    bool jobStarted_ = false;
    bool jobRunning_ = false;
    QString jobError_;
    std::optional<TBusyHold> busy_;
    QElapsedTimer sinceEvents_;
};
