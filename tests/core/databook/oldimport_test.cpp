/*
 * Checks the import of an old address book into a data file, either made for the import or already
 * holding categories of its own. Most tests write an old file through the fixture's Old, which
 * stores the text as GB18030, then call ImportOldFileInto with a target path. They then check the
 * target's raw keys through Keys and Section, or reopen it with TQuorinIniFile and read it back
 * through LoadCategoryTree and ReadRecords. The last test parses the old text first and drives
 * ImportOldAddressBook step by step through its progress callback.
 */
#include "core/databook/oldimport.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/databook/datafile.h"
#include "core/databook/datasearch.h"

#include "databook_fixture.h"
#include "oldbook_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;

TEST_F(OldImportTest, NewFileHoldsTheImportedCategoriesWithRenamedKeys) {
    const std::string target = Path("old.qdf");
    const auto outcome = ImportOldFileInto(Old(kOld), target);
    // Of kOld's eight entries, entry 0 is never read and types 2, 4 and 6 are skipped, so entries
    // 1, 2, 6 and 7 arrive, given the new ids 0 to 3.
    EXPECT_EQ(outcome.imported, 4);
    EXPECT_EQ(outcome.lastCategoryId, 3);
    const auto keys = Keys(target);
    // Each hassociate now names the category's own new id: the old 10, 11, 15 and 16 become 0, 1,
    // 2 and 3. The unknown type's level of 3 is written as 1.
    EXPECT_EQ(Section(keys, "[addrclass]"),
              (std::vector<std::string>{"count=4", "0.htype=1", "0.hassociate=0", "0.hCategoryName=网站", "0.hlevel=0",
                                        "1.htype=3", "1.hassociate=1", "1.hCategoryName=同学", "1.hlevel=1",
                                        "2.htype=5", "2.hassociate=2", "2.hCategoryName=软件", "2.hlevel=0",
                                        "3.htype=9", "3.hassociate=3", "3.hCategoryName=其他", "3.hlevel=1"}));
    // The second record had no HImageVerify, and it is written with 0.
    EXPECT_EQ(Section(keys, "[0]"),
              (std::vector<std::string>{"count=2", "0.HName=新浪", "0.HAdrr=http://sina.com", "0.HImageVerify=23",
                                        "1.HName=x", "1.HAdrr=y", "1.HImageVerify=0"}));
    // The contact's keys come out in a fixed order under new names. Keys the old entry lacked,
    // such as hjianghang, are written empty.
    EXPECT_EQ(Section(keys, "[1]"),
              (std::vector<std::string>{"count=1", "0.hyourname=张三", "0.hhomepage=h", "0.hemail=zs@a.cn",
                                        "0.hshouji1=139", "0.hxiaomingtong1=8", "0.hphone1=5", "0.hqq1=77",
                                        "0.hgonghang=备注", "0.hjianghang=", "0.hnonghang=",
                                        "0.hshengfengzhengTrue=", "0.hshengfengzhengFalse="}));
    // The serial key section is copied key for key, although the old one ended its lines with a
    // lone CR.
    EXPECT_EQ(Section(keys, "[2]"),
              (std::vector<std::string>{"count=1", "0.hSoftKeyname=Office", "0.hversion=2003", "0.hversiontype=Pro",
                                        "0.hcdkey=K-1", "0.hmemo=m"}));
    EXPECT_EQ(Section(keys, "[3]"), (std::vector<std::string>{"count=0"}));
    // LastSelInd matches the last imported category, 3.
    EXPECT_EQ(Section(keys, "[DataOption]"), (std::vector<std::string>{"LastSelInd=3"}));
    // The contact's remark shows in the ICBC column.
    TQuorinIniFile file(target, 2);
    // Category 1 is the new id of the old contact section [11].
    const auto rows = ReadRecords(*file.Snapshot(), 1, kTypeContact);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fields[7], "备注");
}

