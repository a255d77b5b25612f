#pragma once
// Document window: one per open catalogue, search result or personal data file. It is the MDI
// subwindow itself; its widget is the stack of the three content panels.
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

class QStackedWidget;
class TCataloguePanel;
class TSearchPanel;
class TDataPanel;
class TfrmbatchFind;

enum TDocumentKind {
    dkCatalogue = 0,
    dkCatalogueSearch = 1,
    dkNewData = 2,
    dkData = 3,
    dkDataSearch = 4,
    dkDataAtHit = 5,
};

class TfrmCdChild : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmCdChild(QWidget* parent = nullptr);
    ~TfrmCdChild() override;

    QString CataloguePath;
    QString DataFilePath;
    int Kind = dkCatalogue;
    QPointer<TfrmbatchFind> CatalogueSearchOwner;
    QPointer<QWidget> DataSearchOwner;
    int HitNodeIndex = 0;
    int HitRecordIndex = 0;

    // The three content panels, one in front at a time.
    TCataloguePanel* panelpi = nullptr;
    TSearchPanel* panelSearch = nullptr;
    TDataPanel* Panelquorin = nullptr;
    QStackedWidget* Panels() const { return panels_; }

    void ShowCataloguePanel();
    void ShowSearchPanel();
    void ShowDataPanel();

    // Off while an import or batch search writes into the window: no close button, and any
    // request to close is refused until it is switched on again.
    void SetCloseBoxEnabled(bool enabled);
    bool CloseBoxEnabled() const { return closeBoxEnabled_; }

    // True from the accepted close request on; such a window no longer counts as open.
    bool IsClosing() const { return closing_; }

    void FormActivate();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void InitDocumentWindow();

    QStackedWidget* panels_ = nullptr;
    bool closeBoxEnabled_ = true;
    bool closing_ = false;
};
