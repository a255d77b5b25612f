#pragma once
// One "校验光盘" from the command to its end: the folder to compare is asked for, the core's
// verify runs on TVerifyCatalogueThread while a box shows what is read and offers "停止", and the
// differences are shown in TfrmVerifyResult. The catalogue is only read, never written.
#include "core/catalogue/catalogueverify.h"
#include "gui/common/workers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <string>

class QProgressDialog;
class QWidget;
class TfrmVerifyResult;

// Asks the user for the folder to compare (the program's folder picker); empty when cancelled.
// Replaceable, so that a test can answer in the user's place.
extern std::function<std::string(QWidget* owner)> VerifyFolderAsker;

class TVerifyCatalogueThread : public QThread {
    Q_OBJECT
public:
    TVerifyCatalogueThread(std::string cataloguePath, int32_t root, std::string folder, TStopFlag stop);

    // Read after the thread has finished.
    const vantaro::TVerifyResult& Result() const { return result_; }
    const std::string& Error() const { return error_; }

signals:
    // At most every 50 ms: entries looked at so far and the last one; then bytes read for checksums.
    void stepped(qint64 steps, const QString& path);
    void hashing(qint64 done, qint64 total, const QString& path);

protected:
    void run() override;

private:
    std::string cataloguePath_;
    int32_t root_;
    std::string folder_;
    TStopFlag stop_;
    vantaro::TVerifyResult result_;
    std::string error_;
};

class TCatalogueVerifyRun : public QObject {
    Q_OBJECT
public:
    // `owner`: the widget whose window the progress box and the result sit over.
    TCatalogueVerifyRun(QWidget* owner, QString cataloguePath, int32_t root, std::string folder);
    ~TCatalogueVerifyRun() override;

    void Start();
    void Stop() { *stop_ = true; }

    QPointer<QProgressDialog> Progress;
    QPointer<TfrmVerifyResult> Result;

signals:
    void finished();

private:
    void Finished(TVerifyCatalogueThread* thread);

    QPointer<QWidget> owner_;
    QString cataloguePath_;
    int32_t root_;
    std::string folder_;
    TStopFlag stop_;
};
