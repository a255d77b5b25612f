/*
 * Adapts the core update to a worker thread. Work sets import options for the root's folder,
 * subfolders included, and stores the summary. The observer callbacks forward to the base class's
 * throttled reports.
 */
#include "gui/catalogue/updatethread.h"

TUpdateCatalogueThread::TUpdateCatalogueThread(std::string cataloguePath, int32_t root, std::string folder,
                                               TStopFlag stop)
    : TCatalogueRootThread("TUpdateCatalogueThread", std::move(cataloguePath), root, std::move(folder),
                           std::move(stop)) {}

void TUpdateCatalogueThread::Work() {
    vantaro::ImportOptions options;
    options.startFolder = folder_;
    options.includeSubfolders = true;
    // `this` is the observer, so Step and Hashing run on the worker thread.
    summary_ = vantaro::UpdateCatalogueRoot(cataloguePath_, root_, options, *stop_, this);
}
