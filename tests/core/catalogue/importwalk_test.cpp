/*
 * Checks the walk that turns a folder tree into catalogue rows. Rows come depth first, each
 * folder's subfolders before its files; folder indices rise from the target's lastAssocInd; and
 * CountFolderTree agrees with the rows written. Each test receives the fixture's sample tree under
 * src, then runs ImportFolderTree or ImportFileList into a prepared store, commits, and reads the
 * stored rows back. ImportTarget carries the root caption, an optional parent folder and
 * lastAssocInd, which the walk leaves at the highest index used, so a later import into the same
 * store continues from it. Further cases cover odd names and links, unreadable folders, stopping,
 * and a catalogue lying inside the tree it scans.
 */
#include "core/catalogue/importwalk.h"

#include "catalogue_fixture.h"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
using namespace cattest;

namespace {

class ImportWalkTest : public TempFolder {
protected:
    // Every test starts from a fresh copy of the sample tree, which holds Sub Dir, Sub
    // Dir/Deeper/z.hpp, Sub Dir/inner.ini and Top.EXE.
    void SetUp() override {
        TempFolder::SetUp();
        src = Path("src");
        WriteSampleFolder(src);
    }

    // Runs the walk with no observer and a stop flag that stays false, then commits so StoredRows
    // sees every row, including rows an earlier import left in the same store.
    std::vector<CatalogueRow> Import(ImportOptions options, ImportTarget& target, TCatalogueStore& store) {
        std::atomic<bool> stop{false};
        ImportFolderTree(store, options, target, stop, nullptr);
        store.Commit();
        return StoredRows(store);
    }

    std::string src;
};

// Keeps every row and every step path the walk reports, in the order of the calls.
class Recorder : public ImportObserver {
public:
    void RowAdded(const CatalogueRow& row) override { rows.push_back(row); }
    void Step(const std::string& path) override { steps.push_back(path); }
    std::vector<CatalogueRow> rows;
    std::vector<std::string> steps;
};

} // namespace

