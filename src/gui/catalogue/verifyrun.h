#pragma once
// One "校验光盘" from the command to its end: the folder to compare is asked for, the core's
// verify runs on TVerifyCatalogueThread while a box shows what is read and offers "停止", and the
// differences are shown in TfrmVerifyResult. The catalogue is only read, never written.
#include "core/catalogue/catalogueverify.h"
#include "gui/catalogue/rootrun.h"

#include <functional>
#include <string>

class QWidget;
class TfrmVerifyResult;

// Asks the user for the folder to compare (the program's folder picker); empty when cancelled.
// Replaceable, so that a test can answer in the user's place.
extern std::function<std::string(QWidget* owner)> VerifyFolderAsker;

class TVerifyCatalogueThread : public TCatalogueRootThread, private vantaro::TVerifyObserver {
    Q_OBJECT
public:
    TVerifyCatalogueThread(std::string cataloguePath, int32_t root, std::string folder, TStopFlag stop);

    // Read after the thread has finished.
    const vantaro::TVerifyResult& Result() const { return result_; }

private:
    void Work() override;
    void Step(const std::string& path) override { ReportStep(path); }
    void Hashing(std::int64_t done, std::int64_t total, const std::string& path) override {
        ReportHashing(done, total, path);
    }

    vantaro::TVerifyResult result_;
};

class TCatalogueVerifyRun : public TCatalogueRootRun {
    Q_OBJECT
public:
    TCatalogueVerifyRun(QWidget* owner, QString cataloguePath, int32_t root, std::string folder);

    void Start();

    QPointer<TfrmVerifyResult> Result;

private:
    void Finished(TVerifyCatalogueThread* thread);
};
