#pragma once
// What the two batch search dialogs share: the ticked list of files to search with its two ways
// of collecting them, the choice between a new and the same results window, the list of the
// results windows the dialog made (lbsearchchild, newest first), and start and stop.
#include "gui/common/documentwindow.h"
#include "gui/common/appstate.h"
#include "gui/common/collectthread.h"
#include "gui/common/searchpanel.h"

#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

class QCheckBox;
class TFileChooser;
class QLabel;
class QLayout;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

class TBatchSearchDialog : public QDialog {
    Q_OBJECT
public:
    ~TBatchSearchDialog() override;

    // Keep lbsearchchild in step with the document windows. RemoveResultWindow is also called
    // by name by a closing results window.
    void SelectResultWindow(TDocumentWindow* window);
    Q_INVOKABLE void RemoveResultWindow(TDocumentWindow* window);

    // The file choice (Button1) and the folder walk (Button2) after their dialogs.
    void CollectByFiles(const QStringList& files);
    void CollectFolder(const QString& folder);

    // The path a line of the file list stands for, in the toQ form (its text is only shown).
    static QString ListedPath(const QListWidgetItem* item);

    // The window a running search writes into; none while idle.
    TDocumentWindow* CurrentResultWindow() const { return resultWindow_; }
    TDocumentWindow* ResultWindowAt(int line) const;
    bool Searching() const { return searching_; }
    bool Collecting() const { return collecting_ > 0; }

    // Handlers (the names are the program's).
    // Each showing but for the restoring of a minimised dialog.
    virtual void FormShow() = 0;
    void Button1Click();
    void Button2Click();
    virtual void BitBtn1Click() = 0;
    void lbsearchchildClick();

    // Controls (the names are the program's).
    QLabel* Label4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QRadioButton* rbnewevery = nullptr;
    QRadioButton* rbshowincur = nullptr;
    QCheckBox* chkchearoriginal = nullptr;
    QListWidget* lbsearchchild = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    TFileChooser* od1 = nullptr;

signals:
    // After the end of a search has been handled (also after a stop).
    void searchFinished();

protected:
    // extension: of the files the folder walk collects (".db"); filter: the file choice's.
    TBatchSearchDialog(QWidget* parent, std::string extension, QString filter);

    // Lays the controls out around the dialog's own: fileList under Label4, criteria after the
    // browse buttons.
    void BuildFrame(QListWidget* fileList, QLayout* criteria);

    // Adds a file to the list unless an entry names it already; the window showing it closes first.
    void AddListedFile(const QString& path);
    // False, after telling the user, when the file list is empty.
    bool HasSearchObjects();
    virtual void CloseWindowShowing(const QString& path) = 0;
    // Sets or clears the window's link back to this dialog.
    virtual void LinkResultWindow(TDocumentWindow* window, bool linked) = 0;

    // Start of a search: the results window by the dialog's choices (a new one gets `kind`), in
    // front with its results view prepared and its close box off. None without a main window.
    TDocumentWindow* TakeResultWindow(int kind, const TSearchResultKind& view);
    // Runs the worker; its searchEnded(QString) gives the window its close box back and ends the search.
    template <class TThread>
    void RunSearch(TThread* thread, TDocumentWindow* window) {
        connect(thread, &TThread::searchEnded, window, [window] {
            window->panelSearch->StopAnimation();
            window->SetCloseBoxEnabled(true);
        });
        connect(thread, &TThread::searchEnded, this, &TBatchSearchDialog::SearchFinished);
        searching_ = true;
        HoldBusyUntilFinished(thread);
        StartWorker(thread, stop_);
    }
    void SearchFinished(const QString& failureMessage);

    // The part of FormShow both dialogs share: no results windows listed, idle buttons.
    void ForgetResultWindows();

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    TStopFlag stop_;        // the dialog's stop flag, one per search
    TStopFlag collectStop_; // set only when the dialog closes

private:
    TDocumentWindow* NewResultWindow(int kind);
    void StartCollect(TCollectBatchFileThread* thread);

    QListWidget* fileList_ = nullptr;
    std::string extension_;
    QString filter_;
    QPointer<TDocumentWindow> resultWindow_;
    std::vector<QPointer<TDocumentWindow>> resultWindows_; // parallel to lbsearchchild
    bool searching_ = false;
    int collecting_ = 0;
};
