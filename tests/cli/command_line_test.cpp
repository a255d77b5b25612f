// What every command of cdvault-cli shares: how options are read, how usage errors read, and that
// output which did not reach its file is an error.
#include "core/databook/datafile.h"

#include "catalogue/catalogue_fixture.h"
#include "cli/process_runner.h"

using namespace cattest;

namespace {

// Each test has src with a 3000-byte Top.EXE and sub/small.txt, two identical catalogues a.db and
// b.db made from it, and a new empty data file book.qdf.
class CommandLineTest : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        src = Path("src");
        fs::create_directories(src + "/sub");
        WriteFile(src + "/Top.EXE", std::string(3000, 'x'));
        WriteFile(src + "/sub/small.txt", "s");
        ASSERT_EQ(proctest::Cli({"import", src, Path("a.db")}).code, 0);
        ASSERT_EQ(proctest::Cli({"import", src, Path("b.db")}).code, 0);
        book = Path("book.qdf");
        vantaro::CreateNewDataFile(book);
    }

    // Joins the arguments with spaces to label a failing expectation.
    static std::string Shown(const std::vector<std::string>& args) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        return line;
    }

    std::string src, book;
};

} // namespace

// "--name X", "--name=X", options after the operands and letters run together read the same.
TEST_F(CommandLineTest, EverySpellingOfAnOptionReadsTheSame) {
    // cats holds a third catalogue, which find is given by its folder.
    const std::string a = Path("a.db"), b = Path("b.db"), cats = Path("cats");
    fs::create_directories(cats);
    ASSERT_EQ(proctest::Cli({"import", src, cats + "/c.db"}).code, 0);
    // The first spelling in each group must exit 0 with some output. Every other spelling in that
    // group must give the same exit code and identical stdout. "--" ends the options, and -q0,
    // -0q, -v0 and -0v run letters together.
    const std::vector<std::vector<std::vector<std::string>>> spellings = {
        {{"search", "--name", "top", a}, {"search", "--name=top", a}, {"search", a, "--name", "top"},
         {"search", "--name=top", "--", a}},
        {{"search", "--size", "2000", "4000", a}, {"search", "--size=2000", "4000", a}},
        {{"dupes", "--min-size", "2000", a, b}, {"dupes", "--min-size=2000", a, b}, {"dupes", a, b, "--min-size", "2000"}},
        {{"find", "-0", "top", cats}, {"find", "--null", "top", cats}, {"find", "-q0", "top", cats}},
        {{"ls", "-0", a, "1"}, {"ls", "-0q", a, "1"}, {"ls", a, "1", "--null"}},
        {{"update", "-v", "-0", src, a}, {"update", "-v0", src, a}, {"update", "-0v", src, a},
         {"update", "--verbose", "--null", src, a}},
    };
    ::setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
    for (const auto& group : spellings) {
        const proctest::TRun first = proctest::Cli(group[0]);
        EXPECT_EQ(first.code, 0) << Shown(group[0]) << first.err;
        EXPECT_FALSE(first.out.empty()) << Shown(group[0]);
        for (std::size_t k = 1; k < group.size(); ++k) {
            const proctest::TRun r = proctest::Cli(group[k]);
            EXPECT_EQ(r.code, first.code) << Shown(group[k]) << r.err;
            EXPECT_EQ(r.out, first.out) << Shown(group[k]);
        }
    }
}

