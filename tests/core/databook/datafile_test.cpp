/*
 * Tests of the data file layer and of the category reorganising helpers. Files are written as raw
 * INI text with CR LF lines: an [addrclass] table of numbered category entries (htype, hassociate,
 * hCategoryName, hlevel) and one section per category id holding numbered records. They are then
 * read back through TQuorinIniFile or an IniDocument. Many cases feed damaged tables, such as
 * huge, negative or junk counts, stray high indexes, and missing or repeated ids. They check that
 * readers take only the entries present and give each category an id of its own, while the
 * reorganising cases work on CategoryList values with no file.
 */
#include "core/databook/datafile.h"
#include "core/databook/reorganise.h"

#include "databook_fixture.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;

namespace {

// Builds an [addrclass] table from (id, level) pairs and names entry i "c" followed by i. A
// negative count writes the number of pairs; any other count is written as given, so a table can
// claim more or fewer entries than it holds.
std::string CategoryTable(const std::vector<std::pair<int, int>>& idLevels, int count = -1) {
    std::string s = "[addrclass]\r\ncount=" + std::to_string(count < 0 ? idLevels.size() : count) + "\r\n";
    for (size_t i = 0; i < idLevels.size(); ++i) {
        std::string k = std::to_string(i) + ".";
        s += k + "htype=1\r\n" + k + "hassociate=" + std::to_string(idLevels[i].first) + "\r\n" + k +
             "hCategoryName=c" + std::to_string(i) + "\r\n" + k + "hlevel=" + std::to_string(idLevels[i].second) +
             "\r\n";
    }
    return s;
}

std::vector<int> Depths(const CategoryList& t) {
    std::vector<int> d;
    for (const auto& n : t) d.push_back(n.depth);
    return d;
}

std::vector<std::string> Names(const CategoryList& t) {
    std::vector<std::string> d;
    for (const auto& n : t) d.push_back(n.name);
    return d;
}

RecordRow Row(std::string name, int image = 17) { return RecordRow{{std::move(name), "http://x"}, image, false}; }

} // namespace

class DataFileTest : public DataBookTest {};

// Whatever the file held before is replaced wholly: the new file holds a selection of 2 and three
// top-level categories of types 1, 3 and 5 with ids 0, 1 and 2.
TEST_F(DataFileTest, NewFileHoldsExactlyTheDefaultKeys) {
    const std::string path = Path("n.qdf");
    WriteBytes(path, "[old]\r\nk=1\r\n");
    CreateNewDataFile(path);
    EXPECT_EQ(ReadBytes(path),
              "[DataOption]\r\nLastSelInd=2\r\n[addrclass]\r\ncount=3\r\n"
              "0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=\xCD\xF8\xD6\xB7\r\n0.hlevel=0\r\n"
              "1.htype=3\r\n1.hassociate=1\r\n1.hCategoryName=\xB8\xF6\xC8\xCB\xD0\xC5\xCF\xA2\xB2\xBE\r\n1.hlevel=0\r\n"
              "2.htype=5\r\n2.hassociate=2\r\n2.hCategoryName=CDKEY\r\n2.hlevel=0\r\n");
}

