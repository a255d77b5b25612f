// cdvault-cli data: new, tree, list, search and import-old, run as the built program.
#include "core/databook/datafile.h"

#include "cli/process_runner.h"
#include "databook/databook_fixture.h"
#include "databook/oldbook_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;

namespace {

// Puts "data" in front of the arguments and runs the built program with no shell in between. Each
// vector element therefore reaches the program as exactly one argument, even when it holds a tab
// or a control byte.
proctest::TRun Data(std::vector<std::string> args) {
    args.insert(args.begin(), "data");
    return proctest::Cli(std::move(args));
}

// Adds nothing to DataBookTest. It only gives these tests their own suite name while using the
// fixture's Path, Book and dir_.
class DataCliTest : public DataBookTest {};

} // namespace

TEST_F(DataCliTest, NewTreeAndList) {
    const std::string path = Path("cli.qdf");
    // The first call creates the file and exits 0. The second call on the same path must fail with
    // 2, the code every usage or file error below also gets.
    EXPECT_EQ(Data({"new", path}).code, 0);
    EXPECT_EQ(Data({"new", path}).code, 2); // kept unless forced
    {
        // Writes a category and a record straight into the new file rather than through the CLI.
        // The block ends f's lifetime before any command reads the file.
        TQuorinIniFile f(path, 2);
        CategoryList tree = DefaultCategories();
        // This added category is what the fourth tree line shows: printed last, with a first field
        // of 1, under the CDKEY entry.
        tree.push_back({kTypeCdKey, 3, "办公", 1});
        WriteCategoryTable(f, tree);
        // One record with five fields in category 3. list prints these fields tab-separated in the
        // same order.
        WriteRecords(f, 3, kTypeCdKey, {RecordRow{{"Office", "2003", "Pro", "KEY-1", "备注"}, 18, false}});
    }
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    // Exit 0 with empty output means the category exists but has no records, as with "0". Exit 1
    // means no such category, as with "42". Exit 2 covers a malformed category ("x", "-1"), a
    // missing file and an unknown subcommand. With -0, the newline after a record becomes a NUL.
    const std::vector<Case> cases = {
        {{"tree", path}, 0, "0\t1\t0\t网址\n0\t3\t1\t个人信息簿\n0\t5\t2\tCDKEY\n1\t5\t3\t办公\n"},
        {{"list", path, "3"}, 0, "Office\t2003\tPro\tKEY-1\t备注\n"},
        {{"list", path, "0"}, 0, ""},
        {{"list", "-0", path, "3"}, 0, std::string("Office\t2003\tPro\tKEY-1\t备注") + '\0'},
        {{"list", path, "42"}, 1, ""},
        {{"list", path, "x"}, 2, ""},
        {{"list", path, "-1"}, 2, ""},
        {{"tree", Path("missing.qdf")}, 2, ""},
        {{"bogus"}, 2, ""},
    };
    for (const auto& c : cases) {
        const proctest::TRun r = Data(c.args);
        // The message names the subcommand and last argument so a failing case can be told apart.
        // Stderr is shown only when the exit code is wrong.
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
    }
    // Help goes to stdout with exit 0, and its usage text names the -0 switch of tree.
    const proctest::TRun help = Data({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("data tree [-0] FILE"), std::string::npos);
}

TEST_F(DataCliTest, UnreadableFileIsAnError) {
    // Root ignores permission bits, so chmod 0 would not make the file unreadable for root and the
    // test could not fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string path = Path("locked.qdf");
    ASSERT_EQ(Data({"new", path}).code, 0);
    // With every permission removed, tree and list must exit 2 rather than report an empty book.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Data({"tree", path}).code, 2);
    EXPECT_EQ(Data({"list", path, "0"}).code, 2);
}

// Names and values are data: a tab must not make a field of its own, nor an escape sequence
// reach the terminal. Every data command escapes as the catalogue commands do (\ooo).
TEST_F(DataCliTest, TreeListAndSearchEscapeControlCharacters) {
    const std::string path = Path("ctl.qdf");
    {
        // The block scope ends the file object's lifetime before the CLI reads the file.
        auto f = CreateNewDataFile(path);
        CategoryList tree = DefaultCategories();
        // The tab and the ESC byte must come out as \t and \033. The tab must not split the name
        // into another output field.
        tree[0].name = "a\tb\x1b[31m";
        WriteCategoryTable(*f, tree);
        // Backslash is escaped too, to \\, so escaped output stays unambiguous. DEL becomes \177.
        WriteRecords(*f, 0, kTypeWeb, {RecordRow{{"x\ty", "back\\slash\x7f"}, 17, false}});
    }
    proctest::TRun r = Data({"tree", path});
    EXPECT_EQ(r.code, 0) << r.err;
    // Only the first tree line is checked because only that category was renamed.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0\t1\t0\ta\\tb\\033[31m");
    r = Data({"list", path, "0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "x\\ty\tback\\\\slash\\177\n");
    // The search wrote \x1b before; now the same \033 as everywhere else.
    r = Data({"search", "b", path});
    EXPECT_EQ(r.code, 0) << r.err;
    // A category hit line carries the category name, then 0 and -999.
    EXPECT_NE(r.out.find("a\\tb\\033[31m\t0\t-999\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\\x1b"), std::string::npos) << r.out;
    // With -0 the fields are as stored, each hit ended by a NUL.
    r = Data({"search", "-0", "x\ty", path});
    EXPECT_EQ(r.code, 0) << r.err;
    // The record hit prints the file's base name, not the full path. The raw tab stays inside the
    // name.
    EXPECT_EQ(r.out, std::string("ctl.qdf\t找到了网址名： x\ty\t0\t0") + '\0') << r.out;
}

TEST_F(DataCliTest, NonRegularFilesAreRefusedByName) {
    const std::string fifo = Path("pipe.qdf");
    // Both a named pipe and the fixture's folder dir_ exist but are not regular files. All three
    // commands must refuse them before reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{{"tree", fifo}, {"list", fifo, "0"}, {"tree", dir_}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const proctest::TRun r = Data(args);
        EXPECT_EQ(r.code, 2);
        // The error names the path first, followed by ": ", so the user sees which argument was
        // refused.
        EXPECT_NE(r.err.find(args[1] + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("不是普通文件"), std::string::npos) << r.err;
    }
}

TEST_F(DataCliTest, SearchLinesAndExitCodes) {
    // Matching ignores case, as "ABC" finds "abc" and "WEB" finds the category "web". A missing
    // file among others still lets the rest print their hits, but the exit becomes 2. No file at
    // all is also 2.
    const std::string a = Book("a.qdf", "x\tabc"), b = Book("B.qdf", "abc2");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"ABC", a, b}, 0, "a.qdf\t找到了网址名： x\\tabc\t0\t0\nb.qdf\t找到了网址名： abc2\t0\t0\n"},
        {{"WEB", a}, 0, "a.qdf\t找到了分类名： web\t0\t-999\n"},
        {{"nothing", a}, 1, ""},
        {{"abc2", Path("gone.qdf"), b}, 2, "b.qdf\t找到了网址名： abc2\t0\t0\n"},
        {{"abc"}, 2, ""},
        // The progress switch is taken, not searched for; a text that begins with '-' is searched.
        {{"--quiet", "abc2", b}, 0, "b.qdf\t找到了网址名： abc2\t0\t0\n"},
        {{"-abc", b}, 1, ""},
        {{"--", "-0", b}, 1, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "search");
        const proctest::TRun r = Data(args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    // The error for a missing file must name that file.
    EXPECT_NE(Data({"search", "abc2", Path("gone.qdf"), b}).err.find(Path("gone.qdf")), std::string::npos);
    const proctest::TRun help = Data({"search", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("TEXT FILE..."), std::string::npos);
    EXPECT_NE(help.out.find("--quiet"), std::string::npos);
}

// A FIFO has no writer: opening it to read would wait for one for ever.
TEST_F(DataCliTest, SearchRefusesAFifoByNameWithoutWaiting) {
    // The FIFO sits between two books. Both books must still report their hits in argument order,
    // while the exit code is 2.
    const std::string a = Book("a.qdf", "abc1"), b = Book("b.qdf", "abc2");
    ASSERT_EQ(::mkfifo(Path("pipe.qdf").c_str(), 0600), 0);
    const proctest::TRun r = Data({"search", "abc", a, Path("pipe.qdf"), b});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "a.qdf\t找到了网址名： abc1\t0\t0\nb.qdf\t找到了网址名： abc2\t0\t0\n");
    EXPECT_NE(r.err.find(Path("pipe.qdf") + ": 不是普通文件"), std::string::npos) << r.err;
}

TEST_F(OldImportTest, CommandLine) {
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "import-old");
        return Data(args).code;
    };
    const std::string old = Old(kOld), target = Path("cli.qdf");
    EXPECT_EQ(run({old, target}), 0);
    EXPECT_EQ(Section(Keys(target), "[addrclass]").front(), "count=4");
    EXPECT_EQ(run({old, target}), 0); // beside the first import
    EXPECT_EQ(Section(Keys(target), "[addrclass]").front(), "count=8");
    const std::string after = ReadBytes(target);
    WriteBytes(Path("bad.plb"), "[addrclass]\ncount=-1\n");
    EXPECT_EQ(run({Path("bad.plb"), target}), 2);
    EXPECT_EQ(run({Path("missing.plb"), target}), 2);
    EXPECT_EQ(ReadBytes(target), after);
    EXPECT_EQ(run({old}), 2);
}
