#pragma once
// The category tree and the record list of a personal data panel, as drag sources and drop
// targets. They only track the pointer; what a drop means is decided by their panel.
#include "gui/common/quorinlistview.h"

#include <QTreeWidget>

class TDataPanel;

class TDataTree : public QTreeWidget {
    Q_OBJECT
public:
    TDataTree(TDataPanel* panel, QWidget* parent);
    TDataPanel* Panel() const { return panel_; }

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TDataPanel* panel_;
};

class TDataListView : public TQuorinListView {
    Q_OBJECT
public:
    TDataListView(TDataPanel* panel, QWidget* parent);
    TDataPanel* Panel() const { return panel_; }

protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TDataPanel* panel_;
    int lastRowUnder_ = -1; // the drop-target row when the pointer is over no row at the drop
};