TEST_F(OldImportTest, CountOfOneImportsNothing) {
    const std::string target = Path("one.qdf");
    // A count of 1 covers only entry 0, which is never read, so its type 1 imports nothing.
    const auto outcome = ImportOldFileInto(Old("[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n[0]\ncount=0\n"), target);
    EXPECT_EQ(outcome.imported, 0);
    std::atomic<bool> stop{false};
    TQuorinIniFile file(target, 2);
    EXPECT_TRUE(LoadCategoryTree(file, stop).nodes.empty());
}

TEST_F(OldImportTest, ExistingFileKeepsEverythingAndGetsNewIdsBeside) {
    const std::string target = Path("mine.qdf");
    const std::string before =
        "; my notes\r\n[DataOption]\r\nLastSelInd=1\r\n[addrclass]\r\ncount=2\r\n"
        "0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=网址\r\n0.hlevel=0\r\n"
        "1.htype=3\r\n1.hassociate=5\r\n1.hCategoryName=朋友\r\n1.hlevel=1\r\n"
        "[0]\r\ncount=1\r\n0.HName=a\r\n0.HAdrr=b\r\n0.HImageVerify=17\r\n"
        "[5]\r\ncount=1\r\n0.hyourname=李四\r\n[6]\r\nkept=orphan\r\n[other]\r\nx=1\r\n";
    WriteBytes(target, Utf8ToGb18030(before));
    const auto keysBefore = Keys(target);

    const auto outcome = ImportOldFileInto(Old(kOld), target);
    EXPECT_EQ(outcome.imported, 4);
    const auto keys = Keys(target);
    // Every key outside the category table is still there, unchanged.
    for (const auto& k : keysBefore) {
        // These two sections are rewritten by the import, so they are left out of the comparison.
        if (k.rfind("[addrclass]/", 0) == 0 || k.rfind("[DataOption]/", 0) == 0) continue;
        EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
    }
    // The file's categories come first; new ids lie above its highest id and pass over [6].
    std::atomic<bool> stop{false};
    TQuorinIniFile file(target, 2);
    const auto tree = LoadCategoryTree(file, stop).nodes;
    // Two categories were already in the file and four are added.
    ASSERT_EQ(tree.size(), 6u);
    std::vector<std::tuple<int, std::string, int>> got;
    for (const auto& n : tree) got.emplace_back(n.id, n.name, n.depth);
    // The file already has sections [0], [5] and [6], so the new ids start at 7: 网站 7, 同学 8, 软件 9
    // and 其他 10.
    EXPECT_EQ(got, (std::vector<std::tuple<int, std::string, int>>{
                       {0, "网址", 0}, {5, "朋友", 1}, {7, "网站", 0}, {8, "同学", 1}, {9, "软件", 0}, {10, "其他", 1}}));
    EXPECT_EQ(Section(keys, "[6]"), (std::vector<std::string>{"kept=orphan"}));
    // Element 0 is count=2, so the first record's name is at 1.
    EXPECT_EQ(Section(keys, "[7]").at(1), "0.HName=新浪");
    // LastSelInd is 5, the position of the last of the six categories, not its id 10.
    EXPECT_EQ(Section(keys, "[DataOption]"), (std::vector<std::string>{"LastSelInd=5"}));
    // The comment line before the first section still opens the file.
    EXPECT_EQ(Gb18030ToUtf8(ReadBytes(target)).rfind("; my notes\r\n", 0), 0u);
}

