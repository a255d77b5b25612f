#pragma once
// Catalogue import dialog: one modeless instance, kept by the main window in ImportDialog.
#include <QDialog>

class TfrmCdNewTable : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCdNewTable(QWidget* parent = nullptr);
    ~TfrmCdNewTable() override;

    // The choice "currentone" (import into the current window) is offered only while a document window exists.
    void SetCurrentOneEnabled(bool enabled);
};
