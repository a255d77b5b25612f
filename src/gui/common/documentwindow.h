#pragma once
// What a content panel asks of the document window it lives in. The window frame itself, which
// builds the three panels, belongs to the main window's side; the panels see only this.
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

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

class TDocumentWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TDocumentWindow(QWidget* parent = nullptr) : QMdiSubWindow(parent) {}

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

    virtual void ShowCataloguePanel() = 0;
    virtual void ShowSearchPanel() = 0;
    virtual void ShowDataPanel() = 0;

    // Off while an import or batch search writes into the window: no close button, and any
    // request to close is refused until it is switched on again.
    virtual void SetCloseBoxEnabled(bool enabled) = 0;
    virtual bool CloseBoxEnabled() const = 0;

    // True from the accepted close request on; such a window no longer counts as open.
    virtual bool IsClosing() const = 0;
};
