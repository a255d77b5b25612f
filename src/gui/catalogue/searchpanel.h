#pragma once
// Search results view of a document window (panelSearch), shared by both batch searches.
#include <QWidget>

class TfrmCdChild;

class TSearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSearchPanel(TfrmCdChild* owner);
    ~TSearchPanel() override;

private:
    TfrmCdChild* owner_;
};
