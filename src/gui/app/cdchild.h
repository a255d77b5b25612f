#pragma once
// Document window: one per open catalogue, search result or personal data file. It is the MDI
// subwindow itself; its widget is the stack of the three content panels.
#include "gui/common/documentwindow.h"

class QStackedWidget;

class TfrmCdChild : public TDocumentWindow {
    Q_OBJECT
public:
    explicit TfrmCdChild(QWidget* parent = nullptr);
    ~TfrmCdChild() override;

    QStackedWidget* Panels() const { return panels_; }

    void ShowCataloguePanel() override;
    void ShowSearchPanel() override;
    void ShowDataPanel() override;

    void SetCloseBoxEnabled(bool enabled) override;
    bool CloseBoxEnabled() const override { return closeBoxEnabled_; }
    bool IsClosing() const override { return closing_; }

    void FormActivate();
    // The navigate commands ("导航") of the catalogue tree and of the category tree.
    void navigatecdClick();
    void Navigate2menuClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void InitDocumentWindow();

    QStackedWidget* panels_ = nullptr;
    bool closeBoxEnabled_ = true;
    bool closing_ = false;
};
