/*
 * Tests TfrmThisProgress, a dialog that runs the job registered for its JobType on a timer tick
 * and holds BusyFlag while the job runs. Jobs are registered by number through the static
 * RegisterJob and read the dialog's inputs, such as JobPath. Run builds and runs the dialog and
 * shows a job's error in a message box after the dialog has gone. TBoxAnswerer answers those boxes
 * in the tests.
 */
#include "gui/common/appstate.h"
#include "gui/common/thisprogress.h"
#include "../boxanswerer.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QtTest>

#include <stdexcept>

class TestThisProgress : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(!BusyFlag); }
    void cleanup() {
        // Registering nullptr removes a job, so the lambdas that capture a finished test's locals
        // are never called again.
        for (int job : {4, 6, 8, 9, 10, 11, 12}) TfrmThisProgress::RegisterJob(job, nullptr);
    }

    // Run returns only after the job has finished. The job sees TickCount 3, which is the fourth
    // tick counting from zero, and sees BusyFlag set; the flag is clear again after Run returns.
    void jobRunsOnceOnTheFourthTickWithItsInputs() {
        int runs = 0, tickAtStart = -1;
        bool busyDuringJob = false;
        QString path;
        TfrmThisProgress::RegisterJob(11, [&](TfrmThisProgress& d) {
            ++runs;
            tickAtStart = d.TickCount;
            busyDuringJob = BusyFlag;
            path = d.JobPath;
        });
        TfrmThisProgress::Run(11, "导出到Excel", "/tmp/book.xlsx");
        QCOMPARE(runs, 1);
        QCOMPARE(tickAtStart, 3);
        QVERIFY(busyDuringJob);
        QCOMPARE(path, QString("/tmp/book.xlsx"));
        QVERIFY(!BusyFlag);
    }

    void numbersWithoutAJobCloseTheDialogCleanly_data() {
        QTest::addColumn<int>("job");
        QTest::newRow("5") << 5;
        QTest::newRow("7") << 7;
        QTest::newRow("10 (Word)") << 10;
        QTest::newRow("outside 4..12") << 99;
    }
    // A number with no registered job still counts as started, and the dialog is accepted with no
    // error.
    void numbersWithoutAJobCloseTheDialogCleanly() {
        QFETCH(int, job);
        TfrmThisProgress dialog;
        dialog.JobType = job;
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(dialog.JobStarted());
        QVERIFY(dialog.JobError().isEmpty());
    }

    // The queued close is handled during a later Step, which then returns false. That Step had
    // already advanced the bar, so the bar shows one more than done.
    void closeBoxStopsTheJobBetweenSteps() {
        int done = 0;
        TfrmThisProgress::RegisterJob(9, [&](TfrmThisProgress& d) {
            d.SetStepCount(100);
            for (int i = 0; i < 100; ++i) {
                if (!d.Step()) break;
                if (++done == 3) QMetaObject::invokeMethod(&d, "close", Qt::QueuedConnection); // the close box
                QThread::msleep(2); // a step of real work
            }
        });
        TfrmThisProgress dialog;
        dialog.JobType = 9;
        dialog.exec();
        QVERIFY2(done >= 3 && done < 100, qPrintable(QString::number(done)));
        QCOMPARE(dialog.pb1->value(), done + 1); // the step that saw the stop had advanced the bar
        QVERIFY(!dialog.isVisible());
    }

    // Closing right after show sets StopFlag. The 30 ms wait lets the timer ticks pass, and the
    // job must still not run.
    void closingBeforeTheFourthTickRunsNothing() {
        bool ran = false;
        TfrmThisProgress::RegisterJob(6, [&](TfrmThisProgress&) { ran = true; });
        TfrmThisProgress dialog;
        dialog.JobType = 6;
        dialog.show();
        dialog.close();
        QTest::qWait(30);
        QVERIFY(!ran);
        QVERIFY(dialog.StopFlag);
    }

    // The exception text becomes JobError. BusyFlag, taken through HoldBusy, is released even
    // though the job failed. The bar stays at 0 after SetStepCount(0).
    void failedJobClearsBusyFlagAndClosesTheDialog() {
        TfrmThisProgress::RegisterJob(4, [](TfrmThisProgress& d) {
            d.SetStepCount(0);
            throw std::runtime_error("无法读取文件");
        });
        TfrmThisProgress dialog;
        dialog.HoldBusy();
        QVERIFY(BusyFlag);
        dialog.JobType = 4;
        dialog.exec();
        QCOMPARE(dialog.JobError(), QString("无法读取文件"));
        QVERIFY(!BusyFlag);
        QCOMPARE(dialog.pb1->value(), 0);

        // Through Run the error is shown once the dialog has gone; answer that box.
        TBoxAnswerer answer(QMessageBox::Ok);
        TfrmThisProgress::Run(4, "打开Pellory1.1.1.3的数据呵呵", "/x.qdf");
        QCOMPARE(answer.texts(), QStringList{"无法读取文件"});
        QVERIFY(!BusyFlag);
    }
};

QTEST_MAIN(TestThisProgress)
#include "tst_thisprogress.moc"