TEST_F(OldImportTest, BadOldFilesLeaveTheDataFileAsItWas) {
    // The binary case passes its length, 23, so that the NUL and the two bytes after it stay in
    // the string.
    const std::vector<std::pair<const char*, std::string>> bad{
        {"no category table", "[DataOption]\nLastSelInd=0\n"},
        {"empty", ""},
        {"negative count", "[addrclass]\ncount=-2\n0.htype=1\n1.htype=1\n"},
        {"negative record count", "[addrclass]\ncount=2\n1.htype=5\n1.hassociate=3\n[3]\ncount=-1\n"},
        {"binary", std::string("[addrclass]\ncount=1\n\0\x01\x02", 23)},
    };
    const std::string target = Path("keep.qdf");
    // A freshly made data file gives the bytes each failed import must leave as they were.
    CreateNewDataFile(target);
    const std::string original = ReadBytes(target);
    for (const auto& [what, text] : bad) {
        SCOPED_TRACE(what);
        const std::string old = Path("bad.plb");
        WriteBytes(old, text);
        EXPECT_THROW(ImportOldFileInto(old, target), OldImportError);
        EXPECT_EQ(ReadBytes(target), original);
        // A file made for the import is not made either.
        EXPECT_THROW(ImportOldFileInto(old, Path("fresh.qdf")), OldImportError);
        EXPECT_FALSE(FileExists(Path("fresh.qdf")));
    }
    // An old file that does not exist fails in the same way and leaves the target alone.
    EXPECT_THROW(ImportOldFileInto(Path("missing.plb"), target), OldImportError);
    EXPECT_EQ(ReadBytes(target), original);
}

