#pragma once
// A folder imported into a new catalogue by the core's walk, for tests that start from one.
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/importwalk.h"
#include "gui/common/qtext.h"

#include <QString>

#include <atomic>
#include <string>

struct TTestImport {
    bool subfolders = true;
    bool hash = false; // checksums of the files
};

// `folder` as the only root of the new catalogue file `catalogue`, captioned `caption`.
inline void ImportIntoNewCatalogue(const QString& catalogue, const QString& folder, const std::string& caption,
                                   TTestImport how = {}) {
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(catalogue));
    vantaro::ImportOptions options;
    options.startFolder = fromQ(folder);
    options.includeSubfolders = how.subfolders;
    options.hashFiles = how.hash;
    vantaro::ImportTarget target;
    target.rootCaption = caption;
    std::atomic<bool> stop{false};
    vantaro::ImportFolderTree(store, options, target, stop, nullptr);
    store.Close();
}