TEST(CategoryTree, DepthsFromLevels) {
    struct Case {
        std::vector<int> levels, depths;
    } cases[] = {
        {{0, 1, 2, 1, 0}, {0, 1, 2, 1, 0}},
        {{0, 2}, {0, 1}},          // a level more than one below still hangs under the previous one
        {{2, 1, 0}, {0, 1, 0}},    // a first category above level 0 goes to the top level
        {{0, 1, 2, 3, 1}, {0, 1, 2, 3, 1}},
        {{0, 1, -3, 7}, {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        // The first category is placed against a previous depth of -1. Traced for {0, 2}: 0 gives
        // 0, then level 2 after depth 0 gives 1. So a category is never more than one level below
        // the one before it, and a negative level gives 0.
        for (int l : c.levels) got.push_back(PlacedDepth(got.empty() ? -1 : got.back(), l));
        EXPECT_EQ(got, c.depths);
    }
}

TEST_F(DataFileTest, LoadReadsTreeIdsAndSelection) {
    const std::string path = Path("t.qdf");
    WriteBytes(path, CategoryTable({{0, 0}, {5, 1}, {3, 2}}) + "[DataOption]\r\nLastSelInd=1\r\n");
    TQuorinIniFile f(path, 2);
    std::atomic<bool> stop{false};
    int steps = 0, total = -1;
    // The callback hears progress as (entries done, entries in all), and its last call reports 3
    // of 3.
    LoadedTree t = LoadCategoryTree(f, stop, [&](int done, int max) {
        steps = done;
        total = max;
    });
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(Depths(t.nodes), (std::vector<int>{0, 1, 2}));
    // The ids read are 0, 5 and 3, and the highest of them is kept.
    EXPECT_EQ(t.lastCategoryId, 5);
    EXPECT_EQ(t.lastSelInd, 1);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(total, 3);

    // A stop before the second entry leaves a partial tree, marked as such.
    t = LoadCategoryTree(f, stop, [&](int done, int) {
        // stop is the flag LoadCategoryTree reads, so setting it from the callback ends the load
        // after one entry.
        if (done == 1) stop = true;
    });
    EXPECT_FALSE(t.complete);
    EXPECT_EQ(t.nodes.size(), 1u);
}

TEST_F(DataFileTest, DamagedCountsReadWhatIsThere) {
    struct Case {
        const char* count;
        size_t nodes;
    } cases[] = {{"-5", 0}, {"2000000000", 2}, {"99999999999", 2}, {"0x7FFFFFFFFF", 2}, {"1", 1}, {"junk", 0}};
    for (const auto& c : cases) {
        const std::string path = Path(std::string("c") + c.count);
        std::string table = CategoryTable({{0, 0}, {1, 1}});
        // "count=2" is seven characters, so only the number after "count=" changes.
        table.replace(table.find("count=2"), 7, std::string("count=") + c.count);
        WriteBytes(path, table);
        TQuorinIniFile f(path, 2);
        std::atomic<bool> stop{false};
        EXPECT_EQ(LoadCategoryTree(f, stop).nodes.size(), c.nodes) << c.count;
    }
}

TEST_F(DataFileTest, RecordsRoundTripAndRenumber) {
    const std::string path = Path("r.qdf");
    auto f = CreateNewDataFile(path);
    std::vector<RecordRow> rows{Row("a", 3), Row("b"), Row("c", 5)};
    // Records go into section 0 and are read back from a snapshot of the file, images included.
    WriteRecords(*f, 0, kTypeWeb, rows);
    auto back = ReadRecords(*f->Snapshot(), 0, kTypeWeb);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].fields, rows[0].fields);
    EXPECT_EQ(back[0].image, 3);
    EXPECT_EQ(back[2].image, 5);

    // Contacts have twelve fields; a short row writes the missing ones empty.
    WriteRecords(*f, 1, kTypeContact, {RecordRow{{"Zhang", "home"}, 12, false}});
    auto contacts = ReadRecords(*f->Snapshot(), 1, kTypeContact);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].fields.size(), 12u);
    EXPECT_EQ(contacts[0].fields[0], "Zhang");
    // A field that the short row left out reads as empty text.
    EXPECT_EQ(f->ReadIndexedString("1", "hshengfengzhengFalse", 0), "");
    // A category section that was never written reads no records.
    EXPECT_TRUE(ReadRecords(*f->Snapshot(), 9, kTypeRelease).empty());
}

