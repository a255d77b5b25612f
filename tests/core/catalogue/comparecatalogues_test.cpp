// Comparing catalogues: differences by path below the roots, groups of duplicate files.
#include "core/catalogue/cataloguediff.h"
#include "core/catalogue/cataloguedupes.h"
#include "core/catalogue/cataloguestore.h"

#include "catalogue_fixture.h"

using namespace vantaro;
using namespace cattest;

namespace {

// A folder row: its own index, its parent and no sizes.
CatalogueRow Folder(int32_t index, int32_t parent, std::string path) {
    return {index, parent, std::move(path), "", ""};
}
// A file row: no own index, plus a shown size and the size as digits.
CatalogueRow File(int32_t parent, std::string path, int64_t size) {
    return {kNoAssocInd, parent, std::move(path), std::to_string(size) + " 字节", std::to_string(size)};
}

class CompareCataloguesTest : public TempFolder {
protected:
    // The store is closed before the path is returned, so the file is complete when it is read.
    std::string Write(const std::string& name, const std::vector<CatalogueRow>& rows) {
        const std::string path = Path(name);
        TCatalogueStore store = TCatalogueStore::Prepare(path);
        for (const auto& r : rows) store.Append(r);
        store.Close();
        return path;
    }
    std::vector<TRelativeFile> Relative(const std::string& path) {
        std::vector<TRelativeFile> files;
        std::string error;
        EXPECT_TRUE(ReadRelativeFiles(path, stop, files, error)) << error;
        // Sorted, so comparisons do not depend on storage order.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::atomic<bool> stop{false};
};

} // namespace

TEST(DiffRelativeFiles, PairsPathsAndSizes) {
    struct Case {
        const char* what;
        std::vector<TRelativeFile> a, b;
        std::vector<std::tuple<char, std::string, int64_t, int64_t>> want;
    };
    // Here the sizes that are equal (1) pair first and drop out. The 7 then pairs with the 8 as a
    // resize, and the 9 is left over as an addition.
    const std::vector<Case> cases = {
        {"equal, in any order", {{"x", 1}, {"d/y", 2}}, {{"d/y", 2}, {"x", 1}}, {}},
        {"both empty", {}, {}, {}},
        {"one side empty", {{"b", 5}, {"a", 4}}, {}, {{'-', "a", 4, -1}, {'-', "b", 5, -1}}},
        {"added, removed, resized in path order",
         {{"keep", 1}, {"gone", 2}, {"grow", 3}},
         {{"keep", 1}, {"new", 9}, {"grow", 30}},
         {{'-', "gone", 2, -1}, {'~', "grow", 3, 30}, {'+', "new", -1, 9}}},
        {"a path held twice matches equal sizes first",
         {{"dup", 7}, {"dup", 1}},
         {{"dup", 1}, {"dup", 8}, {"dup", 9}},
         {{'~', "dup", 7, 8}, {'+', "dup", -1, 9}}},
        {"paths compare as bytes, case kept", {{"A", 1}}, {{"a", 1}}, {{'-', "A", 1, -1}, {'+', "a", -1, 1}}},
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<char, std::string, int64_t, int64_t>> got;
        // Flattened to a tuple of kind, path, size in A and size in B, with -1 for a side that
        // lacks the file.
        for (const auto& d : DiffRelativeFiles(c.a, c.b)) got.emplace_back(d.kind, d.path, d.sizeA, d.sizeB);
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(CompareCataloguesTest, PathsAreTakenBelowEachRootsFolder) {
    // Two discs in one catalogue, one of them imported from "/"; a row filed under a root whose
    // folder it does not lie in keeps its whole path. A GBK name stays bytes.
    const std::string gbk = "\xb9\xe2\xc5\xcc";
    // Root 0's folder is /media/cd and root 2's is "/". The stray file sits under folder 1 but
    // outside /media/cd, so it keeps its whole path.
    const std::string path = Write("two.db", {
        Folder(0, -1, "/media/cd 卷标： ONE"),
        Folder(1, 0, "/media/cd/docs"),
        File(1, "/media/cd/docs/" + gbk, 10),
        File(0, "/media/cd/top.txt", 1),
        Folder(2, -1, "/ 卷标： 没有填写任何卷标"),
        File(2, "/vmlinuz", 5),
        Folder(3, 2, "/etc"),
        File(3, "/etc/hosts", 6),
        File(1, "/elsewhere/stray", 2),
    });
    const std::vector<TRelativeFile> want = {
        {"/elsewhere/stray", 2}, {"docs/" + gbk, 10}, {"etc/hosts", 6}, {"top.txt", 1}, {"vmlinuz", 5}};
    EXPECT_EQ(Relative(path), want);
}

TEST_F(CompareCataloguesTest, SameTreeFromAnotherMountPointComparesByRelativePath) {
    const std::string a = Write("a.db", {Folder(0, -1, "/mnt/a 卷标： X"), Folder(1, 0, "/mnt/a/d"),
                                         File(1, "/mnt/a/d/f", 3)});
    // A different mount point and folder index 4 instead of 1: only the relative path d/f counts,
    // so the sizes 3 and 4 give one resize.
    const std::string b = Write("b.db", {Folder(0, -1, "/media/usb 卷标： X"), Folder(4, 0, "/media/usb/d"),
                                         File(4, "/media/usb/d/f", 4)});
    const auto diff = DiffRelativeFiles(Relative(a), Relative(b));
    ASSERT_EQ(diff.size(), 1u);
    EXPECT_EQ(diff[0].kind, '~');
    EXPECT_EQ(diff[0].path, "d/f");
}

TEST_F(CompareCataloguesTest, NotACatalogueIsAnError) {
    WriteFile(Path("junk.db"), "not a database at all");
    std::vector<TRelativeFile> files;
    std::string error;
    // Failure is a false return with an error that names the file, not an exception.
    EXPECT_FALSE(ReadRelativeFiles(Path("junk.db"), stop, files, error));
    EXPECT_NE(error.find("junk.db"), std::string::npos) << error;
}

TEST_F(CompareCataloguesTest, DupesGroupSameNameAndSizeLargestFirst) {
    const std::string a = Write("a.db", {
        Folder(0, -1, "/cd 卷标： A"),
        File(0, "/cd/song.mp3", 4000),
        File(0, "/cd/readme", 10),
        Folder(1, 0, "/cd/copy"),
        File(1, "/cd/copy/song.mp3", 4000),
        File(1, "/cd/copy/Song.mp3", 4000), // another name: case counts
        File(1, "/cd/copy/big.iso", 9000),
    });
    const std::string b = Write("b.db", {
        Folder(0, -1, "/ 卷标： B"),
        File(0, "/readme", 10),
        File(0, "/song.mp3", 4001), // another size
        File(0, "/big.iso", 9000),
    });
    WriteFile(Path("junk.db"), "not a database");

    TDupeFinder finder;
    std::string error;
    ASSERT_TRUE(finder.AddCatalogue(a, stop, error)) << error;
    // The refused junk.db still takes catalogue number 1, which is why b's members show catalogue
    // 2.
    EXPECT_FALSE(finder.AddCatalogue(Path("junk.db"), stop, error));
    ASSERT_TRUE(finder.AddCatalogue(b, stop, error)) << error;

    using Member = std::pair<size_t, std::string>;
    std::vector<std::tuple<std::string, int64_t, std::vector<Member>>> got;
    for (const auto& g : finder.Groups()) {
        std::vector<Member> members;
        for (const auto& m : g.members) members.emplace_back(m.catalogue, std::string(m.folder));
        got.emplace_back(std::string(g.name), g.size, members);
    }
    // song.mp3 groups only the two 4000-byte copies in a. Song.mp3 differs by case and b's copy by
    // size, so neither joins. Groups run from the largest size down.
    const decltype(got) want = {
        {"big.iso", 9000, {{0, "/cd/copy"}, {2, "/"}}},
        {"song.mp3", 4000, {{0, "/cd"}, {0, "/cd/copy"}}},
        {"readme", 10, {{0, "/cd"}, {2, "/"}}},
    };
    EXPECT_EQ(got, want);

    // With 4000 passed, the readme group of 10 bytes drops out while the 4000-byte song group
    // stays, so 4000 itself is admitted.
    TDupeFinder bigOnly(4000);
    ASSERT_TRUE(bigOnly.AddCatalogue(a, stop, error));
    ASSERT_TRUE(bigOnly.AddCatalogue(b, stop, error));
    auto groups = bigOnly.Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].name, "song.mp3");
}
