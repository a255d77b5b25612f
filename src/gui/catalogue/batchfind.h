#pragma once
// Catalogue batch search dialog: one modeless instance, kept by the main window in CatalogueSearchDialog.
#include "catalogue/batchthreads.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TDocumentWindow;

class TfrmbatchFind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmbatchFind(QWidget* parent = nullptr);
    ~TfrmbatchFind() override;

    // Keep the result-window list (lbsearchchild) in step with the document windows.
    void SelectResultWindow(TDocumentWindow* window);
    void RemoveResultWindow(TDocumentWindow* window);

    // Handlers (the names are the program's).
    void FormShow();
    void Button1Click();
    void Button2Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void lbsearchchildClick();

    // Adds a catalogue to lbbatchfile unless it is listed already; its document window closes first.
    void AddCatalogue(const QString& path);
    // Runs the folder walk on `folder` (what Button2 does after the folder choice).
    void CollectFolder(const QString& folder);
    // Adds the given files as the file choice would (what Button1 does after the file dialog).
    void CollectByFiles(const QStringList& files);

    // The window a running search writes into; none while idle.
    TDocumentWindow* CurrentResultWindow() const { return resultWindow_; }
    TDocumentWindow* ResultWindowAt(int line) const;
    bool Searching() const { return searching_; }
    bool Collecting() const { return collecting_ > 0; }

    // Controls (the names are the program's).
    QLabel* Label4 = nullptr;
    QListWidget* lbbatchfile = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* chkfoundfile = nullptr;
    QComboBox* cbsearchfilename = nullptr;
    QCheckBox* chkfoundsize = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    QRadioButton* rbnewevery = nullptr;
    QRadioButton* rbshowincur = nullptr;
    QCheckBox* chkchearoriginal = nullptr;
    QListWidget* lbsearchchild = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QFileDialog* od1 = nullptr;

signals:
    // After SearchFinished has run (also after a stop).
    void searchFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A size box as the search reads it.
    static qint64 SpinValue(const QSpinBox* box);
    void BuildControls();
    TDocumentWindow* NewResultWindow();
    void SearchFinished(const QString& failureMessage);

    TStopFlag stop_;           // the dialog's stop flag, one per search
    TStopFlag collectStop_;    // set only when the dialog closes
    QPointer<TDocumentWindow> resultWindow_;
    std::vector<QPointer<TDocumentWindow>> resultWindows_; // parallel to lbsearchchild
    bool searching_ = false;
    int collecting_ = 0;
};