TEST_F(DataFileTest, MovingRecordsAppendsAndRenumbers) {
    const std::string path = Path("m.qdf");
    auto f = CreateNewDataFile(path);
    WriteRecords(*f, 0, kTypeWeb, {Row("x")});
    std::vector<RecordRow> all{Row("r0"), Row("r1"), Row("r2"), Row("r3"), Row("r4")};
    std::vector<RecordRow> moved{all[1], all[3]}, remaining{all[0], all[2], all[4]};
    CategoryList tree = DefaultCategories();
    tree.push_back({kTypeWeb, 3, "w", 1});
    // remaining is written back to category 3, and moved is appended to category 0 after its
    // record "x". tree is written as the new category table.
    MoveRecordsToCategory(*f, kTypeWeb, 3, remaining, 0, moved, tree);
    auto target = ReadRecords(*f->Snapshot(), 0, kTypeWeb);
    // The target now holds "x", "r1", "r3", and the source holds "r0", "r2", "r4".
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(target[1].fields[0], "r1");
    EXPECT_EQ(target[2].fields[0], "r3");
    auto source = ReadRecords(*f->Snapshot(), 3, kTypeWeb);
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(source[2].fields[0], "r4");
    // The three default categories plus the one pushed onto tree make a table count of 4.
    EXPECT_EQ(f->ReadIndexedInteger("addrclass", "count", -1), 4);
}

