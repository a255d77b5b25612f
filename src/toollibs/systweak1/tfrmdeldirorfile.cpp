/*
 * Dialog that counts a folder's contents and then empties it on request, with at most one worker
 * thread at a time. The constructor starts the count. Counted receives the total on the GUI thread
 * and enables Delete. btndelClick confirms, then starts EmptyFolder along with a 100 ms timer that
 * copies the shared removed counter into the bar. Finished reports the result. stop and removed
 * are atomics shared with the worker. StopAndWait joins the worker before a new one starts or the
 * dialog goes away.
 */
#include "toollibs/systweak1/tfrmdeldirorfile.h"

#include "toollibs/systweak1/folderempty.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace systweak1 {

namespace {
// Mode 1 also names subfolders. When some folders could not be read, an extra line says the
// numbers are too low.
QString CountsText(const TFolderCounts& c, int mode) {
    QString text = mode == 1 ? QStringLiteral("将删除 %1 个文件、%2 个子目录、%3 个链接（链接本身，不删除它指向的东西）")
                                   .arg(c.files)
                                   .arg(c.folders)
                                   .arg(c.links)
                             : QStringLiteral("将删除 %1 个文件、%2 个链接（子目录保留）").arg(c.files).arg(c.links);
    if (c.unreadable) text += QStringLiteral("\n有些目录无法读取，其中的内容不在统计之内");
    return text;
}
} // namespace

TfrmDelDirOrFile::TfrmDelDirOrFile(const std::string& folder, int mode, QWidget* owner)
    : QDialog(owner), folder(folder), mode(mode) {
    setObjectName(QStringLiteral("frmDelDirOrFile"));
    setWindowTitle(mode == 1 ? QStringLiteral("清空目录包括子目录") : QStringLiteral("清空文件"));
    lblfolder = new QLabel(QStringLiteral("目录：") + QFile::decodeName(QByteArray::fromStdString(folder)), this);
    lblcounts = new QLabel(QStringLiteral("正在统计……"), this);
    pbdel = new QProgressBar(this);
    btndel = new QPushButton(QStringLiteral("删除"), this);
    btnstop = new QPushButton(QStringLiteral("停止"), this);
    btnclose = new QPushButton(QStringLiteral("关闭"), this);
    const std::pair<QWidget*, const char*> names[] = {{lblfolder, "lblfolder"}, {lblcounts, "lblcounts"},
                                                      {pbdel, "pbdel"},         {btndel, "btndel"},
                                                      {btnstop, "btnstop"},     {btnclose, "btnclose"}};
    for (const auto& [w, name] : names) w->setObjectName(QString::fromLatin1(name));
    lblfolder->setWordWrap(true);
    lblcounts->setWordWrap(true);
    // Running while it counts; the counted total gives it its range.
    pbdel->setRange(0, 0);
    btndel->setEnabled(false);
    btnstop->setEnabled(false);
    // With autoDefault off, pressing Enter presses none of the buttons.
    for (QPushButton* b : {btndel, btnstop, btnclose}) b->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblfolder);
    layout->addWidget(lblcounts);
    layout->addWidget(pbdel);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : {btndel, btnstop, btnclose}) row->addWidget(b);
    layout->addLayout(row);
    setMinimumWidth(460);

    connect(btndel, &QPushButton::clicked, this, &TfrmDelDirOrFile::btndelClick);
    // This only sets the flag. The walk checks it between entries, and the worker then posts its
    // result as usual.
    connect(btnstop, &QPushButton::clicked, this, [this] { stop = true; });
    connect(btnclose, &QPushButton::clicked, this, &TfrmDelDirOrFile::reject);
    progress = new QTimer(this);
    // The value is clamped to the bar's maximum, because removed can pass the counted total when
    // entries were added after counting.
    connect(progress, &QTimer::timeout, this, [this] { pbdel->setValue(int(std::min<std::uint64_t>(removed, pbdel->maximum()))); });

    // Counting a big tree takes a while: it runs on the worker too, and can be stopped.
    btnstop->setEnabled(true);
    // Results come back through a queued call, so widgets are touched only on the GUI thread. The
    // call targets this dialog, so it is dropped if the dialog has already been destroyed.
    worker = QThread::create([this] {
        const TFolderCounts counts = CountContents(this->folder, this->mode, stop);
        const QString text = CountsText(counts, this->mode);
        QMetaObject::invokeMethod(this, [this, counts, text] { Counted(counts.Total(), text); }, Qt::QueuedConnection);
    });
    worker->start();
}

// Joining here keeps the worker from using stop, removed and folder after they are destroyed.
TfrmDelDirOrFile::~TfrmDelDirOrFile() { StopAndWait(); }

void TfrmDelDirOrFile::StopAndWait() {
    stop = true;
    if (worker) {
        worker->wait();
        delete worker;
        worker = nullptr;
    }
}

void TfrmDelDirOrFile::Counted(std::uint64_t total, const QString& text) {
    btnstop->setEnabled(false);
    // A range of 0 to 0 would make the bar run on with nothing to do.
    pbdel->setRange(0, int(std::clamp<std::uint64_t>(total, 1, INT32_MAX)));
    pbdel->setValue(0);
    // After a stopped count the numbers are partial, so Delete stays off.
    if (stop) {
        lblcounts->setText(QStringLiteral("统计已停止"));
        return;
    }
    lblcounts->setText(total > 0 ? text : text + QStringLiteral("\n这个目录里没有要删除的东西"));
    btndel->setEnabled(total > 0);
}

void TfrmDelDirOrFile::btndelClick() {
    const QString question = QStringLiteral("确定要删除 %1 里的这些内容吗？删除后不能恢复。")
                                 .arg(QFile::decodeName(QByteArray::fromStdString(folder)));
    if (QMessageBox::question(this, QStringLiteral("提示"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    // Joins the counting worker and frees it before the pointer is reused. stop is cleared
    // afterwards because StopAndWait set it.
    StopAndWait();
    stop = false;
    // Restarts at 0 so the timer shows only this run.
    removed = 0;
    btndel->setEnabled(false);
    btnstop->setEnabled(true);
    lblcounts->setText(QStringLiteral("正在删除……"));
    worker = QThread::create([this] {
        const TEmptyResult r = EmptyFolder(this->folder, this->mode, stop, removed);
        QMetaObject::invokeMethod(
            this, [this, r] { Finished(r.removed, r.failed, r.stopped); }, Qt::QueuedConnection);
    });
    progress->start(100);
    worker->start();
}

void TfrmDelDirOrFile::Finished(std::uint64_t done, std::uint64_t failed, bool stopped) {
    progress->stop();
    // The final value comes from the worker's own count.
    pbdel->setValue(int(std::min<std::uint64_t>(done, pbdel->maximum())));
    btnstop->setEnabled(false);
    QString text = stopped ? QStringLiteral("已停止：删除了 %1 项").arg(done)
                           : QStringLiteral("删除完毕：删除了 %1 项").arg(done);
    if (failed) text += QStringLiteral("，%1 项无法删除").arg(failed);
    lblcounts->setText(text);
}

// Escape and the close button both end up here. The worker is stopped and joined first, so a
// running removal ends at its next entry before the dialog closes.
void TfrmDelDirOrFile::reject() {
    StopAndWait();
    QDialog::reject();
}

} // namespace systweak1
