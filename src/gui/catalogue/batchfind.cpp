#include "catalogue/batchfind.h"

TfrmbatchFind::TfrmbatchFind(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

TfrmbatchFind::~TfrmbatchFind() = default;

void TfrmbatchFind::SelectResultWindow(TfrmCdChild*) {}
void TfrmbatchFind::RemoveResultWindow(TfrmCdChild*) {}
