#include "databook/datapanel.h"

TDataPanel::TDataPanel(TfrmCdChild* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName("Panelquorin");
}

TDataPanel::~TDataPanel() = default;

void TDataPanel::NewDataFile() {}
void TDataPanel::OpenDataFile() {}
void TDataPanel::ShowHit(int, int) {}
void TDataPanel::ShowRecordList() {}
