/*
 * Tests for UpdateCatalogueRoot, which re-reads the folder behind one root of a catalogue holding
 * two roots imported from folders a and b. After folder a is changed on disk in some way, updating
 * root 0 must leave the rows below it equal to those of a fresh import. It must count and list
 * each change, keep root B's rows and rowids untouched, and give new folders indices above the old
 * highest. Rows are compared by parent path rather than by index, so renumbered folders still
 * match. Failing, stopped or refused updates must leave every row and rowid as it was.
 */
#include "core/catalogue/catalogueupdate.h"

#include "catalogue_fixture.h"

#include <functional>
#include <map>
#include <sys/stat.h>

using namespace vantaro;
using namespace cattest;

namespace {

// A row below a root with its parent told by path ("" for the root), indices left out.
struct Below {
    // file is true for a file row. parent is the parent folder's path, relative to nothing. show
    // and calc are the two size strings.
    bool file;
    std::string parent, path, show, calc;
    bool operator==(const Below&) const = default;
};

// Lets gtest print a Below when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Below& b) {
    return os << (b.file ? "file " : "folder ") << b.path << " in '" << b.parent << "' " << b.calc;
}

// The rowid is kept with each row so the tests can check that rows keep their place in storage and
// not just their content.
struct Numbered {
    int64_t rowid;
    CatalogueRow row;
    bool operator==(const Numbered&) const = default;
};

std::vector<Numbered> AllRows(const std::string& catalogue) {
    std::vector<Numbered> rows;
    TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadOnly).ScanNumbered(false, [&](int64_t id, const CatalogueRow& r) {
        rows.push_back({id, r});
        return true;
    });
    return rows;
}

// The rows below the root of that index, in storage order.
std::vector<Below> RowsBelow(const std::string& catalogue, int32_t root) {
    // Maps a folder index to its path. The root is seeded with "", so its direct children show an
    // empty parent.
    std::map<int32_t, std::string> inside{{root, ""}};
    std::vector<Below> out;
    for (const auto& [id, r] : AllRows(catalogue)) {
        auto parent = inside.find(r.PAssocInd);
        // Roots are skipped, and so are rows whose parent has not been met yet, such as rows of
        // another root. Children are therefore found only when their parent comes earlier in
        // storage order.
        if (r.PAssocInd == kNoAssocInd || parent == inside.end()) continue;
        out.push_back({r.IsFile(), parent->second, r.WholePath, r.FileSizeShow, r.FileSizeCalculate});
        // A folder's path is recorded so that later rows can name it as their parent.
        if (!r.IsFile()) inside.emplace(r.SAssocInd, r.WholePath);
    }
    return out;
}

class StepHook : public ImportObserver {
public:
    explicit StepHook(std::function<void()> hook) : hook_(std::move(hook)) {}
    void Step(const std::string&) override {
        // Fires only on the second Step, once the walk is under way. Later steps do nothing.
        if (++steps_ == 2) hook_();
    }

private:
    std::function<void()> hook_;
    int steps_ = 0;
};

class CatalogueUpdateTest : public TempFolder {
protected:
    // a/                 (root 0)      b/          (root 4, imported second)
    //   Top.EXE 1536                     other.txt
    //   Sub Dir/                         Inner/
    //     inner.ini 0                      x.doc
    //     Deeper/
    //       z.hpp 3
    //   Empty/
    void SetUp() override {
        // The base SetUp runs first to create dir and point the environment into it.
        TempFolder::SetUp();
        a = Path("a");
        b = Path("b");
        fs::create_directories(a + "/Sub Dir/Deeper");
        fs::create_directories(a + "/Empty");
        WriteFile(a + "/Top.EXE", std::string(1536, 'x'));
        WriteFile(a + "/Sub Dir/inner.ini", "");
        WriteFile(a + "/Sub Dir/Deeper/z.hpp", "abc");
        fs::create_directories(b + "/Inner");
        WriteFile(b + "/other.txt", "o");
        WriteFile(b + "/Inner/x.doc", "dd");
        catalogue = Path("cat.db");
        TCatalogueStore store = TCatalogueStore::Prepare(catalogue);
        ImportTarget first;
        first.rootCaption = "/ 卷标： A";
        Import(store, a, first);
        ImportTarget second;
        // The second import continues numbering after the first, so B's root gets
        // first.lastAssocInd + 1.
        second.lastAssocInd = first.lastAssocInd;
        second.rootCaption = "/ 卷标： B";
        Import(store, b, second);
        rootB = first.lastAssocInd + 1;
    }

    static void Import(TCatalogueStore& store, const std::string& folder, ImportTarget& target) {
        ImportOptions options;
        options.startFolder = folder;
        options.includeSubfolders = true;
        std::atomic<bool> stop{false};
        ImportFolderTree(store, options, target, stop, nullptr);
        // Each import is committed before the next one starts.
        store.Commit();
    }

