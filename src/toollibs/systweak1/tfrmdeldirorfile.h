#pragma once
// Shows a folder and what emptying it removes, asks once more, then empties it on a worker
// thread with progress and a stop button.
#include <QDialog>

#include <atomic>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

namespace systweak1 {

class TfrmDelDirOrFile : public QDialog {
    Q_OBJECT
public:
    TfrmDelDirOrFile(const std::string& folder, int mode, QWidget* owner);
    ~TfrmDelDirOrFile() override;

    QLabel* lblfolder;
    QLabel* lblcounts;
    QProgressBar* pbdel;
    QPushButton* btndel;
    QPushButton* btnstop;
    QPushButton* btnclose;

protected:
    void reject() override;

private:
    void Counted(std::uint64_t total, const QString& text);
    void btndelClick();
    void Finished(std::uint64_t removed, std::uint64_t failed, bool stopped);
    void StopAndWait();

    std::string folder;
    int mode;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> removed{0};
    QThread* worker = nullptr;
    QTimer* progress = nullptr;
};

} // namespace systweak1