// ParseCountValue trims blanks, takes decimal, a plus sign or 0x hex, and clamps values past the
// int range to 2147483647. Negative, empty and junk text give 0.
TEST(DataRecords, CountValues) {
    struct Case {
        const char* value;
        int count;
    } const cases[] = {
        {"7", 7}, {" 7\t", 7}, {"0x10", 16}, {"+12", 12}, {"-3", 0}, {"junk", 0}, {"", 0},
        {"99999999999", 2147483647}, {" 0x7FFFFFFFFF ", 2147483647},
        // Trimmed as the integer itself is: "5" and a control character is no number, not "too large".
        {"5\v", 0}, {"\x01" "99999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCountValue(c.value), c.count) << '"' << c.value << '"';
    // Never past the last index written, whichever reader counts.
    EXPECT_EQ(CountBelowHighest("9", 3), 4);
    EXPECT_EQ(CountBelowHighest("9", -1), 0);
    EXPECT_EQ(CountBelowHighest("99999999999", 2147483647), 2147483647);
    // "05" is not read as index 5, so the highest index is 0 and the count of 9 comes down to 1.
    EXPECT_EQ(EntryCount(IniDocument::Parse("[s]\r\ncount=9\r\n0.HName=a\r\n05.HName=z\r\n"), "s"), 1);
}

TEST(DataRecords, OnlyEntriesThatAreThereAreCounted) {
    // A count of 2^40 with a stray key of a high index once made readers allocate billions of rows.
    const std::string huge = "count=1099511627776\r\n";
    // appendedAt follows CountBelowHighest: the smaller of the count and one past the highest web
    // record index read. So 2^40 with a stray 1999999999 gives 2000000000, and count 1 with a
    // stray 5 gives 1. Key names are read without regard to case, and an address alone makes a
    // record, read with an empty name.
    struct Case {
        const char* what;
        std::string section;
        std::vector<std::string> names; // of the records read, in order
        int appendedAt;                 // index an appended record is written at
    } cases[] = {
        {"huge count, stray high key", "[0]\r\n" + huge + "0.HName=a\r\n0.HAdrr=u\r\n1999999999.HName=x\r\n",
         {"a", "x"}, 2000000000},
        {"huge count, only the stray key", "[0]\r\n" + huge + "1999999999.HAdrr=u\r\n", {""}, 2000000000},
        {"a gap keeps the record after it", "[0]\r\ncount=3\r\n0.HName=a\r\n2.HName=c\r\n", {"a", "c"}, 3},
        {"keys beyond the count are not records", "[0]\r\ncount=1\r\n0.HName=a\r\n5.HName=f\r\n", {"a"}, 1},
        {"other spellings of an index are not read", "[0]\r\ncount=9\r\n00.HName=z\r\n-1.HName=m\r\n+2.HName=p\r\n1.hname=b\r\n",
         {"b"}, 2},
        {"keys of another type are not records", "[0]\r\ncount=9\r\n0.hcdkey=k\r\n0.HName=a\r\n4.hyourname=n\r\n", {"a"}, 1},
    };
    // Each case reads, appends one record, then reads again. The new record must land at
    // appendedAt and come last, so no record read before is overwritten.
    for (const Case& c : cases) {
        IniDocument d = IniDocument::Parse(c.section);
        std::vector<std::string> names;
        for (const auto& r : ReadRecords(d, 0, kTypeWeb)) names.push_back(r.fields[0]);
        EXPECT_EQ(names, c.names) << c.what;
        AppendRecords(d, 0, kTypeWeb, {RecordRow{{"new", "n"}, 17, false}});
        EXPECT_EQ(d.ReadIndexedString("0", "HName", c.appendedAt), "new") << c.what;
        names.clear();
        for (const auto& r : ReadRecords(d, 0, kTypeWeb)) names.push_back(r.fields[0]);
        auto expected = c.names;
        expected.push_back("new");
        EXPECT_EQ(names, expected) << c.what;
    }
}

TEST_F(DataFileTest, HugeCategoryCountReadsTheCategoriesThatAreThere) {
    std::string table = CategoryTable({{0, 0}, {4, 1}, {2, 0}});
    // The huge count is written together with a stray key of a high index, and a name for that
    // index is added to the table.
    table.replace(table.find("count=3"), 7, "count=1099511627776\r\n1999999999.HName=x");
    table += "1999999999.hCategoryName=far\r\n";
    WriteBytes(Path("h.qdf"), table);
    TQuorinIniFile f(Path("h.qdf"), 2);
    std::atomic<bool> stop{false};
    const LoadedTree t = LoadCategoryTree(f, stop);
    EXPECT_TRUE(t.complete);
    // The stray entry is read after the three present entries even though the count is far larger;
    // the table's own ids are 0, 4 and 2.
    EXPECT_EQ(Names(t.nodes), (std::vector<std::string>{"c0", "c1", "c2", "far"}));
    // "far" has no id of its own: it takes one above the others rather than category 0's.
    EXPECT_EQ(t.nodes[3].id, 5);
    EXPECT_EQ(t.lastCategoryId, 5);
}

TEST_F(DataFileTest, CategoryWithoutAnIdOfItsOwnGetsOne) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<int> ids;
    } cases[] = {
        {"missing id while 0 is taken", CategoryTable({{0, 0}, {3, 0}}) + "2.hCategoryName=junk\r\n", {0, 3, 4}},
        {"missing id before the category 0", "[addrclass]\r\ncount=2\r\n0.htype=1\r\n1.hassociate=0\r\n", {1, 0}},
        {"unreadable id", CategoryTable({{0, 0}, {1, 0}}) + "2.hassociate=x\r\n", {0, 1, 2}},
        {"repeated id", CategoryTable({{4, 0}, {2, 0}, {4, 1}}), {4, 2, 5}},
        {"id of an orphan section passed over", CategoryTable({{0, 0}, {0, 0}}) + "[1]\r\nkept=1\r\n", {0, 2}},
        {"missing id with no category 0 reads 0", "[addrclass]\r\ncount=1\r\n0.htype=1\r\n", {0}},
        {"highest id taken", CategoryTable({{2147483647, 0}, {2147483647, 0}}), {2147483647, 0}},
    };
    // Traced through the cases: a missing or unreadable id takes one above the highest id in the
    // table (3 gives 4, 1 gives 2), and a repeated 4 gives 5. An id whose section already exists
    // ([1]) is passed over, so the second 0 gets 2. When 2147483647 is taken, the free 0 is used
    // instead of going past the int range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table's count covers the stray entry after it.
        std::string table = c.table;
        // Replaces the whole count value, whatever its length, with 3, so the stray third entry
        // falls inside the count.
        table.replace(table.find("count="), table.find("\r\n", table.find("count=")) - table.find("count="), "count=3");
        WriteBytes(Path("ids.qdf"), table);
        TQuorinIniFile f(Path("ids.qdf"), 2);
        std::atomic<bool> stop{false};
        const LoadedTree t = LoadCategoryTree(f, stop);
        std::vector<int> ids;
        for (const auto& n : t.nodes) ids.push_back(n.id);
        EXPECT_EQ(ids, c.ids);
        // idsGiven is false only in the case where the single id-less entry reads 0 and nothing
        // else holds 0; every case that had to hand out an id sets it.
        EXPECT_EQ(t.idsGiven, c.ids != std::vector<int>{0});
    }
}