    TUpdateSummary Update(int32_t root, ImportObserver* observer = nullptr, std::atomic<bool>* stopFlag = nullptr) {
        ImportOptions options;
        options.startFolder = a;
        options.includeSubfolders = true;
        std::atomic<bool> never{false};
        // Always updates from folder a, whatever root number is passed.
        return UpdateCatalogueRoot(catalogue, root, options, stopFlag ? *stopFlag : never, observer);
    }

    // What a fresh import of folder a gives below its root.
    std::vector<Below> FreshImport() {
        const std::string fresh = Path("fresh.db");
        // An earlier fresh.db must go, because Prepare keeps an existing catalogue and would add a
        // second root to it.
        fs::remove(fresh);
        {
            TCatalogueStore store = TCatalogueStore::Prepare(fresh);
            ImportTarget target;
            target.rootCaption = "fresh";
            Import(store, a, target);
        }
        return RowsBelow(fresh, 0);
    }

    // Each change is shown as its kind character, a space, the path relative to base and a "/" for
    // folders. The old size follows unless the change is Added, and the new size unless it is
    // Removed. For example z.hpp grown from 3 to 7 bytes gives "~ Sub Dir/Deeper/z.hpp 3 7".
    static std::vector<std::string> Shown(const TUpdateSummary& s, const std::string& base) {
        std::vector<std::string> out;
        for (const auto& c : s.changes) {
            std::string line(1, static_cast<char>(c.kind));
            line += " " + c.path.substr(base.size() + 1) + (c.folder ? "/" : "");
            // Folder changes carry -1 for both sizes, so they must add up to -2.
            if (c.folder) EXPECT_EQ(c.oldSize + c.newSize, -2) << line;
            else if (c.kind != TCatalogueChange::Added) line += " " + std::to_string(c.oldSize);
            if (!c.folder && c.kind != TCatalogueChange::Removed) line += " " + std::to_string(c.newSize);
            out.push_back(line);
        }
        return out;
    }

    std::string a, b, catalogue;
    int32_t rootB = 0;
};

} // namespace

TEST_F(CatalogueUpdateTest, TreesChangedInEveryWayEndAsAFreshImportWithTheirChangesCounted) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        std::vector<int64_t> counts; // files +, -, ~; folders +, -
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&) {}, {0, 0, 0, 0, 0}, {}},
        {"added", [](const std::string& a) { WriteFile(a + "/Sub Dir/new.txt", "12345"); },
         {1, 0, 0, 0, 0}, {"+ Sub Dir/new.txt 5"}},
        {"removed", [](const std::string& a) { fs::remove(a + "/Top.EXE"); }, {0, 1, 0, 0, 0}, {"- Top.EXE 1536"}},
        {"resized", [](const std::string& a) { WriteFile(a + "/Sub Dir/Deeper/z.hpp", "abcdefg"); },
         {0, 0, 1, 0, 0}, {"~ Sub Dir/Deeper/z.hpp 3 7"}},
        {"renamed", [](const std::string& a) { fs::rename(a + "/Top.EXE", a + "/top.exe"); },
         {1, 1, 0, 0, 0}, {"- Top.EXE 1536", "+ top.exe 1536"}},
        {"folder moved", [](const std::string& a) { fs::rename(a + "/Sub Dir/Deeper", a + "/Empty/Deeper"); },
         {1, 1, 0, 1, 1},
         {"+ Empty/Deeper/", "+ Empty/Deeper/z.hpp 3", "- Sub Dir/Deeper/", "- Sub Dir/Deeper/z.hpp 3"}},
        {"folder emptied and removed", [](const std::string& a) { fs::remove_all(a + "/Sub Dir"); },
         {0, 2, 0, 0, 2},
         {"- Sub Dir/", "- Sub Dir/Deeper/", "- Sub Dir/Deeper/z.hpp 3", "- Sub Dir/inner.ini 0"}},
        {"everything at once",
         [](const std::string& a) {
             // Removing Empty is one folder removed. New and New/Two are two folders added, the
             // file inside them is one file added, and Top.EXE shrinking to 0 bytes is one resize,
             // giving the counts {1, 0, 1, 2, 1}.
             fs::remove_all(a + "/Empty");
             fs::create_directories(a + "/New/Two");
             WriteFile(a + "/New/Two/\xb9\xe2\xc5\xcc.txt", "gbk");
             WriteFile(a + "/Top.EXE", "");
         },
         {1, 0, 1, 2, 1},
         {"- Empty/", "+ New/", "+ New/Two/", "+ New/Two/\xb9\xe2\xc5\xcc.txt 3", "~ Top.EXE 1536 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case changed folder a and the catalogue, so every later case rebuilds both
        // from scratch.
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        const auto rowsOfB = RowsBelow(catalogue, rootB);
        const auto before = AllRows(catalogue);
        // The highest folder index before the update. New folders must be numbered above it.
        const int32_t highest = TCatalogueStore::Open(catalogue).MaxAssocInd();
        c.change(a);

        const TUpdateSummary s = Update(0);
        EXPECT_FALSE(s.stopped);
        EXPECT_EQ((std::vector<int64_t>{s.filesAdded, s.filesRemoved, s.filesResized, s.foldersAdded, s.foldersRemoved}),
                  c.counts);
        EXPECT_EQ(Shown(s, a), c.shown);
        // Rows are compared by parent path, so they match a fresh import even though the update
        // numbers its folders differently.
        EXPECT_EQ(RowsBelow(catalogue, 0), FreshImport());
        // The other root keeps its rows, indices and place; the updated root keeps its row.
        const auto after = AllRows(catalogue);
        EXPECT_EQ(RowsBelow(catalogue, rootB), rowsOfB);
        for (const auto& row : before) {
            // Both root rows, and every row whose index or parent belongs to root B, must still
            // exist with the same rowid and content.
            if (row.row.PAssocInd == kNoAssocInd || row.row.SAssocInd >= rootB || row.row.PAssocInd >= rootB) {
                EXPECT_NE(std::find(after.begin(), after.end(), row), after.end()) << row.row.WholePath;
            }
        }
        if (c.shown.empty()) {
            EXPECT_EQ(after, before); // nothing to write
        } else {
            for (const auto& row : after) {
                // Rows with a rowid past the old last one are new. The folders among them must
                // take indices above the old highest, so they cannot collide with B's.
                if (row.rowid > before.back().rowid && !row.row.IsFile()) {
                    EXPECT_GT(row.row.SAssocInd, highest);
                }
            }
        }
    }
}

