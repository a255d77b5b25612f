#include "catalogue/cdnewtable.h"

TfrmCdNewTable::TfrmCdNewTable(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

TfrmCdNewTable::~TfrmCdNewTable() = default;

void TfrmCdNewTable::SetCurrentOneEnabled(bool) {}
