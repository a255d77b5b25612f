#pragma once
// The recorded modification times of the folder rows directly under one folder, for the file list.
#include "core/catalogue/cataloguestore.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantaro {

// By the folder row's SAssocInd; folders without a recorded time are left out. Empty (with problem
// set, unless the catalogue simply has no times) when the times cannot be read.
std::unordered_map<std::int32_t, std::int64_t> FolderTimesOf(const TCatalogueStore& store, std::int32_t parent,
                                                            std::string& problem);

} // namespace vantaro
