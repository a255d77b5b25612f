#pragma once
// Personal data batch search dialog: one modeless top-level instance, kept by the main window
// in DataSearchDialog.
#include "gui/common/batchsearchframe.h"

class QComboBox;

class TfrmQuorinFileFind : public TBatchSearchDialog {
    Q_OBJECT
public:
    explicit TfrmQuorinFileFind(QWidget* parent = nullptr);

    // The results view of a data search: three columns, the data pictures, the hit's place as
    // hint, and opening the data file at the hit.
    static TSearchResultKind DataSearchKind();

    // Handlers (the names are the program's).
    void FormShow() override;
    void BitBtn1Click() override;
    void BitBtn2Click();

    // Adds a data file to lbquorinfile unless it is listed already; its document window closes first.
    void AddDataFile(const QString& path) { AddListedFile(path); }

    // Controls (the names are the program's).
    QListWidget* lbquorinfile = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbsearchfilename = nullptr;

protected:
    void CloseWindowShowing(const QString& path) override;
    void LinkResultWindow(TDocumentWindow* window, bool linked) override;
};
