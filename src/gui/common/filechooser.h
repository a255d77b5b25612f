#pragma once
// The open and save dialog of the program's own windows. Qt's file dialog decodes file names and
// can neither reach a folder whose name is not UTF-8 nor hand back such a file's bytes; this one
// keeps every path in the toQ form from the listing to selectedFiles().
#include <QDialog>
#include <QFileDialog>
#include <QStringList>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class TFolderTree;

// Its caption is the one of the command that opens it (setWindowTitle before each use); without
// one it reads "打开" or "保存".
class TFileChooser : public QDialog {
    Q_OBJECT
public:
    explicit TFileChooser(QWidget* parent = nullptr);

    // "text(*.db)" or "text (*.qdf *.txt)": the patterns in brackets choose the files listed.
    void setNameFilter(const QString& filter);
    void setFileMode(QFileDialog::FileMode mode) { mode_ = mode; }
    void setAcceptMode(QFileDialog::AcceptMode mode) { acceptMode_ = mode; }
    // The folder listed (toQ form); a name alone goes into the name box, an empty one clears it.
    void setDirectory(const QString& folder);
    void selectFile(const QString& name);
    QString directory() const;
    // The chosen files, whole, in the toQ form.
    QStringList selectedFiles() const { return chosen_; }

    TFolderTree* folders = nullptr;
    QListWidget* files = nullptr;
    QLineEdit* fileName = nullptr;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Lists the folder's files now when shown, else once it is shown: the program builds its
    // choosers at start and sets them up before each use.
    void ListFiles();
    void FillList();
    bool Matches(const std::string& name) const;

    QFileDialog::FileMode mode_ = QFileDialog::ExistingFile;
    QFileDialog::AcceptMode acceptMode_ = QFileDialog::AcceptOpen;
    std::vector<std::string> patterns_; // lower-case extensions with their dot; empty: every file
    QStringList chosen_;
};
