#pragma once
// Every file row of one catalogue, read the way the batch search reads it, for the routines that
// compare catalogues (diff, duplicate groups).
#include "core/catalogue/batchsearch.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantaro {

struct TCatalogueFileRow {
    std::string_view path;   // WholePath
    std::int64_t size = -1;  // FileSizeCalculate; -1 when it is not a plain number
    std::int32_t parent = -1;
};

// Calls `folder` for every root and folder row and `file` for every file row, in storage order.
// False with the reason in `error` when the catalogue cannot be read or the scan was stopped.
bool ReadCatalogueRows(const std::string& path, const std::atomic<bool>& stop,
                       const std::function<void(const TBatchRowView&)>& folder,
                       const std::function<void(const TCatalogueFileRow&)>& file, std::string& error,
                       const std::function<void(std::int64_t rowsDone)>& progress = {});

} // namespace vantaro
