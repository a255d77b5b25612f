#include "catalogue/batchsearch_reader.h"

#include "catalogue/cataloguestore.h"

#include <sys/stat.h>

namespace vantaro {

bool CatalogueFileExists(const std::string& path) {
    struct stat st {};
    std::string file = CatalogueFileFor(path);
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ScanCatalogueForSearch(const std::string& path,
                            const std::function<void(std::int64_t)>& opened,
                            const std::function<bool(const TBatchRowView&, std::string_view)>& visit,
                            std::string& error) {
    try {
        TCatalogueStore store = TCatalogueStore::Open(path, TCatalogueStore::Access::ReadOnly);
        opened(store.RowCount());
        store.Scan([&](const CatalogueRow& r) {
            TBatchRowView row;
            row.sAssocInd = r.SAssocInd;
            row.pAssocInd = r.PAssocInd;
            row.wholePath = r.WholePath;
            row.sizeCalculate = r.FileSizeCalculate;
            return visit(row, r.FileSizeShow);
        });
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace vantaro
