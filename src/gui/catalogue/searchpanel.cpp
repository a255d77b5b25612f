/*
 * Builds the panelSearch widget with no Qt parent, keeping its owner window.
 */
#include "catalogue/searchpanel.h"

TSearchPanel::TSearchPanel(TfrmCdChild* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName("panelSearch");
}

TSearchPanel::~TSearchPanel() = default;
