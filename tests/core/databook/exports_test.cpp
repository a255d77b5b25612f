#include "common/encoding.h"
#include "databook/datafile.h"
#include "databook/exports.h"
#include "platform/scratch_env.h"

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

RecordRow Web(std::string name, std::string address) { return {{std::move(name), std::move(address)}, 17, false}; }
RecordRow Contact(std::string name, std::string home, std::string mobile, std::string small) {
    // Key order: hyourname, hhomepage, hemail, hshouji1, hxiaomingtong1, hphone1, ...
    std::vector<std::string> f(12);
    f[0] = std::move(name);
    f[3] = std::move(mobile);
    f[4] = std::move(small);
    f[5] = std::move(home);
    return {f, 12, false};
}

struct Category {
    CategoryNode node;
    std::vector<RecordRow> records;
};

struct Ran {
    int code = -1;
    std::string out, err;
};

// Runs a program (unzip, our command line) and reads what it printed.
Ran Spawned(std::vector<std::string> args, const std::string& scratch) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errFile = scratch + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    auto read = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(scratch), read(errFile)};
}

class ExportTest : public test::ScratchEnv {
protected:
    std::string MakeFile(const std::vector<Category>& categories) {
        const std::string path = Path("book.qdf");
        CreateNewDataFile(path);
        TQuorinIniFile file(path, 2);
        file.Update([&](IniDocument& d) {
            CategoryList tree;
            for (const auto& c : categories) tree.push_back(c.node);
            WriteCategoryTable(d, tree);
            for (const auto& c : categories)
                if (!c.records.empty()) WriteRecords(d, c.node.id, c.node.type, c.records);
        });
        return path;
    }

    // web 0 (2 records) > b 3 (1) > c 4 (1); web 0 > "x/../y" 5 (1); contacts 1 ...
    std::string WebFile() {
        return MakeFile({
            {{1, 0, "网址", 0}, {Web("首页", "http://a/"), Web("../../escape", "http://e/")}},
            {{1, 3, "b", 1}, {Web("B1", "http://b/")}},
            {{1, 4, "c", 2}, {Web("C1", "http://c/?q=1&r=2")}},
            {{1, 5, "x/../y", 1}, {Web("Y1", "http://y/")}},
            {{3, 1, "个人信息簿", 0}, {Contact("n", "1", "2", "3")}},
        });
    }

    std::map<std::string, std::string> Tree(const std::string& root) {
        std::map<std::string, std::string> files;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
        return files;
    }

    static std::string Url(const std::string& address) { return "[InternetShortcut]\r\nURL=" + address + "\r\n"; }

    // Cell reference -> text, from the first worksheet and the shared strings.
    std::map<std::string, std::string> Cells(const std::string& book, std::string* sheetXml = nullptr,
                                             std::string* workbookXml = nullptr) {
        const std::string scratch = Path("unzip.out");
        const std::string sheet = Spawned({"unzip", "-p", book, "xl/worksheets/sheet1.xml"}, scratch).out;
        const std::string shared = Spawned({"unzip", "-p", book, "xl/sharedStrings.xml"}, scratch).out;
        if (sheetXml) *sheetXml = sheet;
        if (workbookXml) *workbookXml = Spawned({"unzip", "-p", book, "xl/workbook.xml"}, scratch).out;
        std::vector<std::string> strings;
        const std::regex si("<si><t[^>]*>([^<]*)</t></si>");
        for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si); it != std::sregex_iterator(); ++it)
            strings.push_back((*it)[1]);
        std::map<std::string, std::string> cells;
        const std::regex c("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v></c>");
        for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), c); it != std::sregex_iterator(); ++it)
            cells[(*it)[1]] = strings.at(std::stoul((*it)[2]));
        return cells;
    }

    Ran Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {VANTARO_CLI_PATH, "data", "export"});
        return Spawned(args, Path("cli.out"));
    }
};

} // namespace

TEST_F(ExportTest, FavouritesLayOutFoldersAndShortcuts) {
    TQuorinIniFile file(WebFile(), 2);
    const std::string fav = Path("home/Favorites");
    const ExportResult r = ExportFavourites(file, 0, fav);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.filesWritten, 5);
    const std::map<std::string, std::string> expected{
        {"首页.url", Url("http://a/")},
        {"....escape.url", Url("http://e/")}, // separators dropped: it stays in the folder
        {"b/B1.url", Url("http://b/")},
        {"b/c/C1.url", Url("http://c/?q=1&r=2")},
        {"x..y/Y1.url", Url("http://y/")},
    };
    EXPECT_EQ(Tree(fav), expected);
    EXPECT_EQ(ReadFile(fav + "/首页.url"), "[InternetShortcut]\r\nURL=http://a/\r\n"); // GB18030 name, ASCII body
}