// Counts are read as the data file's reader reads them: the entries below the count that are
// there, a count too long for an int being the highest int. The import, the list of the data
// file and the search then see the same categories and records.
TEST_F(OldImportTest, CountsReadAsTheDataFileReadsThem) {
    const std::string entry1 = "1.htype=1\n1.hassociate=3\n1.hCategoryName=站\n1.hlevel=0\n";
    const std::string records = "[3]\ncount=2\n0.HName=a\n0.HAdrr=x\n1.HName=b\n1.HAdrr=y\n";
    // Each case is checked three ways: through the import, through the old text read as a data
    // file, and through the search.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names; // imported categories
        size_t records;                 // records of the first one
    } cases[] = {
        {"index of INT_MAX beside a sound table", "[addrclass]\ncount=2\n0.htype=0\n" + entry1 + "2147483647.hlevel=0\n" + records,
         {"站"}, 2},
        {"record key of index INT_MAX", "[addrclass]\ncount=2\n" + entry1 + records + "2147483647.HName=z\n", {"站"}, 2},
        {"count too long for an int", "[addrclass]\ncount=99999999999\n" + entry1 + "2147483647.htype=1\n" + records,
         {"站"}, 2},
        {"count past the entries", "[addrclass]\ncount=5\n" + entry1 + records, {"站"}, 2},
        {"record count past the records", "[addrclass]\ncount=2\n" + entry1 + "[3]\ncount=4\n2.HName=a\n", {"站"}, 1},
        {"record count too long for an int", "[addrclass]\ncount=2\n" + entry1 + "[3]\ncount=4294967298\n0.HName=a\n",
         {"站"}, 1},
        {"unknown type with a count and no records",
         "[addrclass]\ncount=3\n" + entry1 + "2.htype=9\n2.hassociate=4\n2.hCategoryName=别的\n2.hlevel=0\n[4]\ncount=3\n" + records,
         {"站", "别的"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = Path("counts.qdf");
        // Each case imports into a file that does not exist yet, so no earlier case's categories
        // remain.
        std::remove(target.c_str());
        const auto outcome = ImportOldFileInto(Old(c.text), target);
        TQuorinIniFile file(target, 2);
        std::atomic<bool> stop{false};
        std::vector<std::string> names;
        for (const auto& n : LoadCategoryTree(file, stop).nodes) names.push_back(n.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(outcome.imported, static_cast<int>(c.names.size()));
        // The first imported category always gets id 0 in the new file.
        EXPECT_EQ(ReadRecords(*file.Snapshot(), 0, kTypeWeb).size(), c.records);
        // The same old file read as a data file: its list and its search.
        TQuorinIniFile asData(Old(c.text, "as.qdf"), 2);
        EXPECT_EQ(ReadRecords(*asData.Snapshot(), 3, kTypeWeb).size(), c.records);
        const auto tree = LoadCategoryTree(asData, stop).nodes;
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(tree.back().name, c.names.back());
        TDataFileSearcher searcher(NormaliseDataSearchText("站"));
        // The text is given as GB18030 bytes, as a data file on disk would hold it. The search
        // finds 站 exactly once.
        EXPECT_EQ(searcher.Search(Utf8ToGb18030(c.text), "as.qdf").size(), 1u);
    }
}

TEST_F(OldImportTest, FifoAndOtherNonRegularFilesAreRefusedWithoutWaiting) {
    const std::string fifo = Path("pipe.plb");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = Path("t.qdf");
    CreateNewDataFile(target);
    const std::string before = ReadBytes(target);
    ::alarm(10); // a reader waiting for a writer never returns
    // These are a FIFO, a character device and the test's own directory, and none of them is a
    // regular file.
    for (const std::string& path : {fifo, std::string("/dev/null"), dir_}) {
        try {
            ImportOldFileInto(path, target);
            ADD_FAILURE() << path << " was imported";
        } catch (const OldImportError& e) {
            // The error names the path it refused.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    ::alarm(0);
    EXPECT_EQ(ReadBytes(target), before);
}

// A UTF-8 data file receiving names whose bytes the old file's code page does not decode: the
// bytes reach the file as they were, and the next read gives the same names.
TEST_F(OldImportTest, UndecodableBytesReachAUtf8FileAsThemselves) {
    const std::string target = Path("utf8.qdf");
    WriteBytes(target, "\xEF\xBB\xBF[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.hassociate=0\r\n"
                       "0.hCategoryName=网址\r\n0.hlevel=0\r\n");
    // These bytes include 0xFF and a trailing lone 0x81, which the old file's code page does not
    // decode.
    const std::string name = "ab\xFFz\x81";
    const std::string old = Path("raw.plb");
    WriteBytes(old, "[addrclass]\ncount=2\n1.htype=1\n1.hassociate=3\n1.hCategoryName=" + name +
                        "\n1.hlevel=0\n[3]\ncount=1\n0.HName=" + name + "\n0.HAdrr=x\n");
    ImportOldFileInto(old, target);
    const std::string bytes = ReadBytes(target);
    EXPECT_NE(bytes.find("hCategoryName=" + name + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("0.HName=" + name + "\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("\xED\xB3"), std::string::npos);
    EXPECT_EQ(bytes.find("\xED\xB2"), std::string::npos);
    TQuorinIniFile file(target, 2);
    std::atomic<bool> stop{false};
    const auto tree = LoadCategoryTree(file, stop).nodes;
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].name, "网址");
    // Converting the name back to the code page gives the old bytes again, so nothing was lost on
    // the way in.
    EXPECT_EQ(Utf8ToGb18030(tree[1].name), name);
    EXPECT_EQ(Utf8ToGb18030(ReadRecords(*file.Snapshot(), tree[1].id, kTypeWeb).at(0).fields[0]), name);
}

TEST_F(OldImportTest, StopKeepsTheCategoriesImportedSoFar) {
    // The count of 8 is read from the category table without writing anything.
    const TOldAddressBook book = ParseOldAddressBook(Utf8ToGb18030(kOld), "old.plb");
    ASSERT_EQ(book.entryCount, 8);
    auto file = CreateNewDataFile(Path("stop.qdf"));
    std::atomic<bool> stop{false};
    std::vector<std::pair<int, int>> steps;
    // The callback sets stop once it reports 2. The import then ends with only the categories
    // written before it saw the stop.
    const auto outcome = ImportOldAddressBook(book, *file, true, -1, stop, [&](int done, int total) {
        steps.emplace_back(done, total);
        if (done == 2) stop = true;
    });
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.imported, 2);
    // Each report carries the total of 8, the entry count.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 8}, {1, 8}, {2, 8}}));
    std::atomic<bool> noStop{false};
    // The categories imported before the stop stay in the file.
    EXPECT_EQ(LoadCategoryTree(*file, noStop).nodes.size(), 2u);
}
