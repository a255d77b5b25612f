/*
 * Runs the shared part of a catalogue root job. The worker thread throttles the core's progress
 * callbacks to one signal per 50 ms and turns a thrown CatalogueError into Error(). The run
 * object, on the UI thread, builds a non-modal progress box, feeds it from those signals, and at
 * the end chooses between an error message, a stop note and a result. A subclass supplies Work()
 * and calls Run() with its texts and an end callback; that callback calls Ended() once the thread
 * has finished. Stop() and the box's cancel button both set the shared stop flag handed to the
 * core.
 */
#include "gui/catalogue/rootrun.h"

#include "core/catalogue/cataloguestore.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"

#include <QProgressDialog>
#include <QWidget>

#include <algorithm>

namespace {

// Minimum gap between two progress signals, so the UI thread does not get one signal per entry.
constexpr auto kInterval = std::chrono::milliseconds(50);

QString Megabytes(qint64 bytes) {
    // Binary megabytes with one decimal: 1572864 bytes gives "1.5MB".
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral("MB");
}

} // namespace

TCatalogueRootThread::TCatalogueRootThread(const char* name, std::string cataloguePath, int32_t root,
                                           std::string folder, TStopFlag stop)
    : cataloguePath_(std::move(cataloguePath)), root_(root), folder_(std::move(folder)), stop_(std::move(stop)) {
    setObjectName(name);
}

void TCatalogueRootThread::run() {
    // Only CatalogueError is caught; its message stays in error_ for Ended() to show once the
    // thread is done.
    try {
        Work();
    } catch (const vantaro::CatalogueError& e) {
        error_ = e.what();
    }
}

void TCatalogueRootThread::ReportStep(const std::string& path) {
    // Every entry is counted, even those whose report is skipped, so the next report that goes out
    // carries the full count.
    ++steps_;
    const auto now = std::chrono::steady_clock::now();
    // last_ is shared with ReportHashing, so both kinds of report together stay within one signal
    // per interval.
    if (now - last_ < kInterval) return;
    last_ = now;
    emit stepped(steps_, toQ(path));
}

void TCatalogueRootThread::ReportHashing(std::int64_t done, std::int64_t total, const std::string& path) {
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - last_ < kInterval) return; // the last report always goes
    last_ = now;
    emit hashing(done, total, toQ(path));
}

TCatalogueRootRun::TCatalogueRootRun(QWidget* owner, QString cataloguePath, int32_t root, std::string folder)
    : owner_(owner), cataloguePath_(std::move(cataloguePath)), root_(root), folder_(std::move(folder)),
      stop_(std::make_shared<std::atomic<bool>>(false)) {}

TCatalogueRootRun::~TCatalogueRootRun() {
    // The box's parent is the window, which would otherwise keep it alive; the QPointer check
    // skips a box already deleted with that window.
    if (Progress) delete Progress.data();
}

// owner_ is a QPointer, so an owner already deleted gives nullptr and the box or result then has
// no parent.
QWidget* TCatalogueRootRun::Window() const { return owner_ ? owner_->window() : nullptr; }

void TCatalogueRootRun::Run(TCatalogueRootThread* thread, const Texts& texts, std::function<void()> ended) {
    // A range of 0..0 shows a busy bar until the first hashing report sets a real range.
    Progress = new QProgressDialog(texts.opening + ShownText(folder_), QStringLiteral("停止"), 0, 0, Window());
    Progress->setObjectName(texts.boxName);
    Progress->setWindowTitle(texts.title);
    Progress->setWindowModality(Qt::NonModal);
    Progress->setMinimumDuration(0);
    // Neither closed nor reset when the value reaches its maximum, because hashing can reach 1000
    // while the job goes on; only Ended() hides the box.
    Progress->setAutoClose(false);
    Progress->setAutoReset(false);
    connect(Progress, &QProgressDialog::canceled, this, &TCatalogueRootRun::Stop);
    Progress->show();

    // Each lambda checks Progress because the box can die with its window while the thread still
    // runs; the `this` context makes the cross-thread signals run here, on this object's thread.
    connect(thread, &TCatalogueRootThread::stepped, this, [this, text = texts.stepped](qint64 steps, const QString& path) {
        if (Progress) Progress->setLabelText(text.arg(steps) + ShownText(path));
    });
    connect(thread, &TCatalogueRootThread::hashing, this, [this](qint64 done, qint64 total, const QString& path) {
        if (!Progress) return;
        // Bytes overflow the bar's int: it counts thousandths.
        Progress->setRange(0, 1000);
        // The division is done in 64 bits and capped at 1000: 300 MB done of 1200 MB gives 250. A
        // total of zero shows a full bar.
        Progress->setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 1000);
        Progress->setLabelText(QStringLiteral("校验和： %1 / %2  ").arg(Megabytes(done), Megabytes(total)) +
                               ShownText(path));
    });
    // `ended` runs here, after the thread's run() has returned, so Error() and the subclass's
    // result are complete when it reads them.
    connect(thread, &QThread::finished, this, std::move(ended));
    StartWorker(thread, stop_);
}

bool TCatalogueRootRun::Ended(const TCatalogueRootThread& thread, bool stopped, const QString& stoppedText) {
    if (Progress) Progress->hide();
    // The error is checked before the stop, so a failure is reported even when the user also
    // pressed stop.
    if (!thread.Error().empty()) {
        MsgBox(ShownText(thread.Error()), QStringLiteral("*_*"), 2);
        return false;
    }
    if (stopped) {
        MsgBox(stoppedText, QStringLiteral("提示"), 0);
        return false;
    }
    return true;
}
