/*
 * Maps each folder row directly under one parent to its recorded modification time, keyed by
 * SAssocInd, by joining catalogue rows to their time rows.
 */
#include "core/catalogue/foldertimes.h"

#include "core/catalogue/sidetables.h"

#include <sqlite3.h>

namespace vantaro {

std::unordered_map<std::int32_t, std::int64_t> FolderTimesOf(const TCatalogueStore& store, std::int32_t parent,
                                                            std::string& problem) {
    std::unordered_map<std::int32_t, std::int64_t> out;
    // Rows with SAssocInd -1 are skipped, and rowid order makes emplace keep the earliest
    // duplicate.
    const char* sql = "SELECT c.SAssocInd, t.MTimeNs FROM Catalogue AS c INDEXED BY CatalogueParent JOIN "
                      "CatalogueTimes AS t ON t.RowId = c.rowid WHERE c.PAssocInd = ?1 AND c.SAssocInd <> -1 "
                      "ORDER BY c.rowid";
    const bool read = EachTimeRowUnder(store, sql, parent, [&](sqlite3_stmt* row) {
        if (sqlite3_column_type(row, 1) == SQLITE_INTEGER) // the first row of an index wins
            out.emplace(sqlite3_column_int(row, 0), sqlite3_column_int64(row, 1));
    }, problem);
    // A failed read gives an empty map, never a partial one.
    if (!read) out.clear();
    return out;
}

} // namespace vantaro
