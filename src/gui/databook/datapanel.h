#pragma once
// Personal data view of a document window (Panelquorin): category tree tvdata, record list
// lvdata (Panelvldata) and the record editor (panelsg) on top of each other.
#include <QWidget>

class TfrmCdChild;

class TDataPanel : public QWidget {
    Q_OBJECT
public:
    explicit TDataPanel(TfrmCdChild* owner);
    ~TDataPanel() override;

    // Creates the owner's DataFilePath afresh with the three root categories; records it in the history.
    void NewDataFile();
    // Loads the owner's DataFilePath (the caller made sure it exists); records it in the history.
    void OpenDataFile();
    // Shows the category at tree position nodeIndex and selects record recordIndex (a re-aimed hit window).
    void ShowHit(int nodeIndex, int recordIndex);
    // Brings the record list (Panelvldata) in front of the editor (panelsg).
    void ShowRecordList();

private:
    TfrmCdChild* owner_;
};