// Every usage error reads "cdvault-cli COMMAND: what is wrong", then the command's usage, on
// stderr; nothing reaches stdout and the exit status is 2.
TEST_F(CommandLineTest, UsageErrorsReadAlikeInEveryCommand) {
    const std::string a = Path("a.db");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The message quotes only the option's name, so "--bogus=1" is shown as '--bogus'.
    // Run-together letters such as "-vx" are quoted whole. Options that take no value refuse a
    // "=value".
    const std::vector<Case> cases = {
        {{"import", "--bogus", src, Path("x.db")}, "cdvault-cli import: 未知的选项 '--bogus'\n"},
        {{"ls", "-x", a}, "cdvault-cli ls: 未知的选项 '-x'\n"},
        {{"search", "--bogus=1", a}, "cdvault-cli search: 未知的选项 '--bogus'\n"},
        {{"find", "--bogus", "top"}, "cdvault-cli find: 未知的选项 '--bogus'\n"},
        {{"index", "--bogus"}, "cdvault-cli index: 未知的选项 '--bogus'\n"},
        {{"diff", "--bogus", a, a}, "cdvault-cli diff: 未知的选项 '--bogus'\n"},
        {{"dupes", "--bogus", a}, "cdvault-cli dupes: 未知的选项 '--bogus'\n"},
        {{"update", "-vx", src, a}, "cdvault-cli update: 未知的选项 '-vx'\n"},
        {{"data", "tree", "--bogus", book}, "cdvault-cli data tree: 未知的选项 '--bogus'\n"},
        {{"data", "export", book, "0", "--pdf", Path("x")}, "cdvault-cli data export: 未知的选项 '--pdf'\n"},
        {{"data", "import-old", "--bogus", Path("old.plb"), book}, "cdvault-cli data import-old: 未知的选项 '--bogus'\n"},
        {{"import", src, Path("x.db"), "--ext"}, "cdvault-cli import: --ext 需要一个扩展名列表\n"},
        {{"search", "--name"}, "cdvault-cli search: --name 需要一段文字\n"},
        {{"search", "--size", "1", a}, "cdvault-cli search: --size 需要两个字节数\n"},
        {{"find", "--size=x", "9", "top"}, "cdvault-cli find: --size 需要两个字节数\n"},
        {{"dupes", "--min-size", "-1", a}, "cdvault-cli dupes: --min-size 需要一个字节数\n"},
        {{"update", "--root", "x", src, a}, "cdvault-cli update: --root 需要一个根的编号\n"},
        {{"update", "--verbose=yes", src, a}, "cdvault-cli update: 选项 '--verbose' 不带值\n"},
        {{"diff", "--null=1", a, a}, "cdvault-cli diff: 选项 '--null' 不带值\n"},
        {{"search"}, "cdvault-cli search: 没有搜索对象,无法为您服务\n"},
        {{"dupes"}, "cdvault-cli dupes: 没有搜索对象,无法为您服务\n"},
        {{"data", "search", "abc"}, "cdvault-cli data search: 没有搜索对象,无法为您服务\n"},
        {{"find"}, "cdvault-cli find: 没有要查找的文字\n"},
    };
    for (const auto& c : cases) {
        const proctest::TRun r = proctest::Cli(c.args);
        EXPECT_EQ(r.code, 2) << Shown(c.args);
        EXPECT_EQ(r.out, "") << Shown(c.args);
        // rfind at position 0 checks that stderr starts with the message, with the usage following
        // it.
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << Shown(c.args) << "\n" << r.err;
        EXPECT_NE(r.err.find("usage: cdvault-cli"), std::string::npos) << Shown(c.args);
    }
    // The refused import must not have created its output file.
    EXPECT_FALSE(fs::exists(Path("x.db")));
}

// Output that did not reach its file is no success: the command says so and ends with 2.
TEST_F(CommandLineTest, AFailedWriteToStdoutEndsWithAnError) {
    const std::string a = Path("a.db"), b = Path("b.db");
    const std::vector<std::vector<std::string>> commands = {
        {"ls", a},
        {"ls", "-0", a, "0"},
        {"search", a},
        {"dupes", a, b},
        {"diff", a, Path("other.db")},
        {"update", src, a},
        {"import", "--overwrite", src, Path("c.db")},
        {"data", "tree", book},
        {"data", "search", "cdkey", book},
        {"--version"},
        {"ls", "--help"},
    };
    // other.db catalogues src/sub alone, so diff against a.db has differences to print.
    ASSERT_EQ(proctest::Cli({"import", src + "/sub", Path("other.db")}).code, 0);
    for (const auto& args : commands) {
        // stdout is /dev/full, where every write fails because the device reports no space.
        const proctest::TRun r = proctest::Cli(args, {"/dev/null", "/dev/full", ""});
        EXPECT_EQ(r.code, 2) << Shown(args) << r.err;
        EXPECT_NE(r.err.find("无法写出结果"), std::string::npos) << Shown(args) << r.err;
        // The same command with room for its output does not fail.
        EXPECT_NE(proctest::Cli(args).code, 2) << Shown(args);
    }
}
