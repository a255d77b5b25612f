#pragma once
// Catalogue import dialog: one modeless instance, kept by the main window in ImportDialog.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class TElidedLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TDocumentWindow;
class TFileChooser;
class TFolderTree;
class TImportRun;

class TfrmCdNewTable : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCdNewTable(QWidget* parent = nullptr);
    ~TfrmCdNewTable() override;

    // The choice "currentone" (import into the current window) is offered only while a document window exists.
    void SetCurrentOneEnabled(bool enabled);

    // Chooses the folder (a path in the toQ form) in the folder tree and lists its files.
    void SelectFolder(const QString& folder);
    QString CurrentFolder() const { return currentFolder_; }

    void Button1Click();
    void BitBtn1Click();
    void BitBtn2Click();

    // Reports of the running import.
    void ShowCounts(qint64 folders, qint64 files);
    void SetProgressRange(qint64 total);
    void Advance(int steps, const QString& path);
    // Checksums: the bar shows the bytes read of those to read.
    void ShowHashing(qint64 done, qint64 total, const QString& path);
    // error: the import failed; note: it ended otherwise than planned (shown instead of "导入完毕").
    void ImportFinished(const QString& error, const QString& note = {});

    // The window that receives the rows of the current or last import.
    TDocumentWindow* Target() const { return target_; }
    bool Importing() const;

    QRadioButton* newone = nullptr;
    QRadioButton* currentone = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* chkfugai = nullptr;
    QRadioButton* mulu = nullptr;
    QRadioButton* wenjian = nullptr;
    TFolderTree* RzDirectoryTree1 = nullptr;
    QListWidget* RzFileListBox1 = nullptr;
    QCheckBox* includesubdir = nullptr;
    QCheckBox* chkclearyuan = nullptr;
    QCheckBox* chkzhiding = nullptr;
    QCheckBox* chkhash = nullptr;
    QListWidget* clbzhiding = nullptr;
    TElidedLabel* showinfo = nullptr;
    QLabel* showdircount = nullptr;
    QLabel* showfilecount = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* pb1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    TFileChooser* sd1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void ListFiles();
    bool PrepareNewTarget();
    bool ChooseCurrentTarget();

    QString currentFolder_;
    QPointer<TDocumentWindow> target_;
    QPointer<TImportRun> run_;
};