// A damaged file: a huge count with one stray key, whose category has no "hassociate". Deleting
// that category must leave the records of category 0 where they are.
TEST_F(DataFileTest, DeletingAJunkCategoryKeepsAnotherCategorysRecords) {
    std::string table = CategoryTable({{0, 0}, {1, 0}});
    table.replace(table.find("count=2"), 7, "count=99999999");
    table += "9000.hCategoryName=junk\r\n[0]\r\ncount=1\r\n0.HName=keep\r\n0.HAdrr=a\r\n0.HImageVerify=17\r\n";
    WriteBytes(Path("junk.qdf"), table);
    TQuorinIniFile f(Path("junk.qdf"), 2);
    std::atomic<bool> stop{false};
    CategoryList tree = LoadCategoryTree(f, stop).nodes;
    ASSERT_EQ(Names(tree), (std::vector<std::string>{"c0", "c1", "junk"}));
    // What the window's delete does with the selected category.
    std::vector<std::string> sections;
    // The indexes refer to the tree before RemoveSubtree changes it, so the section names are
    // taken from them first.
    for (size_t i : SectionsErasedOnDelete(tree, 2)) sections.push_back(std::to_string(tree[i].id));
    RemoveSubtree(tree, 2);
    // The sections are erased and the table is rewritten in one update of the file.
    f.Update([&](IniDocument& d) {
        for (const auto& s : sections) d.EraseSection(s);
        WriteCategoryTable(d, tree);
    });
    // The junk entry got an id of its own, so section 0 was not among those erased.
    const auto rows = ReadRecords(*f.Snapshot(), 0, kTypeWeb);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fields[0], "keep");
    EXPECT_EQ(Names(LoadCategoryTree(f, stop).nodes), (std::vector<std::string>{"c0", "c1"}));
}

// Names that fill NAME_MAX and paths near PATH_MAX: the temporary beside the file must not
// push either past its limit.
TEST_F(DataFileTest, LongestNamesAndPathsAreWritten) {
    std::string folder = dir_;
    // Nested folders with 200-character names are made until the folder path reaches 3900
    // characters.
    while (folder.size() < 3900) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder.size();
    }
    for (const size_t nameLength : {241u, 255u}) {
        SCOPED_TRACE(nameLength);
        const std::string near = dir_ + "/" + std::string(nameLength - 4, 'n') + ".qdf";
        // The deep path is exactly 4095 characters: the folder, one slash, the p's and the four
        // characters of ".qdf".
        const std::string deep = folder + "/" + std::string(4095 - folder.size() - 1 - 4, 'p') + ".qdf";
        for (const std::string& path : {near, deep}) {
            // A path over 4095 characters, or a last part over 255, is not tried.
            if (path.size() > 4095 || path.substr(path.rfind('/') + 1).size() > 255) continue;
            auto file = CreateNewDataFile(path);
            WriteRecords(*file, 0, kTypeWeb, {Row("long")});
            TQuorinIniFile again(path, 2);
            ASSERT_EQ(ReadRecords(*again.Snapshot(), 0, kTypeWeb).size(), 1u) << path.size();
            // Nothing is left beside it.
            std::string folderOf = path.substr(0, path.rfind('/'));
            int entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(folderOf))
                if (e.path().filename().string().rfind(".cdvault-tmp-", 0) == 0) ++entries;
            EXPECT_EQ(entries, 0);
        }
    }
}