TEST_F(ExportTest, FavouritesOfALeafAndWhereTheWalkEnds) {
    // A contact category hanging under a web one ends the walk; so does the next sibling of S.
    const std::string path = MakeFile({
        {{1, 0, "web", 0}, {}},
        {{1, 3, "leaf", 1}, {Web("L", "http://l/")}},
        {{1, 4, "next", 1}, {Web("N", "http://n/")}},
        {{3, 5, "contacts", 2}, {}},
        {{1, 6, "after", 2}, {Web("A", "http://after/")}},
    });
    TQuorinIniFile file(path, 2);
    ASSERT_TRUE(ExportFavourites(file, 3, Path("leaf")).ok);
    EXPECT_EQ(Tree(Path("leaf")), (std::map<std::string, std::string>{{"L.url", Url("http://l/")}}));

    ASSERT_TRUE(ExportFavourites(file, 0, Path("all")).ok);
    EXPECT_EQ(Tree(Path("all")), (std::map<std::string, std::string>{{"leaf/L.url", Url("http://l/")},
                                                                       {"next/N.url", Url("http://n/")}}));
    EXPECT_FALSE(fs::exists(Path("all/next/contacts")));
}

TEST_F(ExportTest, UnusableFolderNameStopsTheExportAndKeepsWhatWasWritten) {
    for (const std::string bad : {".", "..", "\x01\x02", " "}) {
        SCOPED_TRACE(bad);
        const std::string path = MakeFile({
            {{1, 0, "web", 0}, {Web("own", "http://o/")}},
            {{1, 3, "good", 1}, {Web("G", "http://g/")}},
            {{1, 4, bad, 1}, {Web("bad", "http://bad/")}},
        });
        TQuorinIniFile file(path, 2);
        const std::string before = ReadFile(path);
        const std::string fav = Path("fav");
        fs::remove_all(fav);
        const ExportResult r = ExportFavourites(file, 0, fav);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("无效的文件夹名"), std::string::npos);
        EXPECT_EQ(Tree(fav), (std::map<std::string, std::string>{{"good/G.url", Url("http://g/")}}));
        EXPECT_FALSE(fs::exists(Path("bad.url")));
        EXPECT_EQ(ReadFile(path), before);
    }
}

TEST_F(ExportTest, ReadOnlyShortcutIsAnErrorAndStaysAsItWas) {
    TQuorinIniFile file(WebFile(), 2);
    const std::string fav = Path("fav");
    WriteFile(fav + "/b/B1.url", "mine");
    ::chmod((fav + "/b/B1.url").c_str(), 0444);
    const ExportResult r = ExportFavourites(file, 0, fav);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("B1.url"), std::string::npos);
    EXPECT_EQ(ReadFile(fav + "/b/B1.url"), "mine");
}

TEST_F(ExportTest, CategoryRemovedFromTheFileWhileExportingIsAnError) {
    const std::string path = WebFile();
    TQuorinIniFile file(path, 2);
    // Another writer takes the category out of the file after the first step.
    class Remover : public ExportProgress {
    public:
        explicit Remover(std::string path) : path_(std::move(path)) {}
        bool Step() override {
            TQuorinIniFile other(path_, 2);
            std::atomic<bool> stop{false};
            CategoryList tree = LoadCategoryTree(other, stop).nodes;
            tree.erase(tree.begin(), tree.begin() + 4);
            WriteCategoryTable(other, tree);
            return true;
        }
        std::string path_;
    } remover(path);
    const ExportResult r = ExportFavourites(file, 0, Path("fav"), &remover);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(path), std::string::npos);
    EXPECT_FALSE(ExportFavourites(file, 0, Path("fav2")).ok);
    EXPECT_FALSE(ExportContactsWorkbook(file, 0, Path("x.xlsx")).ok);
    EXPECT_FALSE(fs::exists(Path("x.xlsx")));
}

TEST(WorkbookName, ExtensionBecomesXlsx) {
    struct Case {
        const char *chosen, *path;
    } cases[] = {{"/d/book", "/d/book.xlsx"},     {"/d/book.xls", "/d/book.xlsx"}, {"/d/Book.XLS", "/d/Book.XLSx"},
                 {"/d/book.xlsx", "/d/book.xlsx"}, {"/d/a.b/book", "/d/a.b/book.xlsx"}, {"/d/book.csv", "/d/book.csv"}};
    for (const auto& c : cases) EXPECT_EQ(WorkbookPath(c.chosen), c.path) << c.chosen;
}

