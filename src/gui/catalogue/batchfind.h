#pragma once
// Catalogue batch search dialog: one modeless instance, kept by the main window in CatalogueSearchDialog.
#include <QDialog>

class TfrmCdChild;

class TfrmbatchFind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmbatchFind(QWidget* parent = nullptr);
    ~TfrmbatchFind() override;

    // Keep the result-window list (lbsearchchild) in step with the document windows.
    void SelectResultWindow(TfrmCdChild* window);
    void RemoveResultWindow(TfrmCdChild* window);
};