TEST(DataRecords, AppendingAfterAnOversizedCountKeepsTheRecords) {
    IniDocument d = IniDocument::Parse("[0]\r\ncount=99999999999\r\n0.HName=kept\r\n0.HAdrr=a\r\n0.HImageVerify=17\r\n");
    // The new record is written at index 1, past the one record present, and the count is set to
    // 2.
    AppendRecords(d, 0, kTypeWeb, {RecordRow{{"added", "b"}, 17, false}});
    const auto rows = ReadRecords(d, 0, kTypeWeb);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fields[0], "kept");
    EXPECT_EQ(rows[1].fields[0], "added");
    EXPECT_EQ(d.ReadInteger("0", "count"), 2);
}

TEST(Reorganise, MoveCategory) {
    // A(0) B(1) C(2) D(1) E(0)
    const CategoryList base{{1, 0, "A", 0}, {1, 1, "B", 1}, {1, 2, "C", 2}, {1, 3, "D", 1}, {1, 4, "E", 0}};
    struct Case {
        size_t src, target;
        bool changed;
        std::vector<std::string> names;
        std::vector<int> depths;
    } cases[] = {
        {1, 0, false, {"A", "B", "C", "D", "E"}, {0, 1, 2, 1, 0}}, // onto its parent
        {1, 2, false, {"A", "B", "C", "D", "E"}, {0, 1, 2, 1, 0}}, // onto its descendant
        {1, 1, false, {"A", "B", "C", "D", "E"}, {0, 1, 2, 1, 0}}, // onto itself
        {1, 4, true, {"A", "D", "E", "B", "C"}, {0, 1, 0, 1, 2}},  // forward, with its child
        {4, 2, true, {"A", "B", "C", "E", "D"}, {0, 1, 2, 3, 1}},  // backward, deeper
        {1, 3, true, {"A", "D", "B", "C", "E"}, {0, 1, 2, 3, 0}},  // onto its sibling
    };
    for (const auto& c : cases) {
        CategoryList t = base;
        // A move onto the category's parent, onto itself or onto a descendant changes nothing and
        // returns false. Otherwise the category and its subtree go after the target, one level
        // deeper, keeping their depths relative to each other. For example, B(1) with C(2) moved
        // onto E(0) lands after E as B(1) and C(2).
        EXPECT_EQ(MoveCategory(t, c.src, c.target), c.changed) << c.src << "->" << c.target;
        EXPECT_EQ(Names(t), c.names) << c.src << "->" << c.target;
        EXPECT_EQ(Depths(t), c.depths) << c.src << "->" << c.target;
    }
}

TEST(Reorganise, DeleteErasesSubcategorySections) {
    // A(web) B(web) C(web) D(contact, under A) E(web, under A) F(web, top)
    const CategoryList t{{1, 10, "A", 0}, {1, 11, "B", 1}, {1, 12, "C", 2},
                         {3, 13, "D", 1}, {1, 14, "E", 1}, {1, 15, "F", 0}};
    // Entries are listed deepest first, with the deleted one last. The run under A ends at D
    // because D's type differs, though both D and E lie under A.
    EXPECT_EQ(SectionsErasedOnDelete(t, 0), (std::vector<size_t>{1, 2, 0})); // stops before the other image
    EXPECT_EQ(SectionsErasedOnDelete(t, 1), (std::vector<size_t>{2, 1}));
    EXPECT_EQ(SectionsErasedOnDelete(t, 5), (std::vector<size_t>{5}));
    CategoryList u = t;
    // Unlike the erase list, RemoveSubtree takes every entry under A whatever its type, leaving
    // only F.
    RemoveSubtree(u, 0);
    EXPECT_EQ(Names(u), (std::vector<std::string>{"F"}));
}