TEST_F(CatalogueUpdateTest, DiscGoneStopOrFailureLeavesTheCatalogueAsItWas) {
    // A file is added before every case, so each update would have something to write. The
    // catalogue still being unchanged afterwards shows that nothing was applied.
    WriteFile(a + "/later.txt", "changed meanwhile");
    const auto before = AllRows(catalogue);
    struct Case {
        const char* name;
        std::function<void(std::atomic<bool>&)> during; // at the walk's second step
        int32_t root = 0;
        bool throws = true;
    };
    const std::vector<Case> cases = {
        {"disc taken out", [this](std::atomic<bool>&) { fs::rename(a, Path("elsewhere")); }},
        {"disc emptied and replaced", [this](std::atomic<bool>&) {
             // Folder a is replaced by an empty folder of the same name partway through the walk.
             fs::rename(a, Path("elsewhere"));
             fs::create_directories(a);
         }},
        {"stopped", [](std::atomic<bool>& stop) { stop = true; }, 0, false},
        {"no such root", [](std::atomic<bool>&) {}, 99},
        {"a folder is no root", [](std::atomic<bool>&) {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop{false};
        StepHook hook([&] { c.during(stop); });
        if (c.throws) {
            EXPECT_THROW(Update(c.root, &hook, &stop), CatalogueError);
        } else {
            EXPECT_TRUE(Update(c.root, &hook, &stop).stopped);
        }
        EXPECT_EQ(AllRows(catalogue), before);
        // Puts the moved folder back. When an empty replacement stands in its place, that
        // replacement is deleted first.
        if (!fs::exists(a)) fs::rename(Path("elsewhere"), a);
        if (fs::exists(Path("elsewhere"))) {
            fs::remove_all(a);
            fs::rename(Path("elsewhere"), a);
        }
        // No temporary file is left beside the catalogue.
        for (const auto& name : Listing(dir)) EXPECT_EQ(name.find(".cdvault-tmp"), std::string::npos) << name;
    }
}

TEST_F(CatalogueUpdateTest, ReadOnlyCatalogueIsRefusedUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    WriteFile(a + "/later.txt", "x");
    const auto before = AllRows(catalogue);
    ::chmod(catalogue.c_str(), 0444);
    EXPECT_THROW(Update(0), CatalogueError);
    EXPECT_EQ(AllRows(catalogue), before);
}

TEST_F(CatalogueUpdateTest, RootsKnowTheirFolders) {
    // Each root must report the folder it was imported from, in catalogue order.
    const auto roots = CatalogueRoots(TCatalogueStore::Open(catalogue));
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].index, 0);
    EXPECT_EQ(roots[0].folder, a);
    EXPECT_EQ(roots[1].index, rootB);
    EXPECT_EQ(roots[1].caption, "/ 卷标： B");
    EXPECT_EQ(roots[1].folder, b);
}
