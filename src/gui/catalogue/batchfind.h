#pragma once
// Catalogue batch search dialog: one modeless instance, kept by the main window in CatalogueSearchDialog.
#include "core/catalogue/batchsearch.h"
#include "gui/common/batchsearchframe.h"

class QComboBox;
class QDateEdit;
class QSpinBox;

class TfrmbatchFind : public TBatchSearchDialog {
    Q_OBJECT
public:
    explicit TfrmbatchFind(QWidget* parent = nullptr);

    // Handlers (the names are the program's).
    void FormShow() override;
    void BitBtn1Click() override;
    void BitBtn2Click();
    // "查找重复文件": groups of files of the same name and size in the ticked catalogues, shown in
    // a results window like the hits of a search.
    void btndupesClick();

    // Adds a catalogue to lbbatchfile unless it is listed already; its document window closes first.
    void AddCatalogue(const QString& path) { AddListedFile(path); }

    // Controls (the names are the program's).
    QListWidget* lbbatchfile = nullptr;
    QCheckBox* chkfoundfile = nullptr;
    QComboBox* cbsearchfilename = nullptr;
    QCheckBox* chkfoundsize = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QSpinBox* SpinEdit2 = nullptr;
    // Modification time: either end may be left open (its box unticked); days in local time.
    QCheckBox* chkfoundmodified = nullptr;
    QCheckBox* chkmodifiedfrom = nullptr;
    QDateEdit* DateEdit1 = nullptr;
    QCheckBox* chkmodifiedto = nullptr;
    QDateEdit* DateEdit2 = nullptr;
    QPushButton* btndupes = nullptr;
    // How "查找重复文件" groups: by name and size, or by content (checksum and size).
    QRadioButton* rbdupesname = nullptr;
    QRadioButton* rbdupescontent = nullptr;

protected:
    void CloseWindowShowing(const QString& path) override;
    void LinkResultWindow(TDocumentWindow* window, bool linked) override;

private:
    // The catalogue list as the workers read it; false (after telling the user) when it is empty.
    bool ListedLines(std::vector<vantaro::TBatchSearchLine>& lines);
    // A size box as the search reads it.
    static qint64 SpinValue(const QSpinBox* box);
    // The time range as the search reads it.
    void ModifiedCriteria(vantaro::TBatchSearchCriteria& criteria) const;
    void BuildControls();
};
