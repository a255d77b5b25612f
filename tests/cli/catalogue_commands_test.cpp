// cdvault-cli import and ls, run as the built program.
#include "core/catalogue/cataloguestore.h"
#include "core/common/encoding.h"

#include "catalogue/catalogue_fixture.h"
#include "cli/process_runner.h"

#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
using namespace cattest;

namespace {

using Result = proctest::TRun;

// Each test gets its own temporary folder. Inside it sits a sample tree under src, with a one-byte
// README added by SetUp. The built program is run through proctest::Cli, and the tests check its
// exit code, stdout and stderr.
class CliCatalogueTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        src = Path("src");
        WriteSampleFolder(src);
        // With README added, an import gives seven rows: the root, Sub Dir, Deeper and four files
        // (README, Top.EXE, Sub Dir/inner.ini, Sub Dir/Deeper/z.hpp).
        WriteFile(src + "/README", "r");
    }

    // The first element of args is the command; the list is handed on unchanged.
    static Result Run(std::vector<std::string> args) { return proctest::Cli(std::move(args)); }

    std::string src;
};

} // namespace

TEST_F(CliCatalogueTest, ImportWritesTheRowsAndLsShowsTreeAndList) {
    Result r = Run({"import", src, Path("cd1")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<CatalogueRow> rows;
    // Scan calls the callback once per stored row, in stored order; returning true asks for the
    // next row.
    TCatalogueStore::Open(Path("cd1.db")).Scan([&](const CatalogueRow& row) {
        rows.push_back(row);
        return true;
    });
    // Seven rows, as counted in SetUp: one root, two folders and four files.
    ASSERT_EQ(rows.size(), 7u);
    // The root row is folder number 0, and its WholePath carries the " 卷标： " marker after the
    // folder path.
    EXPECT_EQ(rows[0].SAssocInd, 0);
    EXPECT_NE(rows[0].WholePath.find(" 卷标： "), std::string::npos);
    // Folders are numbered in the order they are met, each pointing at its parent's number: Sub
    // Dir is 1 under root 0, and Deeper is 2 under 1. The last two fields, which file rows fill
    // with size text and byte count, stay empty for folders.
    EXPECT_EQ(rows[1], (CatalogueRow{1, 0, src + "/Sub Dir", "", ""}));
    EXPECT_EQ(rows[2], (CatalogueRow{2, 1, src + "/Sub Dir/Deeper", "", ""}));

    r = Run({"ls", Path("cd1.db")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Without a folder number, ls prints only the folder tree. Each level is indented two more
    // spaces and each line ends with the folder's number in brackets.
    EXPECT_EQ(r.out, rows[0].WholePath + "  [0]\n  Sub Dir  [1]\n    Deeper  [2]\n");

    // With a folder number, ls lists that folder's entries one per line as name, extension, parent
    // path and size text, separated by tabs.
    r = Run({"ls", Path("cd1.db"), "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A subfolder row such as Deeper keeps its name but leaves the other three fields empty.
    // inner.ini is split into "inner" and ".ini", and its parent path is lowercased with a
    // trailing slash.
    EXPECT_EQ(r.out, "Deeper\t\t\t\ninner\t.ini\t" + LowerAscii(src) + "/sub dir/\t0字节\n");

    // For the root, only the two file rows are checked, as substrings. README has no extension, so
    // its second field is empty.
    r = Run({"ls", Path("cd1.db"), "0"});
    EXPECT_NE(r.out.find("top\t.exe\t"), std::string::npos);
    EXPECT_NE(r.out.find("README\t\t"), std::string::npos);
}

TEST_F(CliCatalogueTest, OptionsLimitTheRows) {
    // --top-only keeps just the start folder's own entries: Sub Dir appears, but nothing below it.
    ASSERT_EQ(Run({"import", "--top-only", src, Path("top.db")}).code, 0);
    // The --ext list matches "HPP" against z.hpp and ".ini" against inner.ini, so case and a
    // leading dot make no difference. The option may also follow the operands.
    ASSERT_EQ(Run({"import", src, Path("ext.db"), "--ext", "HPP,.ini"}).code, 0);
    auto paths = [&](const std::string& file) {
        std::vector<std::string> out;
        TCatalogueStore::Open(file).Scan([&](const CatalogueRow& row) {
            // The root row is the one with PAssocInd -1; it is skipped. Every other path is cut
            // down to the part after src.
            if (row.PAssocInd != -1) out.push_back(row.WholePath.substr(src.size()));
            return true;
        });
        return out;
    };
    auto top = paths(Path("top.db"));
    // Sorting from the second element keeps Sub Dir in front. "/README" then sorts before
    // "/Top.EXE" because 'R' comes before 'T'.
    std::sort(top.begin() + 1, top.end()); // the two files come in the file system's order
    EXPECT_EQ(top, (std::vector<std::string>{"/Sub Dir", "/README", "/Top.EXE"}));
    // The folders leading to a matching file are kept even though they match no extension. README
    // and Top.EXE are dropped.
    EXPECT_EQ(paths(Path("ext.db")),
              (std::vector<std::string>{"/Sub Dir", "/Sub Dir/Deeper", "/Sub Dir/Deeper/z.hpp", "/Sub Dir/inner.ini"}));
}

TEST_F(CliCatalogueTest, ExistingCatalogueIsKeptUnlessOverwriteIsGiven) {
    // An existing file that is not even a catalogue, used to show that import will not write over
    // it by default.
    WriteFile(Path("old.db"), "not even a catalogue");
    Result r = Run({"import", src, Path("old.db")});
    // Refused with exit 2; the message names the file that is in the way.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("old.db"), std::string::npos);
    EXPECT_EQ(ReadAll(Path("old.db")), "not even a catalogue");

    // A failing import leaves the old file as it was, even with --overwrite.
    r = Run({"import", Path("no-such-folder"), Path("old.db"), "--overwrite"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(ReadAll(Path("old.db")), "not even a catalogue");

    // With --overwrite and a readable source, the old file is replaced by a full seven-row
    // catalogue.
    r = Run({"import", src, Path("old.db"), "--overwrite"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(TCatalogueStore::Open(Path("old.db")).RowCount(), 7);
    const std::set<std::string> expected = {"old.db", "src"};
    // Apart from the source tree, the folder now holds only the replaced catalogue.
    EXPECT_EQ(Listing(dir), expected) << "no temporary file is left behind";
}

TEST_F(CliCatalogueTest, BadUseGivesExitTwoAndAMessage) {
    // A plain text file named like a catalogue: ls must refuse it and leave its bytes as they
    // were.
    WriteFile(Path("text.db"), "hello");
    ASSERT_EQ(Run({"import", src, Path("good.db")}).code, 0);
    struct Case {
        std::vector<std::string> args;
    };
    // These cases cover missing operands, an unknown option, --ext with no list, and ls on a text
    // file, a missing file, a folder number out of range and a non-numeric one. The last two are
    // output paths that are a directory and a path inside a folder that does not exist.
    const std::vector<Case> cases = {
        {{"import"}},
        {{"import", src}},
        {{"import", src, Path("x.db"), "--bogus"}},
        {{"import", src, Path("x.db"), "--ext"}},
        {{"ls"}},
        {{"ls", Path("text.db")}},
        {{"ls", Path("missing.db")}},
        {{"ls", Path("good.db"), "99"}},
        {{"ls", Path("good.db"), "one"}},
        {{"import", src, dir + "/"}},
        {{"import", src, Path("no-such-folder/x.db")}},
    };
    for (const auto& c : cases) {
        Result r = Run(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.code, 2) << line;
        EXPECT_FALSE(r.err.empty()) << line;
        // Errors must name what the user typed, never the working file whose name contains
        // ".cdvault-tmp".
        EXPECT_EQ(r.err.find(".cdvault-tmp"), std::string::npos) << "names the user's file: " << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
    }
    // Import adds ".db" to the output name (cd1 became cd1.db above). So the failed cases must
    // create neither x.db nor the "/.db" that dir + "/" would turn into.
    EXPECT_FALSE(fs::exists(Path("x.db")));
    EXPECT_FALSE(fs::exists(Path(".db")));
    EXPECT_EQ(ReadAll(Path("text.db")), "hello");
    // --help after a command is no usage error: it exits 0 and prints the usage on stdout.
    for (const char* command : {"import", "ls"}) {
        Result r = Run({command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("usage: cdvault-cli"), std::string::npos);
    }
}

TEST_F(CliCatalogueTest, StartFolderIsStoredAsAPlainFullPath) {
    // The dialog's folder tree always gives a plain full path; the same folder typed with
    // ".", ".." or doubled slashes must give the same rows.
    ASSERT_EQ(Run({"import", src, Path("plain.db")}).code, 0);
    // Collects every WholePath, the root's included, so that the root path and its label are
    // compared too.
    const auto paths = [&](const std::string& file) {
        std::vector<std::string> out;
        TCatalogueStore::Open(file).Scan([&](const CatalogueRow& row) {
            out.push_back(row.WholePath);
            return true;
        });
        return out;
    };
    const auto expected = paths(Path("plain.db"));
    // All four spellings name src: a trailing ".", a step into Sub Dir and back, "./" with doubled
    // slashes, and a step back followed by ".".
    const std::vector<std::string> spellings = {src + "/.", src + "/Sub Dir/..", dir + "/./src//", src + "/Sub Dir/../."};
    for (size_t i = 0; i < spellings.size(); ++i) {
        // Each spelling gets its own catalogue, s0.db to s3.db, so the runs cannot affect one
        // another.
        const std::string out = Path("s" + std::to_string(i) + ".db");
        Result r = Run({"import", spellings[i], out});
        ASSERT_EQ(r.code, 0) << spellings[i] << ": " << r.err;
        EXPECT_EQ(paths(out), expected) << spellings[i];
    }
}

TEST_F(CliCatalogueTest, NamesWithControlCharactersStayOneRecord) {
    // A folder whose name holds a newline; the file inside has a tab, byte 0x01 and a backslash in
    // its name.
    fs::create_directories(Path("odd/two\nlines"));
    WriteFile(Path("odd/two\nlines/t\tb\x01\\s.EXE"), "x");
    ASSERT_EQ(Run({"import", Path("odd"), Path("odd.db")}).code, 0);
    // Only the part before the newline goes through LowerAscii; each expectation appends the rest
    // itself.
    const std::string folder = LowerAscii(Path("odd/two"));

    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Without -0, a tab is written as \t, a newline as \n, byte 0x01 as \001 and a backslash as
    // two backslashes, and each record ends with a newline. With -0 or --null the names are
    // written raw and each record ends with one NUL.
    const std::vector<Case> cases = {
        {{"ls", Path("odd.db"), "1"}, "t\\tb\\001\\\\s\t.exe\t" + folder + "\\nlines/\t1字节\n"},
        {{"ls", "-0", Path("odd.db"), "1"}, "t\tb\x01\\s\t.exe\t" + folder + "\nlines/\t1字节" + std::string(1, '\0')},
        {{"search", "--name", "b", Path("odd.db")}, "odd.db\tt\\tb\\001\\\\s.exe\t" + folder + "\\nlines\t1字节\n"},
        {{"search", "--null", "--name", "b", Path("odd.db")},
         "odd.db\tt\tb\x01\\s.exe\t" + folder + "\nlines\t1字节" + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    }
    // The tree view escapes the same way, so the odd folder name still fills one line.
    Result tree = Run({"ls", Path("odd.db")});
    EXPECT_NE(tree.out.find("  two\\nlines  [1]\n"), std::string::npos) << tree.out;
    // Both commands' help lists the short and long spelling of the NUL option together.
    for (const char* command : {"ls", "search"})
        EXPECT_NE(Run({command, "--help"}).out.find("-0, --null"), std::string::npos) << command;
}

TEST_F(CliCatalogueTest, DiffAndDupesAnswerWithTheirExitCodes) {
    const std::string other = Path("other");
    fs::create_directories(other + "/Sub Dir/Deeper");
    // other shares Top.EXE at 1536 bytes with src's sample, has z.hpp at 4 bytes instead of 3,
    // gains a file with a tab in its name, and lacks README and inner.ini.
    WriteFile(other + "/Top.EXE", std::string(1536, 'x'));
    WriteFile(other + "/Sub Dir/Deeper/z.hpp", "abcd");
    WriteFile(other + "/new\tline", "n");
    // --quiet before the command and -q after the operands are both accepted.
    ASSERT_EQ(Run({"--quiet", "import", src, Path("a")}).code, 0);
    ASSERT_EQ(Run({"import", other, Path("b"), "-q"}).code, 0);
    const std::string a = Path("a.db"), b = Path("b.db");

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    // diff prints paths below the root: "-" for removed with its size, "~" for changed with old
    // and new sizes, "+" for added. It exits 0 when equal, 1 when different and 2 on error. dupes
    // lists only Top.EXE. README and new\tline share a size but not a name, and z.hpp shares a
    // name but not a size, so a hit needs both to match. Each hit prints size, name, catalogue and
    // root folder. A missing catalogue gives 2, yet the hits from readable ones are still printed.
    // The literal's length of 73 keeps its embedded NULs: the four records take 11, 27, 22 and 13
    // bytes.
    const std::vector<Case> cases = {
        {{"diff", a, a}, 0, ""},
        {{"diff", a, b}, 1,
         "-\tREADME\t1\n~\tSub Dir/Deeper/z.hpp\t3\t4\n-\tSub Dir/inner.ini\t0\n+\tnew\\tline\t1\n"},
        {{"diff", a, Path("missing.db")}, 2, ""},
        {{"diff", a}, 2, ""},
        {{"dupes", a, b}, 0, "1536\tTop.EXE\t" + a + "\t" + src + "\n1536\tTop.EXE\t" + b + "\t" + other + "\n"},
        {{"dupes", "--min-size", "2000", a, b}, 1, ""},
        {{"dupes", a, Path("missing.db"), b}, 2,
         "1536\tTop.EXE\t" + a + "\t" + src + "\n1536\tTop.EXE\t" + b + "\t" + other + "\n"},
        {{"dupes", "--min-size", "x", a}, 2, ""},
        {{"diff", "-0", a, b}, 1,
         std::string("-\tREADME\t1\0~\tSub Dir/Deeper/z.hpp\t3\t4\0-\tSub Dir/inner.ini\t0\0+\tnew\tline\t1\0", 73)},
        {{"dupes", "--null", a, b},
         0,
         "1536\tTop.EXE\t" + a + "\t" + src + std::string(1, '\0') + "1536\tTop.EXE\t" + b + "\t" + other +
             std::string(1, '\0')},
        {{"--version"}, 0, "cdvault-cli 1.0.2.3\n"},
    };
    // Each case checks the exit code and the exact stdout; the shown arguments label any failure.
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        EXPECT_EQ(r.code, c.code) << shown << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
        // Errors are named on stderr; nothing else is written there when it is not a terminal.
        EXPECT_EQ(r.err.empty(), c.code != 2) << shown << r.err;
    }
}

TEST_F(CliCatalogueTest, UpdateCountsTheChangesAndListsThemWithV) {
    // u.db catalogues src and other.db catalogues only Sub Dir; other.db is used at the end.
    ASSERT_EQ(Run({"import", src, Path("u")}).code, 0);
    ASSERT_EQ(Run({"import", Path("src/Sub Dir"), Path("other")}).code, 0);
    const std::string catalogue = Path("u.db");
    // Top.EXE shrinks from 1536 to 5 bytes, a two-byte file is added and README is removed. That
    // gives one each of added, removed and size-changed files.
    WriteFile(src + "/Top.EXE", "short");
    WriteFile(src + "/new\tname", "nn");
    fs::remove(src + "/README");

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const std::string done = "更新完毕: " + catalogue;
    // The second run writes "src/" with a trailing slash and must still find the same root, now
    // with nothing to list. A folder that does not exist, a folder that is no root in u.db, --root
    // 7 naming no root, a missing catalogue and a missing catalogue operand all give 2.
    const std::vector<Case> cases = {
        {{"update", "-v", src, catalogue}, 0,
         done + " (新增文件 1, 删除文件 1, 大小改变的文件 1, 新增目录 0, 删除目录 0)\n"
                "-\tREADME\t1\n~\tTop.EXE\t1536\t5\n+\tnew\\tname\t2\n"},
        // Nothing changed since: counted, nothing listed.
        {{"update", "-v", src + "/", catalogue}, 0,
         done + " (新增文件 0, 删除文件 0, 大小改变的文件 0, 新增目录 0, 删除目录 0)\n"},
        {{"update", Path("nowhere"), catalogue}, 2, ""},
        {{"update", Path("src/Sub Dir"), catalogue}, 2, ""}, // no root of that folder in u.db
        {{"update", "--root", "7", src, catalogue}, 2, ""},
        {{"update", src, Path("missing.db")}, 2, ""},
        {{"update", src}, 2, ""},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << shown << r.err;
        std::string out = r.out;
        // Paths are listed whole; the test compares them below src.
        for (size_t at; (at = out.find(src + "/")) != std::string::npos;) out.erase(at, src.size() + 1);
        EXPECT_EQ(out, c.out) << shown;
        // stderr is empty exactly when the update succeeded.
        EXPECT_EQ(r.err.empty(), c.code == 0) << shown << r.err;
    }
    // The other catalogue's root, updated by its index from a folder that is now elsewhere.
    fs::rename(Path("src/Sub Dir"), Path("moved"));
    // --root 0 picks other.db's root by its number, so a folder at a new path can update it. Under
    // -0, each listed record ends with a NUL.
    const Result r = Run({"update", "-0", "-v", "--root", "0", Path("moved"), Path("other.db")});
    EXPECT_EQ(r.code, 0) << r.err;
    // A folder record is written with a trailing slash.
    EXPECT_NE(r.out.find(std::string("+\t") + Path("moved") + "/Deeper/" + std::string(1, '\0')), std::string::npos);
}

TEST_F(CliCatalogueTest, UpdatePassesOverTheFilesTheStoreKeepsBesideItsCatalogue) {
    // The catalogue lies in the folder it describes: while the update walks, its log, shared
    // memory and the update's temporary catalogue lie there too.
    const std::string catalogue = src + "/self.db";
    ASSERT_EQ(Run({"import", src, catalogue}).code, 0);
    WriteFile(src + "/added.txt", "a");
    // A second round runs once the first has left its own working files beside the catalogue.
    // Neither round may list them as changes.
    for (int round = 0; round < 2; ++round) {
        const Result r = Run({"update", "-v", src, catalogue});
        ASSERT_EQ(r.code, 0) << r.err;
        for (const char* own : {"-wal", "-shm", "-journal", ".cdvault-tmp-"})
            EXPECT_EQ(r.out.find(own), std::string::npos) << r.out;
    }
    // None of those working files may end up among the stored rows either.
    TCatalogueStore::Open(catalogue).Scan([&](const CatalogueRow& row) {
        for (const char* own : {"-wal", "-shm", "-journal", ".cdvault-tmp-"})
            EXPECT_EQ(row.WholePath.find(own), std::string::npos) << row.WholePath;
        return true;
    });
}

TEST_F(CliCatalogueTest, ImportedEmptyFolderCanBeUpdated) {
    const std::string empty = Path("empty");
    fs::create_directories(empty);
    ASSERT_EQ(Run({"import", empty, Path("e.db")}).code, 0);
    WriteFile(empty + "/first.txt", "1");
    Result r = Run({"update", "-v", empty, Path("e.db")});
    ASSERT_EQ(r.code, 0) << r.err;
    // A listed change shows the file's full path and its byte count.
    EXPECT_NE(r.out.find("+\t" + empty + "/first.txt\t1\n"), std::string::npos) << r.out;
    // Emptied again, the root still knows its folder.
    fs::remove(empty + "/first.txt");
    // This update finds the root's folder empty again; the next one must still be able to add to
    // it.
    ASSERT_EQ(Run({"update", empty, Path("e.db")}).code, 0);
    WriteFile(empty + "/second.txt", "22");
    r = Run({"update", "-v", empty, Path("e.db")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("+\t" + empty + "/second.txt\t2\n"), std::string::npos) << r.out;
}

TEST_F(CliCatalogueTest, NulSeparatedOutputKeepsEveryRecordApart) {
    ASSERT_EQ(Run({"import", src, Path("u")}).code, 0);
    WriteFile(src + "/new.txt", "n");
    Result r = Run({"update", "-v", "-0", src, Path("u.db")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The counts are a record of their own, ended as the changes are.
    const size_t end = r.out.find('\0');
    ASSERT_NE(end, std::string::npos);
    // rfind with position 0 is a prefix test: the summary starts with the done message.
    EXPECT_EQ(r.out.substr(0, end).rfind("更新完毕: ", 0), 0u);
    // Under -0 the summary has no newline of its own; the NUL is its only terminator.
    EXPECT_EQ(r.out.substr(0, end).find('\n'), std::string::npos);
    EXPECT_EQ(r.out.substr(end + 1), "+\t" + src + "/new.txt\t1" + std::string(1, '\0'));

    // A NUL inside a stored field cannot be framed by NULs: that record is refused, by name,
    // the others are written, and the exit says an error happened.
    {
        // The braces end the store's lifetime before any command reads nul.db.
        TCatalogueStore store = TCatalogueStore::Prepare(Path("nul.db"));
        store.Append({0, -1, "/m 卷标： L", "", ""});
        // The explicit length of 15 keeps the NUL between "/m/bad" (6 bytes) and "name.txt" (8
        // bytes). Without it, the path would stop at the NUL.
        store.Append({-1, 0, std::string("/m/bad\0name.txt", 15), "1字节", "1"});
        store.Append({-1, 0, "/m/good.txt", "1字节", "1"});
        store.Append({-1, 0, std::string("/n/bad\0name.txt", 15), "1字节", "1"});
    }
    // ls on the root, search and dupes each meet the two bad rows when writing NUL-separated
    // output.
    const std::vector<std::vector<std::string>> commands = {
        {"ls", "-0", Path("nul.db"), "0"}, {"search", "-0", Path("nul.db")}, {"dupes", "-0", Path("nul.db")}};
    for (const auto& args : commands) {
        r = Run(args);
        EXPECT_EQ(r.code, 2) << args[0];
        EXPECT_NE(r.err.find("NUL"), std::string::npos) << args[0] << r.err;
        // The refused record is named with its NUL escaped as \000, so the message itself stays
        // readable.
        EXPECT_NE(r.err.find("bad\\000name"), std::string::npos) << args[0] << r.err;
        // The bad records must not reach stdout in any form.
        EXPECT_EQ(r.out.find("bad"), std::string::npos) << args[0];
    }
    // A search that meets only good.txt succeeds under -0.
    r = Run({"search", "-0", "--name", "good", Path("nul.db")});
    EXPECT_EQ(r.code, 0) << r.err;
    // Without -0 the NUL is escaped like any control character.
    r = Run({"ls", Path("nul.db"), "0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("bad\\000name"), std::string::npos) << r.out;
}

TEST_F(CliCatalogueTest, CatalogueArgumentsThatAreNoCatalogueAreNamedForWhatTheyAre) {
    ASSERT_EQ(Run({"import", src, Path("good")}).code, 0);
    // A named pipe with a catalogue's name.
    ASSERT_EQ(::mkfifo(Path("pipe.db").c_str(), 0644), 0);
    {
        sqlite3* db = nullptr;
        // notable.db is an SQLite file without a Catalogue table; fields.db has a Catalogue table
        // lacking some of the expected columns.
        sqlite3_open(Path("notable.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE Other (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        sqlite3_open(Path("fields.db").c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE Catalogue (SAssocInd, PAssocInd, WholePath)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    struct Case {
        std::string file;
        std::string says;
    };
    // Each kind of wrong file has its own phrase in the error message.
    const std::vector<Case> cases = {
        {Path("pipe.db"), "命名管道"},
        {Path("missing.db"), "文件不存在"},
        {Path("notable.db"), "没有光盘目录表"},
        {Path("fields.db"), "字段"},
    };
    for (const auto& c : cases) {
        const bool fifo = c.says == "命名管道"; // reading it here would wait for a writer
        // The bytes are kept so that the end of the test can show that no command changed the
        // file.
        const std::string bytes = fifo ? "" : ReadAll(c.file);
        for (const auto& args : std::vector<std::vector<std::string>>{{"ls", c.file},
                                                                      {"search", c.file},
                                                                      {"diff", Path("good.db"), c.file},
                                                                      {"dupes", c.file},
                                                                      {"update", src, c.file}}) {
            const Result r = Run(args);
            EXPECT_EQ(r.code, 2) << args[0] << " " << c.file;
            // Every command names the offending file in its error.
            EXPECT_NE(r.err.find(c.file), std::string::npos) << args[0] << r.err;
            // update looks for the folder's root first, and tells that it found no catalogue.
            if (args[0] != "update" || c.says != "文件不存在") {
                EXPECT_NE(r.err.find(c.says), std::string::npos) << args[0] << " " << c.file << ": " << r.err;
            }
        }
        if (!fifo) {
            // Not one of the five commands may write to a file it refused.
            EXPECT_EQ(ReadAll(c.file), bytes);
        }
    }
}

TEST_F(CliCatalogueTest, CommandsReadExactlyTheFileNamed) {
    fs::create_directories(Path("other"));
    WriteFile(Path("other/needle.bin"), "n");
    ASSERT_EQ(Run({"import", src, Path("cat.db")}).code, 0);
    ASSERT_EQ(Run({"import", Path("other"), Path("x.db")}).code, 0);
    // The catalogue is given a name that does not end in ".db"; commands must open it as named.
    fs::rename(Path("x.db"), Path("cat.sqlite"));
    Result r = Run({"search", "--name", "needle", Path("cat.sqlite")});
    EXPECT_EQ(r.code, 0) << r.err;
    // search prints the catalogue name as it was given, followed by the hit.
    EXPECT_EQ(r.out.rfind("cat.sqlite\tneedle.bin\t", 0), 0u) << r.out;
    r = Run({"ls", Path("cat.sqlite"), "0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("needle"), std::string::npos) << r.out;
    // Nothing in cat.sqlite shares both name and size with cat.db, so dupes reports none with exit
    // 1.
    r = Run({"dupes", Path("cat.sqlite"), Path("cat.db")});
    EXPECT_EQ(r.code, 1) << r.err;
    // The same catalogue named twice is read once: its files are not their own duplicates.
    r = Run({"dupes", Path("cat.db"), Path("./cat.db")});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    // A name with no file of its own still reaches the catalogue of the same name.
    r = Run({"search", "--name", "top", Path("cat.other")});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(CliCatalogueTest, ProgressLineFitsANarrowTerminal) {
    // Names of wide characters, which take two columns each.
    std::string deep = Path("宽字符的目录名字很长很长很长很长");
    fs::create_directories(deep);
    // Fifty files with long wide-character names, so the progress line has long names to fit into
    // 40 columns.
    for (int i = 0; i < 50; ++i) WriteFile(deep + "/文件名字也很长很长很长" + std::to_string(i) + ".txt", "x");

    // A pseudo-terminal whose slave side becomes the program's stderr; the master side reads what
    // is drawn.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    winsize size{};
    // The terminal reports 40 columns, which the program is expected to respect when drawing.
    size.ws_col = 40;
    size.ws_row = 10;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);

    // stdin and stdout go to /dev/null and stderr to the terminal, so the program draws progress
    // there.
    const pid_t pid = proctest::Start({VANTARO_CLI_PATH, "import", deep, Path("w.db")}, {"/dev/null", "/dev/null", terminal});
    ASSERT_GT(pid, 0);
    std::string shown;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break; // EIO once the program has closed the terminal
        shown.append(buf, static_cast<size_t>(n));
    }
    // Wait returns the program's exit status.
    const int code = proctest::Wait(pid);
    ::close(master);
    ASSERT_EQ(code, 0);

    // Each redraw is "\r" + line + "\033[K"; the line must leave the last column free.
    size_t lines = 0;
    // Each "\r" starts a redraw; the text up to the following "\033[K" is one drawn line.
    for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
        const size_t end = shown.find("\033[K", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = shown.substr(at + 1, end - at - 1);
        int columns = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            // UTF-8 continuation bytes add no column; only lead bytes count.
            if ((c & 0xC0) == 0x80) continue;
            // For example, "宽字" is six bytes with two lead bytes of 0xE0 or above, giving four
            // columns.
            columns += c >= 0xE0 ? 2 : 1; // the three-byte characters here are all wide
        }
        // At most 39 of the 40 columns may be used.
        EXPECT_LE(columns, 39) << line;
        lines += !line.empty();
    }
    // At least one non-empty line must have been drawn, so the check above cannot pass on empty
    // output.
    EXPECT_GT(lines, 0u) << shown;
}

namespace {

// cdvault-cli search over catalogues written row by row.
class CliSearchTest : public TempFolder {
protected:
    // Writes the rows in order into a new catalogue at path and closes it before returning the
    // path.
    std::string Make(const std::string& name, const std::vector<CatalogueRow>& rows) {
        const std::string path = Path(name);
        TCatalogueStore store = TCatalogueStore::Prepare(path);
        for (const auto& r : rows) store.Append(r);
        store.Close();
        return path;
    }
    // File rows have SAssocInd -1 and a parent folder number. The size is stored twice: as text
    // with "字节" and as a plain number.
    static CatalogueRow File(int32_t parent, const std::string& path, long long size) {
        return {-1, parent, path, std::to_string(size) + "字节", std::to_string(size)};
    }
    // A disc with a root, a folder SETUP holding a file without the fragment, and files of chosen sizes.
    std::string Disc(const std::string& name) {
        // Root 0 holds folder 1, "setup", with readme.txt at 7000 bytes. The root itself holds
        // files of 200000, 3000000000, 6999 and 100000 bytes.
        return Make(name, {{0, -1, "/media/cd 卷标： SetupDisc", "", ""}, {1, 0, "/media/cd/setup", "", ""},
                           File(1, "/media/cd/setup/readme.txt", 7000), File(0, "/media/cd/Setup.EXE", 200000),
                           File(0, "/media/cd/big.iso", 3000000000LL), File(0, "/media/cd/small.txt", 6999),
                           File(0, "/media/cd/mid.txt", 100000)});
    }
    // Every CliSearchTest run is a search; the arguments follow the command.
    static Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), "search");
        return proctest::Cli(std::move(args));
    }
};

} // namespace

TEST_F(CliSearchTest, PrintsOneTabSeparatedLinePerHitInDialogOrder) {
    std::string one = Disc("One.db");
    std::string two = Make("two.db", {{0, -1, "/d 卷标： x", "", ""}, File(0, "/d/SETUP.ini", 10)});
    // Hits must contain "setup" in any case and have a size between the two bounds. The bounds are
    // given largest first here, and 200000 itself matches.
    Result r = Run({"--name", "SETUP", "--size", "200000", "5", two, one});
    EXPECT_EQ(r.code, 0) << r.err;
    // two.db is printed before one.db, in the order the catalogues were named. The name One.db
    // appears lowercased, and readme.txt is no hit because "setup" is only in its folder.
    EXPECT_EQ(r.out,
              "two.db\tsetup.ini\t/d\t10字节\n"
              "one.db\tsetup.exe\t/media/cd\t200000字节\n");
}

TEST_F(CliSearchTest, ExitCodes) {
    std::string one = Disc("one.db");
    // A text file that SQLite cannot read as a database.
    WriteFile(Path("bad.db"), "not a catalogue, just text that is long enough to have a header........"
                              "...............................................");
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--name", "nothing-like-this", one}, 1},
        {{"--name", "", one}, 1},
        {{"--name", "mid", one, Path("bad.db")}, 2}, // hits are printed, the unreadable file is an error
        {{"--name", "mid", Path("missing.db")}, 2},
        {{"--size", "1", one}, 2},
        {{"--size", "x", "5", one}, 2},
        {{"--bogus", one}, 2},
        {{}, 2},
        {{"--help"}, 0},
    };
    // Exit 1 means no hit, including for an empty name. Exit 2 covers a missing or unreadable
    // file, a --size with one number or a non-numeric one, an unknown option and no arguments at
    // all.
    for (const auto& c : cases) {
        Result r = Run(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
    }
    Result partial = Run({"--name", "mid", one, Path("bad.db")});
    // The readable catalogue's hit is still printed even though the run ends with 2.
    EXPECT_EQ(partial.out, "one.db\tmid.txt\t/media/cd\t100000字节\n");
    EXPECT_NE(partial.err.find("bad.db"), std::string::npos);
}
