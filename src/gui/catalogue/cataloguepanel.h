#pragma once
// Catalogue view of a document window (panelpi): folder tree tvpi, splitter, file list lvpi.
#include <QWidget>

class TfrmCdChild;

class TCataloguePanel : public QWidget {
    Q_OBJECT
public:
    explicit TCataloguePanel(TfrmCdChild* owner);
    ~TCataloguePanel() override;

    // Loads the catalogue at the owner's CataloguePath into the tree, records it in the history.
    // Returns false (after telling the user) when the file cannot be read as a catalogue.
    bool LoadCatalogue(const QString& path);

private:
    TfrmCdChild* owner_;
};
