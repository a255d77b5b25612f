#pragma once
// The sources of the navigation submenus of a catalogue window and of a personal data window,
// read from the window's tree and its file when a navigate command runs.
#include "gui/app/navmenubuild.h"

#include <functional>
#include <memory>

class TDocumentWindow;

// Called between steps of a long read; its answer is not asked for (the builds do not stop).
using TNavProgress = std::function<void()>;

// The catalogue tree of window and, for each folder node, the files whose PAssocInd is the
// node's index, read in one pass of the table. std::runtime_error with a message for the user
// when the catalogue cannot be read.
std::shared_ptr<TNavSource> CatalogueNavSource(TDocumentWindow* window, const TNavProgress& step = {});

// The category tree of window and the web address, contact and serial key records of each
// category as the file holds them now. std::runtime_error with a message for the user when the
// file has gone or cannot be read.
std::shared_ptr<TNavSource> DataNavSource(TDocumentWindow* window, const TNavProgress& step = {});
