/*
 * Table-driven tests of the path text helpers, with cases for each edge: empty text, the root,
 * trailing and doubled slashes, and multibyte names that must pass through byte for byte. The
 * PathsOnDisk cases run in a scratch environment where folders are really made and variables can
 * be unset. There, level counts, ancestors, the program folder and shortcut writing are checked
 * against the file system. Names taken from data go through the cleaning helpers before any file
 * is written, and the shortcut tests check this against "..", line breaks and symbolic links.
 */
#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

struct TextCase {
    std::string in;
    std::string out;
};

} // namespace

// The cases split at the last '/', whatever the function's name. Text with no slash at all, or
// text ending in one, gives an empty name.
TEST(Paths, NameAfterLastBackslash) {
    const TextCase cases[] = {
        {"/x/abc.dll", "abc.dll"}, {"/x/", ""}, {"abc", ""}, {"", ""},
        {"/abc.dll", "abc.dll"}, {"/媒体/光盘 1/说明.TXT", "说明.TXT"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameAfterLastBackslash(c.in), c.out) << c.in;
}

// The expected results add the extension only when the last name part holds no dot. A dot in a
// folder name ("/a.b") does not count, a trailing dot ("cd1.") does, and an empty name stays
// empty.
TEST(Paths, AddDefaultExtension) {
    const struct {
        std::string name, ext, out;
    } cases[] = {
        {"cd1", ".db", "cd1.db"},          {"cd1.mdb", ".db", "cd1.mdb"},   {"cd1.", ".db", "cd1."},
        {"", ".db", ""},                   {"/a.b/cd1", ".db", "/a.b/cd1.db"}, {"/x/Data", ".qdf", "/x/Data.qdf"},
        {"dir:x", ".db", "dir:x.db"}, // a colon is an ordinary character here
    };
    for (const auto& c : cases) EXPECT_EQ(AddDefaultExtension(c.name, c.ext), c.out) << c.name;
}

// LastPathPart drops one trailing slash before taking the last part, so "/a/b/" gives "b" but
// "/a//" gives "". AddTrailingBackslash turns empty text into the root.
TEST(Paths, LastPathPartAndTrailingSlash) {
    const TextCase last[] = {{"/a/b/", "b"}, {"/a/b", "b"}, {"/", ""}, {"abc", "abc"}, {"", ""}, {"/a//", ""}};
    for (const auto& c : last) EXPECT_EQ(LastPathPart(c.in), c.out) << c.in;
    const TextCase slash[] = {{"", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}};
    for (const auto& c : slash) EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << c.in;
}

TEST(Paths, FolderOfAndNamePartTakeAPathApart) {
    // One rule for every caller: the root holds "/x", a bare name lies in the current folder.
    // `whole`: joining the parts names the path again, text for text.
    const struct {
        std::string path, folder, name;
        // True only where JoinPath rebuilds the exact text. A "." folder, a trailing slash or a
        // doubled slash cannot come back from the parts.
        bool whole;
    } cases[] = {
        {"/a/b", "/a", "b", true},      {"/x", "/", "x", true},  {"/", "/", "", true},
        {"a/b", "a", "b", true},        {"x", ".", "x", false},  {"", ".", "", false},
        {"/a/b/", "/a/b", "", false},   {"//x", "/", "x", false},
        {"/媒体/\xb9\xe2.db", "/媒体", "\xb9\xe2.db", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(NamePart(c.path), c.name) << c.path;
        if (c.whole) {
            EXPECT_EQ(JoinPath(FolderOf(c.path), NamePart(c.path)), c.path) << c.path;
        }
    }
}

// A slash at the end of the folder or the start of the name is not doubled. An empty side gives
// the other side unchanged.
TEST(Paths, JoinPathPutsOneSlashBetween) {
    const struct {
        std::string folder, name, out;
    } cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/", "b", "/b"}, {"/a", "/b", "/a/b"},
        {"", "b", "b"},      {"/a", "", "/a"},     {"a", "b", "a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.out) << c.folder << " + " << c.name;
    // The quotes go around the path, and its bytes stay as they are, decodable or not.
    EXPECT_EQ(QuotedPath("/a/\xb9"), "“/a/\xb9”");
}

// ".." climbs one folder but never above the root, "..b" is an ordinary name, and "." entries and
// doubled slashes are dropped.
TEST(Paths, CleanAbsolutePathWorksOnTheText) {
    const TextCase cases[] = {
        {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/..", "/"},  {"/a/../..", "/"},
        {"/", "/"},               {"//", "/"},           {"/a/..b", "/a/..b"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanAbsolutePath(c.in), c.out) << c.in;
    // A relative path is taken against the current folder, so these expectations are built from
    // CurrentFolder rather than written out.
    const std::string here = CurrentFolder();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(CleanAbsolutePath("x/./y"), JoinPath(here, "x/y"));
    EXPECT_EQ(CleanAbsolutePath(""), here);
}

TEST(Paths, NameCleaning) {
    // The characters * ? < > | : / and backslash are removed, while the double quote stays.
    EXPECT_EQ(RemoveFileNameChars("a*b?c\"d<e>f|g:h/i\\j"), "abc\"defghij");
    // Spaces, tabs and line ends are trimmed from both ends and ASCII letters are lowered;
    // multibyte characters are left as they are.
    EXPECT_EQ(LowerTrim(" \t网址ABC Def\r\n"), "网址abc def");
    EXPECT_EQ(SafeLowerName("  My*File?.TXT "), "myfile.txt");
    EXPECT_EQ(SafeLowerName("QUORIN默认浏览器的路径存储文件.txt"), "quorin默认浏览器的路径存储文件.txt");
}

// NormalizePath collapses doubled slashes and drops a trailing one except on the root. SamePath
// compares the normalised texts.
TEST(Paths, NormalizeAndSamePath) {
    const TextCase cases[] = {{"/a//b/", "/a/b"}, {"/", "/"}, {"//", "/"}, {"a/b//", "a/b"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.in), c.out) << c.in;
    EXPECT_TRUE(SamePath("/media//CD/", "/media/CD"));
    EXPECT_FALSE(SamePath("/media/CD", "/media/cd")); // case counts on Linux
}

TEST(Paths, PathOrderPutsAFolderBeforeWhatLiesInIt) {
    // Plain byte order would put "/a-b" (0x2D) and "/a.txt" before "/a/x" (0x2F).
    const std::vector<std::string> sorted = {"/a", "/a/x", "/a/x/y", "/a-b", "/a.txt", "/a\xE4\xB8\xAD", "/b"};
    // Every ordered pair is checked, each path with itself included, so PathBefore must be a
    // strict order: false for equal paths and false for a path that comes after the other.
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(PathBefore(sorted[i], sorted[j]), i < j) << sorted[i] << " / " << sorted[j];
}

// Slashes and control characters are dropped. A result made only of dots and blanks is no name and
// comes back empty, while dots inside a longer name stay.
TEST(Paths, NamesFromDataStayInsideTheirFolder) {
    const TextCase cases[] = {
        {"../etc/passwd", "..etcpasswd"}, {"..", ""}, {" . ", ""}, {"a\nb\x7f", "ab"},
        {"/", ""}, {"新浪 网.url", "新浪 网.url"},
    };
    for (const auto& c : cases) EXPECT_EQ(SafeNameFromData(c.in), c.out) << c.in;
    // PathInFolder cleans the name the same way and joins it with one slash. An empty cleaned name
    // gives an empty path, not the folder.
    EXPECT_EQ(PathInFolder("/fav/", "../x.url"), "/fav/..x.url");
    EXPECT_EQ(PathInFolder("/fav", ".."), "");
}

class PathsOnDisk : public test::ScratchEnv {};

TEST_F(PathsOnDisk, FolderLevelsAndAncestors) {
    const std::string c = Path("a/b/c");
    fs::create_directories(c);
    // base is the level count of the scratch root, with "/" counting as one level. A trailing
    // slash adds no level, and a folder that is not there counts 0.
    const int base = FolderLevelCount(root_);
    ASSERT_GT(base, 1);
    EXPECT_EQ(FolderLevelCount("/"), 1);
    EXPECT_EQ(FolderLevelCount(c + "/"), base + 3);
    EXPECT_EQ(FolderLevelCount(Path("missing")), 0);

    EXPECT_EQ(AncestorFolder(c, 1), Path("a/b"));
    EXPECT_EQ(AncestorFolder(c + "/", 0), Path("a/b")); // levels below 1 count as 1
    EXPECT_EQ(AncestorFolder(c, 3), root_);
    // c has base + 3 levels, so climbing base + 2 of them leaves only the root. Climbing one more,
    // base + 3, goes past the root and gives "".
    EXPECT_EQ(AncestorFolder(c, base + 2), "/");
    EXPECT_EQ(AncestorFolder(c, base + 3), "");
    // No ancestor of a missing path is given, however few levels are climbed.
    for (int levels : {0, 1, 5}) EXPECT_EQ(AncestorFolder(Path("missing/x"), levels), "") << levels;
}

TEST_F(PathsOnDisk, PathWithNulNamesNoFile) {
    // A path handed in from outside (a hand-off text, a damaged history line) may hold a NUL;
    // the system would read only the part before it and answer for another file.
    WriteFile(Path("one.db"), "x");
    fs::create_directories(Path("dir"));
    const std::string nul(1, '\0');
    EXPECT_TRUE(FileExists(Path("one.db")));
    // Each check must fail on the whole text rather than test the part before the NUL, which names
    // a file or folder that does exist.
    EXPECT_FALSE(FileExists(Path("one.db") + nul + "junk"));
    EXPECT_FALSE(FolderExists(Path("dir") + nul + "junk"));
    EXPECT_EQ(FolderLevelCount(Path("dir") + nul + "/x"), 0);
}

// ProgramFolder creates the folder it answers, and with true it adds a trailing slash.
TEST_F(PathsOnDisk, ProgramFolderFollowsTheEnvironment) {
    EXPECT_EQ(ProgramFolder(), Path("vantaro"));
    EXPECT_TRUE(fs::is_directory(Path("vantaro")));
    EXPECT_EQ(ProgramFolder(true), Path("vantaro/"));

    // With VANTARO_HOME unset the answer moves under the data folder. With XDG_DATA_HOME also
    // unset it moves under .local/share of the home folder, as the expected paths show.
    Set("VANTARO_HOME", std::nullopt);
    EXPECT_EQ(ProgramFolder(), Path("data/vantaro"));
    Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(ProgramFolder(), Path("home/.local/share/vantaro"));
    EXPECT_TRUE(fs::is_directory(Path("home/.local/share/vantaro")));
}

TEST_F(PathsOnDisk, ProgramFolderThatCannotBeMadeIsReported) {
    // A regular file stands where a folder must be made, so creation fails; the answer is then
    // empty and the error text is filled.
    WriteFile(Path("blocker"), "x");
    Set("VANTARO_HOME", Path("blocker/vantaro"));
    std::string error;
    EXPECT_EQ(ProgramFolder(true, &error), "");
    EXPECT_FALSE(error.empty());
}

TEST_F(PathsOnDisk, InternetShortcutBytes) {
    const std::string folder = Path("fav");
    fs::create_directories(folder);
    // The old file is longer than the new content, so the exact comparison also proves that none
    // of the old tail is left.
    WriteFile(folder + "/old.url", "something much longer than the new content");
    ASSERT_TRUE(WriteInternetShortcut(folder, "old.url", "http://例子.cn/?a=1"));
    // The address is written in GB18030, and each line ends in CR LF.
    EXPECT_EQ(ReadFile(folder + "/old.url"),
              "[InternetShortcut]\r\nURL=" + Utf8ToGb18030("http://例子.cn/?a=1") + "\r\n");

    // A line break in the address cannot add lines to the file.
    ASSERT_TRUE(WriteInternetShortcut(folder, "b.url", "http://a/\r\nIconFile=/evil"));
    EXPECT_EQ(ReadFile(folder + "/b.url"), "[InternetShortcut]\r\nURL=http://a/IconFile=/evil\r\n");
}

TEST_F(PathsOnDisk, InternetShortcutNeverLeavesItsFolder) {
    const std::string folder = Path("fav/sub");
    fs::create_directories(folder);
    // The name is cleaned as SafeNameFromData cleans it, so "../escape.url" loses its slash and
    // lands inside the folder as "..escape.url".
    ASSERT_TRUE(WriteInternetShortcut(folder, "../escape.url", "http://a/"));
    EXPECT_FALSE(fs::exists(Path("fav/escape.url")));
    EXPECT_TRUE(fs::exists(folder + "/..escape.url"));

    std::string error;
    // ".." cleans to an empty name, so nothing is written and the call fails with an error.
    EXPECT_FALSE(WriteInternetShortcut(folder, "..", "http://a/", &error));
    EXPECT_FALSE(error.empty());

    // An existing link of that name is not followed out of the folder.
    WriteFile(Path("outside.txt"), "keep");
    fs::create_symlink(Path("outside.txt"), folder + "/link.url");
    // The write fails, and the link's target keeps its content.
    EXPECT_FALSE(WriteInternetShortcut(folder, "link.url", "http://a/", &error));
    EXPECT_EQ(ReadFile(Path("outside.txt")), "keep");

    // A folder that does not exist makes the write fail; the folder is not created.
    EXPECT_FALSE(WriteInternetShortcut(Path("no/such/folder"), "a.url", "http://a/", &error));
}
