#include "core/catalogue/foldertimes.h"

#include "core/catalogue/sidetables.h"

#include <sqlite3.h>

namespace vantaro {

std::unordered_map<std::int32_t, std::int64_t> FolderTimesOf(const TCatalogueStore& store, std::int32_t parent,
                                                            std::string& problem) {
    std::unordered_map<std::int32_t, std::int64_t> out;
    sqlite3* db = store.Connection();
    if (!db || !SideTablesOf(store).times) return out;
    sqlite3_stmt* raw = nullptr;
    const char* sql = "SELECT c.SAssocInd, t.MTimeNs FROM Catalogue AS c INDEXED BY CatalogueParent JOIN "
                      "CatalogueTimes AS t ON t.RowId = c.rowid WHERE c.PAssocInd = ?1 AND c.SAssocInd <> -1 "
                      "ORDER BY c.rowid";
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        problem = SideProblemText(store.FilePath(), sqlite3_errmsg(db));
        return out;
    }
    StatementHandle st(raw);
    sqlite3_bind_int(raw, 1, parent);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        if (sqlite3_column_type(raw, 1) == SQLITE_INTEGER)
            out.emplace(sqlite3_column_int(raw, 0), sqlite3_column_int64(raw, 1)); // the first row of an index wins
    if (rc != SQLITE_DONE) {
        problem = SideProblemText(store.FilePath(), sqlite3_errmsg(db));
        out.clear();
    }
    return out;
}

} // namespace vantaro
