#pragma once
// Reading catalogues for the batch search: only what the tests need, without a copy per row.
#include "catalogue/batchsearch.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantaro {

// True when the file that holds the catalogue named by path exists.
bool CatalogueFileExists(const std::string& path);

// How a catalogue's rows were (or are to be) read: straight from the file's pages, or through an
// SQLite connection, which is always used for a file with a pending log or of a shape the page
// reader does not take.
enum class TCatalogueReadRoute { Auto, Pages, Sqlite };

// Opens the catalogue read-only, reports its row count to `opened`, then hands every row in storage
// order to `visit` until it returns false. On failure returns false with the reason in `error`.
// `route` Sqlite forces the connection; `taken`, when given, tells which way was used.
bool ScanCatalogueForSearch(const std::string& path,
                            const std::function<void(std::int64_t rowCount)>& opened,
                            const std::function<bool(const TBatchRowView& row, std::string_view sizeShow)>& visit,
                            std::string& error,
                            TCatalogueReadRoute route = TCatalogueReadRoute::Auto,
                            TCatalogueReadRoute* taken = nullptr);

} // namespace vantaro
