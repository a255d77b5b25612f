// Sizes at the edge: folders 1,000 levels deep and names of 4,096 bytes pass through every
// reader and writer unharmed.
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "core/common/encoding.h"
#include "core/common/history.h"
#include "core/databook/datafile.h"
#include "core/databook/quorinini.h"
#include "core/platform/registry.h"

#include "catalogue/catalogue_fixture.h"
#include "process_helpers.h"

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

using namespace vantaro;
using namespace reltest;

namespace {

class LimitsTest : public cattest::TempFolder {};

// 4,096 bytes of text that is not plain ASCII, with a character split nowhere.
std::string LongName() {
    std::string s;
    while (s.size() + 3 <= 4096) s += "光";
    return s + std::string(4096 - s.size(), 'x');
}

} // namespace

TEST_F(LimitsTest, FoldersAThousandLevelsDeepAreImportedAndSearched) {
    std::string deepest = Path("tree");
    ::mkdir(deepest.c_str(), 0755);
    // Each level adds "/d", so the file sits 1000 folders below the tree.
    for (int level = 0; level < 1000; ++level) {
        deepest += "/d";
        ASSERT_EQ(::mkdir(deepest.c_str(), 0755), 0) << level;
    }
    cattest::WriteFile(deepest + "/bottom.txt", "x");
    const Exit e = RunCli({"import", Path("tree"), Path("deep.db")}, Path("err.txt"));
    ASSERT_EQ(e.code, 0) << e.err;

    const std::vector<CatalogueRow> rows = cattest::StoredRows(Path("deep.db"));
    // One row for the root, one for each of the 1000 folders, and one for the file: 1002.
    ASSERT_EQ(rows.size(), 1u + 1000u + 1u);
    EXPECT_EQ(rows.back().WholePath, deepest + "/bottom.txt");
    // The file's parent index is 1000, the row of the deepest folder when the root is row 0 and
    // the levels follow in order.
    EXPECT_EQ(rows.back().PAssocInd, 1000);

    struct Found : TBatchSearchObserver {
        std::vector<TBatchHit> hits;
        void HitsFound(std::vector<TBatchHit>& found) override { hits.insert(hits.end(), found.begin(), found.end()); }
    } found;
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "bottom";
    const std::atomic<bool> stop{false};
    SearchCatalogues({{Path("deep.db"), true}}, criteria, stop, found);
    ASSERT_EQ(found.hits.size(), 1u);
    EXPECT_EQ(found.hits[0].folder, LowerAscii(deepest)); // shown lower case, as every hit is

    // ls must also succeed on the deep catalogue when given 1000 as an argument.
    const Exit ls = RunCli({"ls", Path("deep.db"), "1000"}, Path("err.txt"));
    EXPECT_EQ(ls.code, 0) << ls.err;
}

TEST_F(LimitsTest, NamesOf4096BytesSurviveEveryWriteAndRead) {
    const std::string name = LongName();
    ASSERT_EQ(name.size(), 4096u);
    // Each round trip writes the long name and returns what a fresh read gives back, or an empty
    // string when nothing usable came back, so every failure shows as a mismatch.
    const std::pair<const char*, std::function<std::string()>> roundTrips[] = {
        {"data file record",
         [&] {
             auto book = CreateNewDataFile(Path("book.qdf"));
             book->Update([&](IniDocument& d) { WriteRecords(d, 0, kTypeWeb, {{{name, "http://example.org/"}, 17, false}}); });
             const auto rows = ReadRecords(*TQuorinIniFile(Path("book.qdf"), 2).Snapshot(), 0, kTypeWeb);
             return rows.size() == 1 ? rows[0].fields.at(0) : std::string();
         }},
        {"history entry",
         [&] {
             THistory(Path("history")).AddDataSearchText(name);
             const THistory again(Path("history"));
             const auto& texts = again.DataSearchTexts();
             return texts.empty() ? std::string() : texts.back();
         }},
        {"registry value",
         [&] {
             // The name serves at once as part of the key path, the value name and the value.
             RegWriteText(RegRoot::CurrentUser, "Software\\Vantaro\\" + name, name, name);
             return RegReadText(RegRoot::CurrentUser, "Software\\Vantaro\\" + name, name);
         }},
        {"catalogue path",
         [&] {
             TCatalogueStore store = TCatalogueStore::Prepare(Path("long.db"));
             // Row 0 is the root; the next row names row 0 as its parent, and it is the only file
             // row in the store.
             store.Append({0, -1, "/m 卷标： L", "", ""});
             store.Append({-1, 0, "/m/" + name, "1字节", "1"});
             store.Close();
             std::string path;
             TCatalogueStore::Open(Path("long.db")).FilesOf(0, [&](const CatalogueRow& r) {
                 // substr(3) drops the "/m/" prefix, leaving only the name to compare.
                 path = r.WholePath.substr(3);
                 return false;
             });
             return path;
         }},
    };
    for (const auto& [what, roundTrip] : roundTrips) {
        SCOPED_TRACE(what);
        EXPECT_EQ(roundTrip(), name);
    }
}