TEST_F(ImportWalkTest, FolderModeRowsAreDepthFirstWithSubfoldersBeforeFiles) {
    struct Case {
        const char* name;
        bool subfolders;
        bool filter;
        std::vector<CatalogueRow> expected; // root row first, added below
    };
    const std::string s = "/src";
    const std::vector<Case> cases = {
        {"whole tree",
         true,
         false,
         {{1, 0, s + "/Sub Dir", "", ""},
          {2, 1, s + "/Sub Dir/Deeper", "", ""},
          {-1, 2, s + "/Sub Dir/Deeper/z.hpp", "3字节", "3"},
          {-1, 1, s + "/Sub Dir/inner.ini", "0字节", "0"},
          {-1, 0, s + "/Top.EXE", "1.50KB  (1536字节)", "1536"}}},
        {"top only",
         false,
         false,
         {{1, 0, s + "/Sub Dir", "", ""}, {-1, 0, s + "/Top.EXE", "1.50KB  (1536字节)", "1536"}}},
        {"only .hpp and .exe",
         true,
         true,
         {{1, 0, s + "/Sub Dir", "", ""},
          {2, 1, s + "/Sub Dir/Deeper", "", ""},
          {-1, 2, s + "/Sub Dir/Deeper/z.hpp", "3字节", "3"},
          {-1, 0, s + "/Top.EXE", "1.50KB  (1536字节)", "1536"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCatalogueStore store = TCatalogueStore::Prepare(Path(std::string(c.name) + ".db"));
        // The options are start folder, subfolders, filter on and kept suffixes; Top.EXE passing
        // the .exe filter shows the suffix match ignores case, and folder rows stay even when
        // filtered.
        ImportOptions options{src, c.subfolders, c.filter, {".hpp", ".exe"}};
        ImportTarget target;
        target.rootCaption = "/ 卷标： test";
        auto rows = Import(options, target, store);
        std::vector<CatalogueRow> expected = {{0, -1, "/ 卷标： test", "", ""}};
        for (auto r : c.expected) {
            r.WholePath = dir + r.WholePath;
            expected.push_back(r);
        }
        EXPECT_EQ(rows, expected);
        // lastAssocInd ends at the highest folder index given out: 2 when Deeper is walked, 1 when
        // only Sub Dir is listed.
        EXPECT_EQ(target.lastAssocInd, c.subfolders ? 2 : 1);

        std::atomic<bool> stop{false};
        ImportCounts counts = CountFolderTree(options, stop, nullptr);
        int64_t folders = 0, files = 0;
        for (const auto& r : rows) (r.IsFile() ? files : folders)++;
        // CountFolderTree must predict the walk without writing it, so its counts equal the rows
        // produced, less the root.
        EXPECT_EQ(counts.folders, folders - 1); // the root row is not counted
        EXPECT_EQ(counts.files, files);
    }
}

TEST_F(ImportWalkTest, SiblingFoldersEachComeWithEverythingBeneathThemBeforeTheParentsFiles) {
    // Adds three sibling folders, each with a subfolder and one file, so spans of several levels
    // must nest without overlapping.
    for (const char* d : {"a", "b", "c"}) {
        fs::create_directories(src + "/" + d + "/in");
        WriteFile(src + "/" + d + "/in/f", "1");
    }
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    ImportTarget target;
    auto rows = Import({src, true, false, {}}, target, store);
    // Every row follows its parent's span directly (spans are contiguous), indices increase, and no
    // subfolder of a folder comes after one of that folder's files.
    std::map<int32_t, size_t> position, lastInside;
    std::set<int32_t> filesStarted;
    int32_t lastIndex = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.PAssocInd != -1) {
            ASSERT_TRUE(position.count(r.PAssocInd)) << r.WholePath;
            // The parent's span must end at the previous row, so nothing outside the parent can
            // come between the parent and its child.
            EXPECT_EQ(lastInside[r.PAssocInd], i - 1) << r.WholePath;
            if (r.IsFile())
                filesStarted.insert(r.PAssocInd);
            else
                EXPECT_FALSE(filesStarted.count(r.PAssocInd)) << r.WholePath;
        }
        if (!r.IsFile()) {
            EXPECT_GT(r.SAssocInd, lastIndex);
            lastIndex = r.SAssocInd;
            position[r.SAssocInd] = i;
            lastInside[r.SAssocInd] = i;
        }
        // Extends the span of every ancestor to this row: position finds each parent's row, and
        // the root's -1 ends the climb.
        for (int32_t p = r.PAssocInd; p != -1; p = rows[position[p]].PAssocInd) lastInside[p] = i;
    }
    EXPECT_EQ(rows.size(), 6u + 3 * 3u); // the fixture, then a folder, its subfolder and one file per letter
}

TEST_F(ImportWalkTest, ImportIntoASelectedFolderAndAfterClearingContinuesTheIndices) {
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    ImportTarget target;
    Import({src, true, false, {}}, target, store);
    // The first import gave out indices 1 (Sub Dir) and 2 (Deeper).
    ASSERT_EQ(target.lastAssocInd, 2);

    // Into folder 2: no root row, no row for the scanned folder itself.
    ImportTarget into;
    into.parent = 2;
    // Starting from the store's highest index makes the new folder 3, so it cannot reuse a number
    // already in the store.
    into.lastAssocInd = store.MaxAssocInd();
    // Six rows from before plus Deeper, z.hpp and inner.ini; the scanned Sub Dir itself gets no
    // new row.
    auto rows = Import({src + "/Sub Dir", true, false, {}}, into, store);
    ASSERT_EQ(rows.size(), 6u + 3u);
    // Deeper is numbered 3 under 2; rows[7], z.hpp, sits under 3, and rows[8], inner.ini, hangs
    // directly on folder 2.
    EXPECT_EQ(rows[6], (CatalogueRow{3, 2, src + "/Sub Dir/Deeper", "", ""}));
    EXPECT_EQ(rows[8].PAssocInd, 2);

    // Clearing keeps the counter: the new root is numbered above everything used before.
    store.Clear();
    into.parent.reset();
    rows = Import({src, false, false, {}}, into, store);
    ASSERT_FALSE(rows.empty());
    // Root 4 is one above the 3 used before clearing, and Sub Dir below it becomes 5.
    EXPECT_EQ(rows[0].SAssocInd, 4);
    EXPECT_EQ(rows[0].PAssocInd, -1);
    EXPECT_EQ(rows[1].SAssocInd, 5);
}

TEST_F(ImportWalkTest, FileModeWritesTheChosenFilesInOrderWithoutFilter) {
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    ImportTarget target;
    target.rootCaption = "root";
    Recorder rec;
    // The names are relative to src and are written in the order given, both directly under root
    // 0, with no row for Sub Dir and no suffix filter applied.
    ImportFileList(store, src, {"Top.EXE", "Sub Dir/inner.ini"}, target, &rec);
    store.Commit();
    const std::vector<CatalogueRow> expected = {
        {0, -1, "root", "", ""},
        {-1, 0, src + "/Top.EXE", "1.50KB  (1536字节)", "1536"},
        {-1, 0, src + "/Sub Dir/inner.ini", "0字节", "0"},
    };
    EXPECT_EQ(StoredRows(store), expected);
    // The observer receives exactly the stored rows, root included.
    EXPECT_EQ(rec.rows, expected);
}

TEST_F(ImportWalkTest, OddNamesKeepTheirBytesAndLinksAreFiles) {
    const std::vector<std::string> names = {"with space", "中文 名字.TXT", "new\nline", std::string("bad\xff\xfe") + "x",
                                            "Mixed.Case.Ext"};
    fs::create_directory(Path("odd"));
    for (const auto& n : names) WriteFile(Path("odd/" + n), "z");
    fs::create_directory(Path("odd/Folder"));
    ASSERT_EQ(::symlink("..", Path("odd/Folder/loop").c_str()), 0);       // a loop
    ASSERT_EQ(::symlink(src.c_str(), Path("odd/to-src").c_str()), 0);     // a folder elsewhere
    ASSERT_EQ(::symlink("missing", Path("odd/dangling").c_str()), 0);     // nothing at all

    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    ImportTarget target;
    auto rows = Import({Path("odd"), true, false, {}}, target, store);
    std::set<std::string> files, folders;
    for (const auto& r : rows) {
        if (r.PAssocInd == -1) continue;
        (r.IsFile() ? files : folders).insert(r.WholePath.substr(Path("odd/").size()));
    }
    std::set<std::string> expected(names.begin(), names.end());
    // Each link, whether it points at a loop, at another folder or at nothing, is listed as a file
    // and not followed, so no rows from src or from above odd appear.
    expected.insert({"Folder/loop", "to-src", "dangling"});
    EXPECT_EQ(files, expected);
    EXPECT_EQ(folders, std::set<std::string>{"Folder"});
}

TEST_F(ImportWalkTest, UnreadableFolderIsListedButItsContentIsPassedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    ::chmod((src + "/Sub Dir").c_str(), 0);
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    ImportTarget target;
    auto rows = Import({src, true, false, {}}, target, store);
    ::chmod((src + "/Sub Dir").c_str(), 0755);
    // Root, Sub Dir and Top.EXE only: the folder row is kept, but Deeper and the two files beneath
    // it are absent.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].WholePath, src + "/Sub Dir");
    EXPECT_EQ(rows[2].WholePath, src + "/Top.EXE");
}

TEST_F(ImportWalkTest, StopEndsTheWalkAndKeepsWhatWasWritten) {
    class StopAfterFirstFolder : public ImportObserver {
    public:
        explicit StopAfterFirstFolder(std::atomic<bool>& s) : stop(s) {}
        void RowAdded(const CatalogueRow& row) override {
            // Setting stop when Sub Dir, index 1, is reported makes it the last row written.
            if (row.SAssocInd == 1) stop = true;
        }
        std::atomic<bool>& stop;
    };
    std::atomic<bool> stop{false};
    StopAfterFirstFolder obs(stop);
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    ImportTarget target;
    ImportFolderTree(store, {src, true, false, {}}, target, stop, &obs);
    // Closing and reopening shows what reached the file: the root and Sub Dir only.
    store.Close();
    auto rows = StoredRows(TCatalogueStore::Open(Path("c.db")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].WholePath, src + "/Sub Dir");

    // Stopped before it starts: only the root row is made.
    TCatalogueStore other = TCatalogueStore::Prepare(Path("d.db"));
    ImportTarget fresh;
    // The stop flag is still true from the first walk, so this walk writes only the root row.
    ImportFolderTree(other, {src, true, false, {}}, fresh, stop, nullptr);
    other.Commit();
    EXPECT_EQ(other.RowCount(), 1);
    // With stop already set, counting finds no folders either.
    EXPECT_EQ(CountFolderTree({src, true, false, {}}, stop, nullptr).folders, 0);
}

TEST_F(ImportWalkTest, CatalogueInsideTheTreeDoesNotListItself) {
    // The catalogue and its log files exist only while it is written; a row for them would name
    // a half-written size or files that are gone once it is closed.
    TCatalogueStore store = TCatalogueStore::Prepare(src + "/Sub Dir/self.db");
    store.Append({100, -1, "x", "", ""}); // opens the write log beside it
    ASSERT_TRUE(fs::exists(src + "/Sub Dir/self.db-wal"));
    ImportOptions options{src, true, false, {}};
    // The store's own path is passed as catalogueFile, so the walk leaves out self.db and its log
    // beside it.
    options.catalogueFile = store.FilePath();
    ImportTarget target;
    target.rootCaption = "/ 卷标： test";
    Recorder recorder;
    std::atomic<bool> stop{false};
    ImportFolderTree(store, options, target, stop, &recorder);
    for (const auto& row : recorder.rows) EXPECT_EQ(row.WholePath.find("self.db"), std::string::npos) << row.WholePath;
    EXPECT_EQ(recorder.rows.size(), 6u); // root, two folders, three files
}