TEST_F(DataFileTest, CopySubtreeIntoAnotherFile) {
    // Source: W(0) S(0) S1(1) S1a(2) S2(1) X(0); S goes under T of the other file.
    const CategoryList from{{1, 0, "W", 0}, {1, 7, "S", 0}, {1, 8, "S1", 1}, {1, 9, "S1a", 2}, {1, 4, "S2", 1},
                            {1, 5, "X", 0}};
    CategoryList to{{1, 0, "T", 0}, {1, 1, "T1", 1}, {3, 2, "U", 0}};
    // The plan covers S and its three descendants.
    auto plan = PlanSubtreeCopy(from, 1);
    ASSERT_EQ(plan.size(), 4u);
    int lastId = 2;
    // The copies go after T's subtree, one level below T, and take new ids above lastId: 3, 4, 5
    // and 6, which is also where lastId ends. The returned positions are their indexes in to.
    auto positions = ApplySubtreeCopy(from, plan, to, 0, lastId);
    EXPECT_EQ(Names(to), (std::vector<std::string>{"T", "T1", "S", "S1", "S1a", "S2", "U"}));
    EXPECT_EQ(Depths(to), (std::vector<int>{0, 1, 1, 2, 3, 2, 0}));
    EXPECT_EQ(to[2].id, 3);
    EXPECT_EQ(to[5].id, 6);
    EXPECT_EQ(lastId, 6);
    EXPECT_EQ(positions, (std::vector<size_t>{2, 3, 4, 5}));

    // The records follow under the new ids.
    IniDocument src = IniDocument::Parse("[8]\r\ncount=1\r\n0.HName=n\r\n0.HAdrr=a\r\n0.HImageVerify=4\r\n");
    IniDocument dst;
    // The records of section 8 are written to section 4 as they are.
    CopyCategoryRecords(src, 8, dst, 4, kTypeWeb);
    EXPECT_EQ(dst.Serialize(), "[4]\r\ncount=1\r\n0.HName=n\r\n0.HAdrr=a\r\n0.HImageVerify=4\r\n");

    // A subcategory of another type ends the copy.
    CategoryList mixed{{1, 0, "S", 0}, {3, 1, "c", 1}, {1, 2, "w", 1}};
    // The contact child ends the plan, so "w" after it is not copied either.
    EXPECT_EQ(PlanSubtreeCopy(mixed, 0).size(), 1u);
}

TEST(Reorganise, ReorderRows) {
    struct Case {
        std::vector<bool> selected;
        int target;
        std::vector<size_t> order;
    } cases[] = {
        {{false, true, false, true, false}, 4, {0, 2, 1, 3, 4}},  // b, d dropped on e
        {{false, true, false, true, false}, -1, {0, 2, 4, 1, 3}}, // no target row: to the end
        {{false, true, false, true, false}, 3, {0, 2, 1, 3, 4}},  // onto a dragged row
        {{false, true, true, false, false}, 1, {0, 1, 2, 3, 4}},  // onto itself
        {{true, false, false, false, false}, 0, {0, 1, 2, 3, 4}},
        {{false, false, false, false, true}, 0, {4, 0, 1, 2, 3}},
    };
    // Each expected order lists the old indexes in their new order. Selected rows go before the
    // target row, or to the end for -1. A target that is itself selected acts as the next
    // unselected row after it, so 3 gives the same order as 4.
    for (const auto& c : cases) EXPECT_EQ(ReorderRows(5, c.selected, c.target), c.order) << c.target;

    std::vector<RecordRow> rows{Row("a"), Row("b")};
    // InsertRows puts the rows before the given position, and -1 appends them.
    InsertRows(rows, {Row("x"), Row("y")}, 1);
    InsertRows(rows, {Row("z")}, -1);
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.fields[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x", "y", "b", "z"}));
}
