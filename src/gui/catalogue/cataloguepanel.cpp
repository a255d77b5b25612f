#include "catalogue/cataloguepanel.h"

TCataloguePanel::TCataloguePanel(TfrmCdChild* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName("panelpi");
}

TCataloguePanel::~TCataloguePanel() = default;

bool TCataloguePanel::LoadCatalogue(const QString&) { return false; }