#ifdef VANTARO_HAVE_XLSXWRITER
TEST_F(ExportTest, WorkbookBlocksCellByCell) {
    const std::string path = MakeFile({
        {{1, 0, "网址", 0}, {}},
        {{3, 1, "朋友", 0}, {Contact("张三", "010-1", "139", "0551"), Contact("李四", "", "00123", "")}},
        {{3, 6, "空的", 1}, {}},
        {{3, 7, "同事", 1}, {Contact("a", "1", "2", "3"), Contact("b", "4", "5", "6"), Contact("c<&>", "7", "8", "9")}},
        {{5, 2, "CDKEY", 0}, {}},
    });
    TQuorinIniFile file(path, 2);
    const std::string book = Path("out/联系人.xlsx");
    fs::create_directories(Path("out"));
    WriteFile(book, "an older workbook");
    // What a killed export left: its process is gone, so this one clears it away.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    WriteFile(book + ".~" + std::to_string(dead) + ".a1b2c3", "half a workbook");
    const ExportResult r = ExportContactsWorkbook(file, 1, book);
    ASSERT_TRUE(r.ok) << r.error;
    std::string sheet, workbook;
    const auto cells = Cells(book, &sheet, &workbook);
    const std::map<std::string, std::string> expected{
        {"A1", "朋友"},  {"A2", "姓名"}, {"B2", "家电话"}, {"C2", "手机"}, {"D2", "小灵通"},
        {"A3", "张三"},  {"B3", "010-1"}, {"C3", "139"},   {"D3", "0551"},
        {"A4", "李四"},  {"C4", "00123"}, // numbers stay text: no leading zero is lost
        {"A6", "同事"},  {"A7", "姓名"}, {"B7", "家电话"}, {"C7", "手机"}, {"D7", "小灵通"},
        {"A8", "a"},     {"B8", "1"},     {"C8", "2"},     {"D8", "3"},
        {"A9", "b"},     {"B9", "4"},     {"C9", "5"},     {"D9", "6"},
        {"A10", "c&lt;&amp;&gt;"}, {"B10", "7"}, {"C10", "8"}, {"D10", "9"},
    };
    EXPECT_EQ(cells, expected);
    EXPECT_NE(workbook.find("<sheet name=\"测试\""), std::string::npos);
    for (const char* col : {"<col min=\"1\" max=\"1\" width=\"14.7", "<col min=\"2\" max=\"2\" width=\"19.7",
                            "<col min=\"3\" max=\"3\" width=\"28.7", "<col min=\"4\" max=\"4\" width=\"19.7"})
        EXPECT_NE(sheet.find(col), std::string::npos) << col;
    EXPECT_TRUE(fs::is_empty(Path("out")) == false);
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator{}), 1); // no temporary left, old or new
}

TEST_F(ExportTest, UnwritableWorkbookIsAnErrorAndLeavesNothing) {
    TQuorinIniFile file(MakeFile({{{3, 1, "c", 0}, {Contact("n", "1", "2", "3")}}}), 2);
    const ExportResult r = ExportContactsWorkbook(file, 1, Path("missing/book.xlsx"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(Path("missing/book.xlsx")), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("missing")));
}
#endif

TEST_F(ExportTest, CommandLineWritesTheSameExports) {
    const std::string path = WebFile();
    const std::string before = ReadFile(path);
    ASSERT_EQ(Cli({path, "0", "--favourites", Path("dir")}).code, 0);
    EXPECT_EQ(ReadFile(Path("dir/b/c/C1.url")), Url("http://c/?q=1&r=2"));
    EXPECT_EQ(Tree(Path("dir")).size(), 5u);

    ASSERT_EQ(Cli({path, "3", "--report", Path("report.txt")}).code, 0);
    // "0.网址名： B1", "0.网址地址： http://b/", then the final line end, in GB18030.
    EXPECT_EQ(ReadFile(Path("report.txt")), Utf8ToGb18030("0.网址名： B1\r\n0.网址地址： http://b/\r\n\r\n"));
#ifdef VANTARO_HAVE_XLSXWRITER
    ASSERT_EQ(Cli({path, "1", "--xlsx", Path("c.xlsx")}).code, 0);
    EXPECT_EQ(Cells(Path("c.xlsx")).at("A3"), "n");
#endif
    EXPECT_EQ(ReadFile(path), before); // the data file is only read

    struct Case {
        std::vector<std::string> args;
        std::string message;
    } errors[] = {
        {{path, "99", "--report", Path("r2.txt")}, "no category 99"},
        {{path, "x", "--report", Path("r2.txt")}, "not a category id"},
        {{path, "1", "--favourites", Path("d2")}, "holds no web addresses"},
        {{path, "0", "--xlsx", Path("d2.xlsx")}, "holds no contacts"},
        {{Path("none.qdf"), "0", "--report", Path("r2.txt")}, "cannot read"},
        {{path, "0", "--report", Path("no/such/r2.txt")}, Path("no/such/r2.txt")},
        {{path, "0", "--pdf", Path("r2.txt")}, "usage"},
    };
    for (const auto& e : errors) {
        const Ran r = Cli(e.args);
        EXPECT_EQ(r.code, 2) << e.message;
        EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("r2.txt")));
    EXPECT_FALSE(fs::exists(Path("d2")));
}
