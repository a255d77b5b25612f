/*
 * Checks that file groups read from a catalogue list each folder's files in the order their rows
 * were appended, grouped by parent index even when no row names that parent as a folder. Each test
 * first writes a store with Prepare and Append, closing or committing it. It then builds the
 * groups with Read, from a read-only store, or ReadFile, from the path, and queries them per
 * folder index with ForEach, CountOf and FileCount. Path bytes that are not UTF-8 must come back
 * unchanged, both readers must agree whether the writer is closed or open, and a file that is no
 * catalogue must throw CatalogueError.
 */
#include "core/catalogue/filegroups.h"

#include "catalogue_fixture.h"

using namespace vantaro;
using namespace cattest;

namespace {

class FileGroupsTest : public TempFolder {};

// Joins each file's path and shown size with a bar, so one vector comparison checks both texts and
// their order; a folder without files gives an empty vector.
std::vector<std::string> PathsOf(const TCatalogueFileGroups& groups, int32_t folder) {
    std::vector<std::string> out;
    groups.ForEach(folder, [&](const TCatalogueFileGroups::File& f) {
        out.push_back(std::string(f.WholePath) + "|" + std::string(f.FileSizeShow));
    });
    return out;
}

} // namespace

TEST_F(FileGroupsTest, GroupsFilesByFolderInTableOrder) {
    {
        // The writer lives only inside this block, so it is gone before the same file is opened
        // read-only below.
        TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
        store.Append({0, -1, "/ root", "", ""});
        store.Append({-1, 0, "/cd/b.txt", "1字节", "1"});
        store.Append({1, 0, "/cd/sub", "", ""});
        store.Append({-1, 1, "/cd/sub/z.bin", "2字节", "2"});
        store.Append({-1, 0, "/cd/a.txt", "3字节", "3"});
        store.Append({-1, 7, "/cd/orphan", "4字节", "4"}); // parent never listed as a folder
        store.Append({-1, 1, "/cd/sub/y.bin", "5字节", "5"});
    }
    const TCatalogueStore store = TCatalogueStore::Open(Path("c.db"), TCatalogueStore::Access::ReadOnly);
    const TCatalogueFileGroups groups = TCatalogueFileGroups::Read(store);
    // Only rows whose own index is -1 are files: b.txt, z.bin, a.txt, orphan and y.bin make 5,
    // while the root and sub folder rows add none.
    EXPECT_EQ(groups.FileCount(), 5u);
    // Table order is kept, b.txt before a.txt, with no sorting by name, even though rows of folder
    // 1 lie between them.
    EXPECT_EQ(PathsOf(groups, 0), (std::vector<std::string>{"/cd/b.txt|1字节", "/cd/a.txt|3字节"}));
    EXPECT_EQ(PathsOf(groups, 1), (std::vector<std::string>{"/cd/sub/z.bin|2字节", "/cd/sub/y.bin|5字节"}));
    // Index 7 never appears as a folder row, yet its file is still grouped under it.
    EXPECT_EQ(PathsOf(groups, 7), (std::vector<std::string>{"/cd/orphan|4字节"}));
    EXPECT_EQ(groups.CountOf(1), 2u);
    // An index with no files counts 0, and ForEach calls nothing for it.
    EXPECT_EQ(groups.CountOf(42), 0u);
    EXPECT_TRUE(PathsOf(groups, 42).empty());
}

TEST_F(FileGroupsTest, TextsSurviveAcrossManyBlocks) {
    // Enough long paths to fill several storage blocks; each must come back byte for byte.
    const std::string tail(250, 'x');
    constexpr int kFiles = 40000;
    {
        TCatalogueStore store = TCatalogueStore::Prepare(Path("big.db"));
        store.Append({0, -1, "root", "", ""});
        // The 0xff byte makes every path invalid UTF-8, and the shown size carries the row number,
        // so the check below also proves the rows keep their order.
        for (int i = 0; i < kFiles; ++i)
            store.Append({-1, 0, "/d/" + std::to_string(i) + "\xff" + tail, std::to_string(i), ""});
    }
    const TCatalogueStore store = TCatalogueStore::Open(Path("big.db"), TCatalogueStore::Access::ReadOnly);
    int calls = 0;
    // The callback counts its calls and always returns true; the check below proves only that Read
    // calls it at least once.
    const TCatalogueFileGroups groups = TCatalogueFileGroups::Read(store, [&] { return ++calls > 0; });
    EXPECT_GT(calls, 0);
    int i = 0;
    bool allSame = true;
    groups.ForEach(0, [&](const TCatalogueFileGroups::File& f) {
        // Once one row differs, allSame stays false; i is both the count of calls and the number
        // each row was written with.
        allSame = allSame && f.WholePath == "/d/" + std::to_string(i) + "\xff" + tail && f.FileSizeShow == std::to_string(i);
        ++i;
    });
    EXPECT_EQ(i, kFiles);
    EXPECT_TRUE(allSame);
}

TEST_F(FileGroupsTest, ReadingTheFileGivesWhatTheStoreGives) {
    // Closed, the file is read from its pages; with its writer still open the rows are in the
    // log, and SQLite reads them.
    for (bool writerOpen : {false, true}) {
        SCOPED_TRACE(writerOpen ? "writer open" : "closed");
        const std::string path = Path(writerOpen ? "open.db" : "closed.db");
        TCatalogueStore writer = TCatalogueStore::Prepare(path);
        writer.Append({0, -1, "/ root", "", ""});
        for (int i = 0; i < 3000; ++i) {
            // Before every hundredth file, a folder row numbered i / 100 + 1 is added under the
            // root, so 3000 files make folders 1 to 30.
            if (i % 100 == 0) writer.Append({i / 100 + 1, 0, "/cd/d" + std::to_string(i / 100), "", ""});
            // Files with i % 7 == 0 (0, 7, 14, ...) go under 99, which has no folder row; the 0xfe
            // byte keeps the paths invalid UTF-8.
            writer.Append({-1, i % 7 == 0 ? 99 : i / 100 + 1, "/cd/d" + std::to_string(i / 100) + "/f\xfe" + std::to_string(i),
                           std::to_string(i) + "字节", std::to_string(i)});
        }
        // Committed in both rounds, but in the open round the writer is still held while both
        // readers run.
        writer.Commit();
        if (!writerOpen) writer.Close();
        const TCatalogueFileGroups fromFile = TCatalogueFileGroups::ReadFile(path);
        const TCatalogueFileGroups fromStore =
            TCatalogueFileGroups::Read(TCatalogueStore::Open(path, TCatalogueStore::Access::ReadOnly));
        EXPECT_EQ(fromFile.FileCount(), 3000u);
        EXPECT_EQ(fromFile.FileCount(), fromStore.FileCount());
        // Folder 0 has only folder rows as children, so both readers must agree on an empty list;
        // 1, 17 and 30 are ordinary folders, and 99 is the unlisted parent.
        for (int32_t folder : {0, 1, 17, 30, 99}) EXPECT_EQ(PathsOf(fromFile, folder), PathsOf(fromStore, folder));
    }
}

TEST_F(FileGroupsTest, ReadingAFileThatIsNoCatalogueFails) {
    const std::string path = Path("not.db");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("not a catalogue at all", f);
    std::fclose(f);
    EXPECT_THROW(TCatalogueFileGroups::ReadFile(path), CatalogueError);
}
