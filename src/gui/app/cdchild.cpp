/*
 * Implements the document window, an MDI subwindow that deletes itself on close and holds a stack
 * of three panels (catalogue, search and personal data), of which one is shown at a time. Its
 * navigate actions and its activation call back into the main window from MainForm(), which keeps
 * one tab per window. Closing removes the window's tab and navigation submenus and unregisters it
 * from the search owners, then sets closing_ so that a repeated close is simply accepted.
 * SetCloseBoxEnabled(false) makes the window refuse to close.
 */
#include "gui/app/cdchild.h"

#include "gui/app/cdmain.h"
#include "gui/app/pictures.h"
#include "gui/catalogue/batchfind.h"
#include "gui/catalogue/cataloguepanel.h"
#include "gui/common/searchpanel.h"
#include "gui/common/formstyle.h"
#include "gui/databook/datapanel.h"

#include <QAction>
#include <QCloseEvent>
#include <QStackedWidget>

namespace {
// The frame flags without the close button; the close hint is added on top only while closing is
// allowed.
constexpr Qt::WindowFlags kFrameHints = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinMaxButtonsHint;
}

TfrmCdChild::TfrmCdChild(QWidget* parent) : TDocumentWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(kFrameHints | Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    panels_ = new QStackedWidget(this);
    panels_->setObjectName(QStringLiteral("panels"));
    panelpi = new TCataloguePanel(this);
    panelSearch = new TSearchPanel(this);
    Panelquorin = new TDataPanel(this);
    panels_->addWidget(panelpi);
    panels_->addWidget(panelSearch);
    panels_->addWidget(Panelquorin);
    setWidget(panels_);
    connect(panelpi->navigatecd, &QAction::triggered, this, &TfrmCdChild::navigatecdClick);
    connect(Panelquorin->Navigate2menu, &QAction::triggered, this, &TfrmCdChild::Navigate2menuClick);
    resize(774, 579);
    // FormCreate
    StyleForm(this);
    ClearFormInputs(this);
    // Starts on the catalogue panel with no catalogue search owner registered.
    InitDocumentWindow();
}

TfrmCdChild::~TfrmCdChild() = default;

void TfrmCdChild::InitDocumentWindow() {
    CatalogueSearchOwner = nullptr;
    panels_->setCurrentWidget(panelpi);
}

void TfrmCdChild::ShowCataloguePanel() { panels_->setCurrentWidget(panelpi); }
void TfrmCdChild::ShowSearchPanel() { panels_->setCurrentWidget(panelSearch); }
void TfrmCdChild::ShowDataPanel() { panels_->setCurrentWidget(Panelquorin); }

void TfrmCdChild::SetCloseBoxEnabled(bool enabled) {
    // With no change it returns here, which also skips the hide and re-show below.
    if (closeBoxEnabled_ == enabled) return;
    closeBoxEnabled_ = enabled;
    const bool wasVisible = isVisible();
    const Qt::WindowStates states = windowState();
    setWindowFlags(kFrameHints | (enabled ? Qt::WindowCloseButtonHint : Qt::WindowFlags()));
    // Changing the flags hides a widget; give it back its look.
    if (wasVisible) {
        setWindowState(states);
        show();
    }
}

void TfrmCdChild::FormActivate() {
    TfrmCdMain* main = MainForm();
    // A closing window does not reselect its tab. A window the tab bar does not know (index -1)
    // selects nothing either.
    if (!main || closing_) return;
    const int tab = main->TabOfWindow(this);
    if (tab < 0) return;
    main->SelectTab(tab);
    // The catalogue search dialog is also told which result window is now active.
    if (CatalogueSearchOwner) CatalogueSearchOwner->SelectResultWindow(this);
}

void TfrmCdChild::navigatecdClick() {
    if (TfrmCdMain* main = MainForm()) main->NavigateDocument(this, true);
}

void TfrmCdChild::Navigate2menuClick() {
    if (TfrmCdMain* main = MainForm()) main->NavigateDocument(this, false);
}

void TfrmCdChild::closeEvent(QCloseEvent* event) {
    // While the close box is disabled, every close request is refused, including the cleanup
    // below.
    if (!closeBoxEnabled_) {
        event->ignore();
        return;
    }
    // A second close only accepts, so the tab, menu and owner removal never run twice for one
    // window.
    if (closing_) {
        event->accept();
        return;
    }
    if (TfrmCdMain* main = MainForm()) {
        main->RemoveTabOf(this);
        main->RemoveCatalogueMenu(this);
        main->RemoveDataMenu(this);
        // This window still counts, so the commands stay on only when another one remains.
        main->SetWindowCommandsEnabled(main->HasSeveralDocumentWindows());
    }
    // Both search owners are told, so that neither keeps this window as a result window after it
    // is deleted.
    if (CatalogueSearchOwner) CatalogueSearchOwner->RemoveResultWindow(this);
    // The personal data search dialog offers the same invokable RemoveResultWindow(TDocumentWindow*).
    if (DataSearchOwner)
        QMetaObject::invokeMethod(DataSearchOwner.data(), "RemoveResultWindow", Qt::DirectConnection,
                                  Q_ARG(TDocumentWindow*, this));
    // Set after the cleanup: from here IsClosing() reports true and FormActivate returns early.
    closing_ = true;
    event->accept();
    QMdiSubWindow::closeEvent(event);
}
